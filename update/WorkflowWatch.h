#pragma once
// The watch over the workflow's runs: it counts what arrives from the module and the
// events handled, ticks a RunWatch every RunWatch::tickMs (on a timer of its own, or
// when a front end that drives its own loop ticks it) and says when a run has been
// left: silent, or at a dead end. The controller reacts with the stop that says so.
#include "update/RunWatch.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace corvane
{
class JobQueue;

class WorkflowWatch
{
public:
    // `onTick` runs every tick of the watch's own timer.
    WorkflowWatch (JobQueue& queue, std::function<void()> onTick);
    ~WorkflowWatch();

    // Manual: no timer; the front end calls the controller's watchTick itself.
    void useManual (bool manual);
    bool isManual() const { return manual; }
    // Also watch while no operation runs (a front end that always has something to do).
    void whileIdle (bool watching) { watchingIdle = watching; }

    // Each event the workflow handles is a sign of life.
    void noteEvent() { ++events; }
    // A run has ended or begun: the quiet and idle counts start again.
    void noteActivity() { watch.noteActivity(); }
    // One tick; `busy`: an update or a flash operation runs.
    RunWatch::Verdict tick (bool busy);
    // How long the last tick allowed the module to stay quiet, in seconds.
    int quietSeconds() const { return quietLimit * RunWatch::tickMs / 1000; }

private:
    class Timer final : public juce::Timer
    {
    public:
        explicit Timer (std::function<void()>& f) : tick (f) { startTimer (RunWatch::tickMs); }
        void timerCallback() override { tick(); }

    private:
        std::function<void()>& tick;
    };

    // Nothing queued, nothing running, and the link's timer stopped: nothing can move
    // the workflow any more.
    bool workflowIdle() const;

    JobQueue& queue;
    std::function<void()> onTick;
    std::unique_ptr<Timer> timer;
    RunWatch watch;
    bool watchingIdle = false;
    bool manual = false;
    uint64_t seenMessages = 0, seenEvents = 0, events = 0;
    int quietLimit = RunWatch::quietTickLimit;
};

} // namespace corvane
