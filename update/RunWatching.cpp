// The stop that ends a run, and the one the watch (WorkflowWatch) asks for when the
// module has left a run, or a run has nothing left to do without a result.
#include "update/FlashChain.h"
#include "update/UpdateController.h"
#include "update/WarningContext.h"

namespace corvane
{
void UpdateController::watchTick()
{
    // Once the program has been asked to end, a stop would only report on a run nobody waits for.
    if (workflowState == WorkflowState::quitting)
        return;
    // The silent limit is 300 ticks of 100 ms, 30 s; quietLimitWhileBusy raises it for a 60 s busy
    // bound to 300 + 60000 / 100 = 900 ticks, 90 s.
    const auto verdict = watcher.tick (isBusy());
    if (verdict == RunWatch::Verdict::silent)
    {
        stop (StopReason::silent,
              "the module has not answered for " + juce::String (watcher.quietSeconds())
                  + " seconds while " + currentActivity (*this) + ", and the update cannot go on.\n"
                  + (run.flashTouched() ? "The module's flash may be only partly written. " : "")
                  + "Check the USB connection, switch the module off and on, then run the update again.");
    }
    else if (verdict == RunWatch::Verdict::deadEnd)
    {
        stop (StopReason::deadEnd, juce::String ("the update stopped without a result and has nothing left to do.\n")
                                       + (run.flashTouched() ? "The module's flash may be only partly written. " : "")
                                       + "Run the update again; if it stops again, switch the module off and on first.");
    }
}

void UpdateController::stop (StopReason reason, const juce::String& text)
{
    StopReport report;
    report.reason = reason;
    report.text = text;
    report.flashTouched = run.flashTouched();
    run.settleRecord();
    // Read before endUpdate below, because a resumable share is given only while an update runs.
    report.resumablePercent = resumablePercent();
    flashRun.abandon();
    run.endCompare();
    // A job left here would be started by the next completion, since runStepMachine asks the queue
    // before it looks at the step.
    queue.clearJobs();
    image.close();
    view.setVisible (ViewControl::progressBar, false);
    watcher.noteActivity();
    // A flash operation just goes back to ready; any other state stays as it is.
    if (isUpdating())
        endUpdate();
    else if (workflowState == WorkflowState::flashOperation)
        workflowState = WorkflowState::ready;
    // Told last, so a listener that asks about the workflow finds the run already ended.
    outcomes->stopped (report);
}

} // namespace corvane
