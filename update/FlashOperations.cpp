// Save, backup and verify-only: chains of the link's read jobs, run once the module's
// version has been read. Planned from the workflow's facts (FlashOperationPlan), run by
// FlashOperationRun; the controller says how each ends, with operationEnded.
#include "update/FlashChain.h"
#include "update/UpdateController.h"

#include <utility>

namespace corvane
{
juce::Result UpdateController::saveFlash (int64_t offset, int64_t length, const juce::File& target)
{
    const OperationFacts facts { workflowState, drivers.info(), image.size(), paths.compareTempFile };
    return startOperation (FlashOperation::save, planSave (facts, offset, length), target);
}

juce::Result UpdateController::verifyFlash()
{
    const OperationFacts facts { workflowState, drivers.info(), image.size(), paths.compareTempFile };
    return startOperation (FlashOperation::verify, planReadBack (FlashOperation::verify, facts, planForImage()), {});
}

juce::Result UpdateController::backupFlash (const juce::File& target)
{
    const OperationFacts facts { workflowState, drivers.info(), image.size(), paths.compareTempFile };
    return startOperation (FlashOperation::backup, planReadBack (FlashOperation::backup, facts, planForImage()), target);
}

int64_t UpdateController::imageBytesCovered()
{
    if (isBusy())
        return 0;
    const auto planned = planForImage();
    if (planned.failure != 0)
        handleEvent (planned.failure); // the driver's sector map does not hold the image
    return imageBytesCoveredBy (planned, image.size());
}

juce::Result UpdateController::startOperation (FlashOperation operation, OperationPlan plan, const juce::File& target)
{
    switch (plan.outcome)
    {
        case OperationPlan::Outcome::refused: return juce::Result::fail (plan.text);
        case OperationPlan::Outcome::stopped: stop (plan.reason, plan.text); return juce::Result::fail ({});
        case OperationPlan::Outcome::warned: handleEvent (plan.event); return juce::Result::fail ({}); // the warning says why
        case OperationPlan::Outcome::start: break;
    }
    workflowState = WorkflowState::flashOperation;
    if (! flashRun.start (operation, std::move (plan.blocks), target))
        endChain();
    return juce::Result::ok();
}

// The chain has its result: said once, and the chain is gone.
void UpdateController::endChain()
{
    if (run.compareKind() != UpdateRun::Compare::none)
    {
        // The compare before a resumed or changed-only update's writes: the update goes on.
        const auto finished = flashRun.finish();
        continueAfterCompare (*finished);
        return;
    }
    flashRun.showProgress (*outcomes);
    view.setVisible (ViewControl::progressBar, false);
    const auto finished = flashRun.finish();
    workflowState = WorkflowState::ready;
    outcomes->operationEnded (flashRun.reportOf (*finished, queue.link().checksumMode()));
}

// A warning ended the chain: its unfinished file goes now.
void UpdateController::stopChain()
{
    if (run.endCompare() != UpdateRun::Compare::none)
    {
        flashRun.abandon(); // the warning ends the update that ran it
        return;
    }
    const auto dropped = flashRun.finish();
    workflowState = WorkflowState::ready;
    auto report = flashRun.reportOf (*dropped, queue.link().checksumMode());
    report.result = OperationReport::Result::failed;
    report.failureText = {};
    dropped->abandon();
    view.setVisible (ViewControl::progressBar, false);
    outcomes->operationEnded (report);
}

} // namespace corvane
