// The watch over a run: ends an operation that the module has left, or that has
// nothing left to do without a result, with a stop that says what happened.
#include "update/FlashChain.h"
#include "update/UpdateController.h"
#include "update/WarningContext.h"

namespace corvane
{
void UpdateController::useManualWatch (bool manual)
{
    manualWatch = manual;
    if (manual)
        watchTimer.reset();
    else if (watchTimer == nullptr)
        watchTimer = std::make_unique<WatchTimer> (*this);
}

void UpdateController::watchTick()
{
    if (workflowState == WorkflowState::quitting)
        return;
    const auto messages = link().messagesHandled();
    if (messages != seenMessages || events != seenEvents || ! (isBusy() || watchingIdle))
    {
        seenMessages = messages;
        seenEvents = events;
        watch.noteActivity();
    }
    if (! (isBusy() || watchingIdle))
        return;

    const int quietLimit = link().waitingForBusyModule() ? RunWatch::quietLimitWhileBusy (timing::busyWaitMs)
                                                         : RunWatch::quietTickLimit;
    const auto verdict = watch.tick (workflowIdle(), quietLimit);
    if (verdict == RunWatch::Verdict::silent)
    {
        stop (StopReason::silent,
              "the module has not answered for " + juce::String (quietLimit * RunWatch::tickMs / 1000)
                  + " seconds while " + currentActivity (*this) + ", and the update cannot go on.\n"
                  + (flashTouched ? "The module's flash may be only partly written. " : "")
                  + "Check the USB connection, switch the module off and on, then run the update again.");
    }
    else if (verdict == RunWatch::Verdict::deadEnd)
    {
        stop (StopReason::deadEnd, juce::String ("the update stopped without a result and has nothing left to do.\n")
                                       + (flashTouched ? "The module's flash may be only partly written. " : "")
                                       + "Run the update again; if it stops again, switch the module off and on first.");
    }
}

// Nothing queued, nothing running, and the link's timer stopped: nothing can move
// the workflow any more.
bool UpdateController::workflowIdle()
{
    return queue.currentJob().type == jobNone && queue.nextJobIndex() >= queue.jobCount() && ! link().timerActive();
}

void UpdateController::stop (StopReason reason, const juce::String& text)
{
    StopReport report;
    report.reason = reason;
    report.text = text;
    report.flashTouched = flashTouched;
    report.resumablePercent = resumablePercent();
    flashRun.abandon();
    run.endCompare();
    queue.clearJobs();
    image.close();
    view.setVisible (ViewControl::progressBar, false);
    watch.noteActivity();
    if (isUpdating())
        endUpdate();
    else if (workflowState == WorkflowState::flashOperation)
        workflowState = WorkflowState::ready;
    outcomes->stopped (report);
}

} // namespace corvane
