#include "update/FlashOperationRun.h"
#include "platform/Platform.h"
#include "update/ChosenImage.h"
#include "update/UpdateRun.h"

#include <algorithm>
#include <utility>

namespace corvane
{
FlashOperationRun::FlashOperationRun (UpdateView& v, UpdateRun& r, Platform& p, FlashChain::Parts chainParts)
    : view (v), run (r), platform (p), parts (chainParts)
{
}

FlashOperationRun::~FlashOperationRun() = default; // an unfinished file goes with the chain

bool FlashOperationRun::start (FlashOperation newOperation, std::vector<FlashChain::Block> blocks, const juce::File& target)
{
    if (newOperation == FlashOperation::verify)
        return start (FlashChain::verifying (parts, std::move (blocks), parts.image.file()), newOperation);
    return start (FlashChain::saving (parts, std::move (blocks), target), newOperation);
}

bool FlashOperationRun::startCompare (std::vector<FlashChain::Block> blocks)
{
    auto compare = FlashChain::comparingAll (parts, std::move (blocks), parts.image.file());
    run.compareStarted (compare->bytesTotal(), platform.nowMs());
    return start (std::move (compare), FlashOperation::verify);
}

bool FlashOperationRun::start (std::unique_ptr<FlashChain> newChain, FlashOperation newOperation)
{
    chain = std::move (newChain);
    operation = newOperation;
    view.setProgress (0.0);
    view.setProgressText (operation == FlashOperation::verify ? "Verifying..." : "Reading...");
    view.setVisible (ViewControl::progressBar, true);
    chain->start();
    return chain->state() == FlashChain::State::running;
}

bool FlashOperationRun::take (int code) { return chain != nullptr && chain->handleEvent (code); }

bool FlashOperationRun::hasEnded() const { return chain != nullptr && chain->state() != FlashChain::State::running; }

void FlashOperationRun::showProgress (UpdateOutcomes& outcomes)
{
    const auto done = chain->bytesDone(), total = chain->bytesTotal();
    const bool updateCompare = run.compareKind() != UpdateRun::Compare::none;
    if (updateCompare)
    {
        run.estimate().progress (0, done, platform.nowMs());
        // The writing after the compare goes on from there, so the percent only goes forward.
        const auto whole = run.whole().writtenBytes();
        const auto differing = chain->differingBlockBytes();
        run.setValue (whole > 0 ? std::clamp ((double) (done - differing) / (double) whole, 0.0, 1.0) : 0.0);
        view.setProgress (run.value());
    }
    else
        view.setProgress (total > 0 ? (double) done / (double) total : 0.0);
    const bool compares = operation == FlashOperation::verify || updateCompare;
    outcomes.progress (compares ? ProgressPhase::verifying : ProgressPhase::reading, done, total);
}

std::unique_ptr<FlashChain> FlashOperationRun::finish() { return std::move (chain); }

void FlashOperationRun::abandon()
{
    if (const auto dropped = std::move (chain))
        dropped->abandon();
}

OperationReport FlashOperationRun::reportOf (const FlashChain& finished, bool checksums) const
{
    OperationReport report;
    report.operation = operation;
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
    report.checksums = checksums;
    report.copiesCompared = finished.comparesCopies();
    report.extraCopies = finished.extraCopies();
    return report;
}

} // namespace corvane
