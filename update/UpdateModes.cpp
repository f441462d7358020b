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
#include <numeric>
#include <utility>

namespace corvane
{
namespace
{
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
    const auto digest = image.digest();
    if (! digest)
        return std::nullopt;
    const auto module = moduleIdentity(); // the model and the driver it took
    if (! module)
        return std::nullopt;
    ResumeIdentity identity;
    identity.imageSha256 = *digest;
    identity.imageBytes = image.file().getSize();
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
    if (workflowState != WorkflowState::ready || image.size() <= 0)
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
    sayUnusablePace();
    wholePlan = plan;
    wholeBlocks = planBlocks (wholePlan);
    runIdentity = identityOf (wholePlan);
    settledBlocks.assign (wholeBlocks.size(), false);
    comparedBlocks.clear();
    recordIsThisRuns = false;
    progressFloor = 0.0;
    const auto runMode = mode;

    if (runMode == UpdateMode::resume)
    {
        const auto reading = readResumeRecord (resumeRecordFile());
        if (reading.status == RecordReading::Status::ok && runIdentity && *runIdentity == reading.record.identity
            && lastBlockFits (reading.record, wholeBlocks))
        {
            // The record is a hint of where writing starts, never a proof: every block it
            // calls verified is read back and compared before anything is written.
            resumeVerified = reading.record.verifiedBlocks;
            comparedBlocks.resize ((size_t) resumeVerified);
            std::iota (comparedBlocks.begin(), comparedBlocks.end(), 0);
            updateCompare = UpdateCompare::resumeRecorded;
            startUpdateChain (compareChainOf (comparedBlocks));
            return;
        }
        if (reading.status == RecordReading::Status::unreadable)
            outcomes->resumeRecordIgnored ("the record " + resumeRecordFile().getFullPathName() + " cannot be used: " + reading.why);
    }
    // A record of another run stays until this one changes the flash (noteFlashChange).
    if (runMode == UpdateMode::changedOnly && ! wholeBlocks.empty())
    {
        comparedBlocks.resize (wholeBlocks.size());
        std::iota (comparedBlocks.begin(), comparedBlocks.end(), 0);
        updateCompare = UpdateCompare::changedUnits;
        startUpdateChain (compareChainOf (comparedBlocks));
        return;
    }
    runPlan (plan, false);
}

// Reads back and compares the blocks, going on past a difference.
std::unique_ptr<FlashChain> UpdateController::compareChainOf (const std::vector<int>& indices)
{
    std::vector<VerifiedBlock> chosen;
    for (const auto i : indices)
    {
        const auto& block = wholeBlocks[(size_t) i];
        chosen.push_back ({ wholePlan.passes[block.pass].jobs[block.chainStart + 2], (int32_t) block.imageOffset });
    }
    return FlashChain::comparingAll (*this, verifyBlocks (chosen, image.size()), image.file());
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
    if (! image.open())
    {
        handleEvent (event::imageUnreadable);
        return;
    }

    std::set<int> differing;
    for (const auto offset : finished.differingImageOffsets())
        for (size_t i = 0; i < wholeBlocks.size(); ++i)
            if (wholeBlocks[i].imageOffset == offset)
                differing.insert ((int) i);
    // What follows starts where the compare's bar stopped, never below it.
    progressFloor = progressValue;

    if (kind == UpdateCompare::resumeRecorded)
    {
        int from = 0;
        auto resumed = resumedPlan (wholePlan, resumeVerified, from, differing);
        settleUnwritten (resumed, differing);
        ResumeReport report;
        report.result = differing.empty() ? ResumeReport::Result::continued : ResumeReport::Result::differs;
        report.compared = (int) comparedBlocks.size();
        report.equal = report.compared - (int) differing.size();
        report.rewritten = (int) std::count_if (comparedBlocks.begin(), comparedBlocks.end(),
                                                [this] (int b) { return ! settledBlocks[(size_t) b]; });
        report.fromBlock = from;
        report.fromImageOffset = from < (int) wholeBlocks.size() ? wholeBlocks[(size_t) from].imageOffset : image.size();
        report.totalBlocks = (int) wholeBlocks.size();
        const auto settled = std::count (settledBlocks.begin(), settledBlocks.end(), true);
        report.percent = wholeBlocks.empty() ? 100 : (int) (settled * 100 / (int64_t) wholeBlocks.size());
        for (const auto b : differing)
            report.differingImageOffsets.push_back (wholeBlocks[(size_t) b].imageOffset);
        outcomes->resumeChecked (report);
        runPlan (std::move (resumed), true);
        return;
    }

    SkipReport report;
    auto changed = changedOnlyPlan (wholePlan, differing, blankBlocks(), report);
    settleUnwritten (changed, differing);
    outcomes->unitsSkipped (report);
    runPlan (std::move (changed), true);
}

// After a compare: the blocks that compared equal and that the filtered plan leaves as
// they are were verified by this run; the record now says what this run knows.
void UpdateController::settleUnwritten (const RoutePlan& filtered, const std::set<int>& differing)
{
    std::set<int64_t> written;
    for (const auto& pass : filtered.passes)
        for (const auto& job : pass.jobs)
            if (job.type == jobVerify)
                written.insert (job.imageOffsetBytes());
    for (const auto b : comparedBlocks)
        if (differing.count (b) == 0 && written.count (wholeBlocks[(size_t) b].imageOffset) == 0)
            settledBlocks[(size_t) b] = true;
    writeSettledRecord();
}

// The blocks on a writing pass whose image bytes are all 0xFF.
std::set<int> UpdateController::blankBlocks() const
{
    std::set<int> blank;
    juce::FileInputStream in { image.file() };
    if (! in.openedOk())
        return blank;
    juce::HeapBlock<uint8_t> bytes;
    for (size_t i = 0; i < wholeBlocks.size(); ++i)
    {
        const auto& block = wholeBlocks[i];
        if (wholePlan.passes[block.pass].kind != PlannedPass::Kind::write || ! in.setPosition (block.imageOffset))
            continue;
        bytes.malloc ((size_t) block.bytes);
        const auto n = in.read (bytes.get(), (int) block.bytes);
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

// A block of the running update is verified: the record says how many of the route's
// blocks, in its order, this run has verified (read back equal, or written and read back
// equal) without a gap.
void UpdateController::recordVerified (int32_t imageOffset)
{
    for (size_t i = 0; i < wholeBlocks.size() && i < settledBlocks.size(); ++i)
        if (wholeBlocks[i].imageOffset == imageOffset)
            settledBlocks[i] = true;
    writeSettledRecord();
}

// The route's blocks, from the first, that this run has verified without a gap.
int UpdateController::settledPrefix() const
{
    const auto gap = std::find (settledBlocks.begin(), settledBlocks.end(), false);
    return (int) (gap - settledBlocks.begin());
}

void UpdateController::writeSettledRecord()
{
    if (! runIdentity)
        return;
    const int prefix = settledPrefix();
    if (prefix == 0)
        return; // nothing this run can vouch for yet: another run's record stays until the flash changes
    ResumeRecord record;
    record.identity = *runIdentity;
    record.verifiedBlocks = prefix;
    record.lastImageOffset = wholeBlocks[(size_t) prefix - 1].imageOffset;
    record.time = utcNow();
    recordIsThisRuns = writeResumeRecord (resumeRecordFile(), record) || recordIsThisRuns;
}

// The first job that erases or writes the flash has started: a record that this run did
// not write no longer describes the flash, and goes. Before that, a stop leaves it.
void UpdateController::noteFlashChange()
{
    if (isUpdating() && ! recordIsThisRuns)
        forgetRecord();
}

int UpdateController::resumablePercent() const
{
    if (! isUpdating() || ! flashTouched || ! recordIsThisRuns || settledBlocks.empty() || ! resumeRecordFile().existsAsFile())
        return -1;
    return settledPrefix() * 100 / (int) settledBlocks.size();
}

void UpdateController::forgetRecord()
{
    resumeRecordFile().deleteFile();
    recordIsThisRuns = false;
}

} // namespace corvane
