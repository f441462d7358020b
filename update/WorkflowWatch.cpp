/*
 * Decides on each tick whether a run still shows life, by comparing the link's message count and
 * the event count with those of the tick before.
 */
#include "update/WorkflowWatch.h"
#include "link/ProtocolCore.h"
#include "update/JobQueue.h"

#include <utility>

namespace corvane
{
WorkflowWatch::WorkflowWatch (JobQueue& q, std::function<void()> f) : queue (q), onTick (std::move (f)) {}

// The timer calls onTick through a reference, so it must not outlive it.
WorkflowWatch::~WorkflowWatch() { timer.reset(); }

void WorkflowWatch::useManual (bool isManualNow)
{
    manual = isManualNow;
    if (manual)
        timer.reset();
    else if (timer == nullptr)
        timer = std::make_unique<Timer> (onTick);
}

RunWatch::Verdict WorkflowWatch::tick (bool busy)
{
    auto& link = queue.link();
    const auto messages = link.messagesHandled();
    const bool watching = busy || watchingIdle;
    // An unwatched tick also clears the counts, so a run that starts later does not inherit idle
    // time.
    if (messages != seenMessages || events != seenEvents || ! watching)
    {
        seenMessages = messages;
        seenEvents = events;
        watch.noteActivity();
    }
    if (! watching)
        return RunWatch::Verdict::running;
    // Kept in a member because quietSeconds reports the limit this tick used.
    quietLimit = link.waitingForBusyModule() ? RunWatch::quietLimitWhileBusy (timing::busyWaitMs) : RunWatch::quietTickLimit;
    return watch.tick (workflowIdle(), quietLimit);
}

bool WorkflowWatch::workflowIdle() const
{
    return queue.currentJob().type == jobNone && queue.nextJobIndex() >= queue.jobCount() && ! queue.link().timerActive();
}

} // namespace corvane
