// Resuming an interrupted update and rewriting only what changed: both read blocks of
// the flash first (a sample of the recorded ones, or every erase unit) and then filter
// the route's plan; the whole update stays the default. Every verified block of an
// update is recorded in QzDoc/ so that an interruption can be continued.
#include "platform/Sha256.h"
#include "update/FirmwareChecks.h"
#include "update/FlashChain.h"
#include "update/ReadPlans.h"
#include "update/UpdateController.h"

#include <algorithm>
#include <utility>

namespace corvane
{
namespace
{
constexpr int sampledBesidesEnds = 2; // blocks compared at random besides the first and the last verified

juce::String utcNow() { return juce::Time::getCurrentTime().toISO8601 (true); }

// A record says how many of the route's blocks were verified and where the last of them
// lies: the two must agree on this plan, or the record was not written by it.
bool lastBlockFits (const ResumeRecord& record, const std::vector<PlanBlock>& blocks)
{
    return record.verifiedBlocks >= 1 && record.verifiedBlocks <= (int) blocks.size()
           && blocks[(size_t) record.verifiedBlocks - 1].imageOffset == record.lastImageOffset;
}
constexpr const char* lastBlockElsewhere = "its last verified block is not where its count of blocks says";
} // namespace

bool UpdateController::setUpdateMode (UpdateMode newMode)
{
    if (! acceptsUserActions (workflowState))
        return false;
    mode = newMode;
    return true;
}

juce::File UpdateController::resumeRecordFile() const { return paths.docFolder.getChildFile ("update-progress.json"); }

std::optional<double> UpdateController::remainingSeconds() const
{
    if (! isUpdating())
        return std::nullopt;
    return estimate.remainingSeconds (platform.nowMs());
}

// What an update of the chosen image with the accepted driver writes; nothing when the
// image or the driver cannot be read whole.
std::optional<ResumeIdentity> UpdateController::identityOf (const RoutePlan& planned)
{
    const juce::File image (juce::File::isAbsolutePath (fileLabelText) ? juce::File (fileLabelText) : juce::File());
    if (image == juce::File() || ! image.existsAsFile())
        return std::nullopt;
    const auto size = image.getSize();
    const auto modified = image.getLastModificationTime().toMilliseconds();
    if (hashedPath != image.getFullPathName() || hashedSize != size || hashedModifiedMs != modified)
    {
        const auto digest = sha256OfFile (image);
        if (! digest)
            return std::nullopt;
        hashedPath = image.getFullPathName();
        hashedSize = size;
        hashedModifiedMs = modified;
        hashedDigest = *digest;
    }
    const auto module = moduleIdentity(); // the model and the driver it took
    if (! module)
        return std::nullopt;
    ResumeIdentity identity;
    identity.imageSha256 = hashedDigest;
    identity.imageBytes = size;
    identity.model = module->model;
    identity.driverSha256 = module->driverSha256;
    identity.chip = module->chip;
    identity.flashType = module->flashType;
    identity.route = routeName (planned.route);
    identity.totalBlocks = (int) planBlocks (planned).size();
    return identity;
}

std::optional<ResumeOffer> UpdateController::resumeOffer()
{
    if (workflowState != WorkflowState::ready || imageSize <= 0)
        return std::nullopt;
    const auto reading = readResumeRecord (resumeRecordFile());
    if (reading.status == RecordReading::Status::unreadable)
        outcomes->resumeRecordIgnored ("the record " + resumeRecordFile().getFullPathName() + " cannot be used: " + reading.why);
    if (reading.status != RecordReading::Status::ok)
        return std::nullopt;
    const auto planned = planForImage();
    if (! planned.ok())
        return std::nullopt;
    const auto identity = identityOf (planned);
    if (! identity || *identity != reading.record.identity)
        return std::nullopt;
    if (! lastBlockFits (reading.record, planBlocks (planned)))
    {
        outcomes->resumeRecordIgnored ("the record " + resumeRecordFile().getFullPathName() + " cannot be used: " + lastBlockElsewhere);
        return std::nullopt;
    }
    ResumeOffer offer;
    offer.verifiedBlocks = reading.record.verifiedBlocks;
    offer.totalBlocks = reading.record.identity.totalBlocks;
    offer.percent = offer.totalBlocks > 0 ? offer.verifiedBlocks * 100 / offer.totalBlocks : 0;
    offer.recordedAt = reading.record.time;
    return offer;
}

// The plan is made and sound: the update starts, after a compare for the modes that need one.
void UpdateController::beginPlannedUpdate()
{
    wholePlan = plan;
    wholeBlocks = planBlocks (wholePlan);
    runIdentity = identityOf (wholePlan);
    const auto runMode = mode;

    if (runMode == UpdateMode::resume)
    {
        const auto reading = readResumeRecord (resumeRecordFile());
        if (reading.status == RecordReading::Status::ok && runIdentity && *runIdentity == reading.record.identity
            && lastBlockFits (reading.record, wholeBlocks))
        {
            resumeVerified = reading.record.verifiedBlocks;
            // The first and the last verified block, and a few others at random.
            std::set<int> sample { 0, resumeVerified - 1 };
            juce::Random random;
            for (int i = 0; i < sampledBesidesEnds && resumeVerified > 2; ++i)
                sample.insert (1 + random.nextInt (resumeVerified - 2));
            sampledBlocks.assign (sample.begin(), sample.end());
            updateCompare = UpdateCompare::resumeSample;
            startUpdateChain (compareChainOf (sampledBlocks, false));
            return;
        }
        if (reading.status == RecordReading::Status::unreadable)
            outcomes->resumeRecordIgnored ("the record " + resumeRecordFile().getFullPathName() + " cannot be used: " + reading.why);
    }
    forgetRecord();
    if (runMode == UpdateMode::changedOnly && ! wholeBlocks.empty())
    {
        std::vector<int> all ((size_t) wholeBlocks.size());
        for (size_t i = 0; i < all.size(); ++i)
            all[i] = (int) i;
        updateCompare = UpdateCompare::changedUnits;
        startUpdateChain (compareChainOf (all, true));
        return;
    }
    runPlan (plan, false);
}

std::unique_ptr<FlashChain> UpdateController::compareChainOf (const std::vector<int>& indices, bool keepGoing)
{
    std::vector<VerifiedBlock> chosen;
    for (const auto i : indices)
    {
        const auto& block = wholeBlocks[(size_t) i];
        chosen.push_back ({ wholePlan.passes[block.pass].jobs[block.chainStart + 2], (int32_t) block.imageOffset });
    }
    const juce::File image (fileLabelText);
    return keepGoing ? FlashChain::comparingAll (*this, verifyBlocks (chosen, imageSize), image)
                     : FlashChain::verifying (*this, verifyBlocks (chosen, imageSize), image);
}

void UpdateController::startUpdateChain (std::unique_ptr<FlashChain> compare)
{
    chain = std::move (compare);
    readSegment = true;
    // The writes after the compare count too: until their rate is measured, no time is
    // said, rather than the compare's alone.
    estimate.start (workSegmentsOf (wholePlan, chain->bytesTotal()), platform.nowMs());
    view.setProgress (0.0);
    view.setProgressText ("Verifying...");
    view.setVisible (ViewControl::progressBar, true);
    chain->start();
    if (chain->state() != FlashChain::State::running)
        endChain();
}

void UpdateController::continueAfterCompare (const FlashChain& finished)
{
    const auto kind = std::exchange (updateCompare, UpdateCompare::none);
    if (stopAsked)
    {
        stopAsked = false;
        stop (StopReason::asked, "the update was stopped as asked, before anything was written.\nNothing had been erased: "
                                 "the module is as it was.");
        return;
    }
    if (finished.state() == FlashChain::State::failed)
    {
        stop (StopReason::deadEnd, "the update stopped before anything was written: " + finished.failureText()
                                       + ".\nThe module was not changed. Run the update again.");
        return;
    }
    // The compare closed the image: the writes read it again.
    if (! openChosenImage())
    {
        handleEvent (event::imageUnreadable);
        return;
    }

    if (kind == UpdateCompare::resumeSample)
    {
        ResumeReport report;
        for (const auto i : sampledBlocks)
            report.sampled.push_back (wholeBlocks[(size_t) i].imageOffset);
        if (finished.state() == FlashChain::State::complete)
        {
            int from = 0;
            auto resumed = resumedPlan (wholePlan, resumeVerified, from);
            report.result = ResumeReport::Result::continued;
            report.fromBlock = from;
            report.fromImageOffset = from < (int) wholeBlocks.size() ? wholeBlocks[(size_t) from].imageOffset : imageSize;
            report.percent = wholeBlocks.empty() ? 100 : from * 100 / (int) wholeBlocks.size();
            outcomes->resumeChecked (report);
            runPlan (std::move (resumed), true);
            return;
        }
        // A recorded block is no longer what was verified: everything is written again.
        report.result = ResumeReport::Result::differs;
        report.differingImageOffset = finished.differingImageOffset();
        outcomes->resumeChecked (report);
        forgetRecord();
        runPlan (wholePlan, true);
        return;
    }

    std::set<int> differing;
    for (const auto offset : finished.differingImageOffsets())
        for (size_t i = 0; i < wholeBlocks.size(); ++i)
            if (wholeBlocks[i].imageOffset == offset)
                differing.insert ((int) i);
    SkipReport report;
    auto changed = changedOnlyPlan (wholePlan, differing, blankBlocks(), report);
    outcomes->unitsSkipped (report);
    runPlan (std::move (changed), true);
}

// The blocks on a writing pass whose image bytes are all 0xFF.
std::set<int> UpdateController::blankBlocks() const
{
    std::set<int> blank;
    juce::FileInputStream in { juce::File (fileLabelText) };
    if (! in.openedOk())
        return blank;
    juce::HeapBlock<uint8_t> bytes ((size_t) bankBytes);
    for (size_t i = 0; i < wholeBlocks.size(); ++i)
    {
        const auto& block = wholeBlocks[i];
        if (wholePlan.passes[block.pass].kind != PlannedPass::Kind::write || ! in.setPosition (block.imageOffset))
            continue;
        const auto n = in.read (bytes.get(), bankBytes);
        if (n > 0 && std::all_of (bytes.get(), bytes.get() + n, [] (uint8_t b) { return b == 0xFF; }))
            blank.insert ((int) i);
    }
    return blank;
}

void UpdateController::runPlan (RoutePlan filtered, bool afterRead)
{
    plan = std::move (filtered);
    nextPass = 0;
    readSegment = afterRead;
    auto segments = workSegmentsOf (plan, 0);
    if (afterRead)
        segments.insert (segments.begin(), { WorkSegment::Kind::read, 0 }); // done: keeps the indices
    estimate.start (std::move (segments), platform.nowMs());
    // An erase-only pass shows its sectors as they go.
    state.eraseDisplay = ! plan.passes.empty() && plan.passes.front().kind == PlannedPass::Kind::erase;
    runNextPass();
}

void UpdateController::feedEstimate (size_t pass, int64_t done)
{
    estimate.progress (pass + (readSegment ? 1 : 0), done, platform.nowMs());
}

// A block of the running update is verified: the record says so, with every block
// before it in the route's order.
void UpdateController::recordVerified (int32_t imageOffset)
{
    if (! runIdentity)
        return;
    for (size_t i = 0; i < wholeBlocks.size(); ++i)
        if (wholeBlocks[i].imageOffset == imageOffset)
        {
            ResumeRecord record;
            record.identity = *runIdentity;
            record.verifiedBlocks = (int) i + 1;
            record.lastImageOffset = imageOffset;
            record.time = utcNow();
            writeResumeRecord (resumeRecordFile(), record);
            return;
        }
}

void UpdateController::forgetRecord() { resumeRecordFile().deleteFile(); }

} // namespace corvane
