// Save, backup and verify-only: chains of the link's read jobs, run once the module's
// version has been read. The jobs are the ones an update uses; the chain decides what
// happens between them and ends with operationEnded.
#include "update/FlashChain.h"
#include "update/ReadPlans.h"
#include "update/UpdateController.h"

#include <algorithm>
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
    chain = std::move (newChain);
    chainOperation = operation;
    workflowState = WorkflowState::flashOperation;
    view.setProgress (0.0);
    view.setProgressText (operation == FlashOperation::verify ? "Verifying..." : "Reading...");
    view.setVisible (ViewControl::progressBar, true);
    chain->start();
    if (chain->state() != FlashChain::State::running)
        endChain();
    return juce::Result::ok();
}

void UpdateController::chainProgress()
{
    const auto done = chain->bytesDone(), total = chain->bytesTotal();
    if (run.compareKind() != UpdateRun::Compare::none)
    {
        run.estimate().progress (0, done, platform.nowMs());
        // An update's compare fills the bar with the share of the update found in place:
        // the writing after it goes on from there, so the percent only goes forward.
        const auto whole = run.whole().writtenBytes();
        const auto differing = chain->differingBlockBytes();
        run.setValue (whole > 0 ? std::clamp ((double) (done - differing) / (double) whole, 0.0, 1.0) : 0.0);
        view.setProgress (run.value());
    }
    else
        view.setProgress (total > 0 ? (double) done / (double) total : 0.0);
    const bool compares = chainOperation == FlashOperation::verify || run.compareKind() != UpdateRun::Compare::none;
    outcomes->progress (compares ? ProgressPhase::verifying : ProgressPhase::reading, done,
                        total);
}

OperationReport UpdateController::reportOf (const FlashChain& finished)
{
    OperationReport report;
    report.operation = chainOperation;
    switch (finished.state())
    {
        case FlashChain::State::complete: report.result = OperationReport::Result::complete; break;
        case FlashChain::State::differs: report.result = OperationReport::Result::differs; break;
        case FlashChain::State::failed:
        case FlashChain::State::running: report.result = OperationReport::Result::failed; break;
    }
    report.file = finished.targetFile();
    report.bytes = finished.bytesTotal();
    report.blocks = finished.blockCount();
    report.differingFlashAddress = finished.differingFlashAddress();
    report.differingImageOffset = finished.differingImageOffset();
    report.failureText = finished.failureText();
    report.checksums = queue.link().checksumMode();
    report.copiesCompared = finished.comparesCopies();
    report.extraCopies = finished.extraCopies();
    return report;
}

// The chain has its result: said once, and the chain is gone.
void UpdateController::endChain()
{
    if (run.compareKind() != UpdateRun::Compare::none)
    {
        // The compare before a resumed or changed-only update's writes: the update goes on.
        const auto finished = std::move (chain);
        continueAfterCompare (*finished);
        return;
    }
    chainProgress();
    view.setVisible (ViewControl::progressBar, false);
    const auto finished = std::move (chain);
    workflowState = WorkflowState::ready;
    outcomes->operationEnded (reportOf (*finished));
}

// A warning ended the chain: its unfinished file goes now.
void UpdateController::stopChain()
{
    const auto dropped = std::move (chain);
    if (run.endCompare() != UpdateRun::Compare::none)
    {
        dropped->abandon(); // the warning ends the update that ran it
        return;
    }
    workflowState = WorkflowState::ready;
    auto report = reportOf (*dropped);
    report.result = OperationReport::Result::failed;
    report.failureText = {};
    dropped->abandon();
    view.setVisible (ViewControl::progressBar, false);
    outcomes->operationEnded (report);
}

} // namespace corvane
