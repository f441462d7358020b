// Save, backup and verify-only: chains of the link's read jobs, run once the module's
// version has been read. The jobs are the ones an update uses; the chain decides what
// happens between them and ends with operationEnded.
#include "update/FlashChain.h"
#include "update/ReadPlans.h"
#include "update/UpdateController.h"

#include <utility>

namespace corvane
{
// A flash operation starts only once the module's version is read and nothing else runs.
juce::Result UpdateController::refusalOfOperation() const
{
    if (isBusy())
        return juce::Result::fail ("another operation is running");
    if (workflowState != WorkflowState::ready)
        return juce::Result::fail ("the module's version has not been read");
    return juce::Result::ok();
}

juce::Result UpdateController::saveFlash (int64_t offset, int64_t length, const juce::File& target)
{
    if (const auto refused = refusalOfOperation(); refused.failed())
        return refused;
    std::vector<FlashChain::Block> blocks;
    juce::String error;
    if (! saveBlocks (drivers.info(), paths.compareTempFile, offset, length, blocks, error))
        return juce::Result::fail (error);
    return startChain (FlashChain::saving (*this, std::move (blocks), target), FlashOperation::save);
}

juce::Result UpdateController::verifyFlash() { return planReadBack (FlashOperation::verify, {}); }

juce::Result UpdateController::backupFlash (const juce::File& target) { return planReadBack (FlashOperation::backup, target); }

// Verify: the blocks an update of the chosen image writes, read back as that update's
// route plans them. Backup: every byte that update erases or writes (whole sectors,
// past the image's end where its last sector reaches further), laid out as an image,
// so that an update with the backup gives back the whole old flash.
juce::Result UpdateController::planReadBack (FlashOperation operation, const juce::File& target)
{
    if (const auto refused = refusalOfOperation(); refused.failed())
        return refused;
    const bool verify = operation == FlashOperation::verify;
    if (chooseRoute (drivers.info(), image.size()) == Route::none)
    {
        stop (StopReason::noRoute, noRouteText (drivers.info(), image.size()) + (verify ? "\nNothing was compared." : "\nNothing was saved or written."));
        return juce::Result::fail ({});
    }
    if (verify)
    {
        const auto planned = planVerifiedBlocks();
        if (planned.empty())
            return juce::Result::fail ({}); // the warning has said why
        return startChain (FlashChain::verifying (*this, verifyBlocks (planned, image.size()), image.file()),
                           operation);
    }

    const auto jobs = planUpdateJobs();
    if (jobs.empty())
        return juce::Result::fail ({}); // the warning has said why
    juce::String error;
    const auto length = changedLayoutBytes (drivers.info(), jobs, error);
    std::vector<FlashChain::Block> blocks;
    if (length <= 0 || ! saveBlocks (drivers.info(), paths.compareTempFile, 0, length, blocks, error))
    {
        stop (StopReason::deadEnd, (error.isNotEmpty() ? error : juce::String ("the update would change no flash"))
                                       + "\nNothing was saved or written.");
        return juce::Result::fail ({});
    }
    return startChain (FlashChain::saving (*this, std::move (blocks), target), operation);
}

int64_t UpdateController::imageBytesCovered()
{
    if (isBusy() || chooseRoute (drivers.info(), image.size()) == Route::none)
        return 0;
    int64_t covered = 0;
    for (const auto& block : verifyBlocks (planVerifiedBlocks(), image.size()))
        covered += block.keep;
    return covered;
}

juce::Result UpdateController::startChain (std::unique_ptr<FlashChain> newChain, FlashOperation operation)
{
    workflowState = WorkflowState::flashOperation;
    if (! flashRun.start (std::move (newChain), operation))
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
