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

juce::File UpdateController::resumeRecordFile() const { return run.record(); }

std::optional<double> UpdateController::remainingSeconds() const
{
    if (! isUpdating())
        return std::nullopt;
    return run.estimate().remainingSeconds (platform.nowMs());
}

bool UpdateController::timeLeftFromKeptPace() const
{
    const auto left = isUpdating() ? run.estimate().remaining (platform.nowMs()) : std::nullopt;
    return left && left->fromKeptPace;
}

std::optional<ModuleActivity> UpdateController::moduleActivity() const
{
    if (! isUpdating() || flashRun.running() != nullptr || queue.currentJob().type == jobNone)
        return std::nullopt;
    return moduleActivityOf (queue.jobs(), queue.nextJobIndex() - 1, image.file(), juce::File (drivers.info().path));
}

// What an update of the chosen image with the accepted driver writes; nothing when the
// image or the driver cannot be read whole.
std::optional<ResumeIdentity> UpdateController::identityOf (const RoutePlan& planned)
{
    const auto digest = image.digest();
    if (! digest)
        return std::nullopt;
    const auto module = KeptPaceBook::identify (drivers.info(), modelIndex); // the model and the driver it took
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
void UpdateController::beginPlannedUpdate (const RoutePlan& plan)
{
    // Once per update, as it starts: a kept pace that cannot be used is said, not passed over.
    if (const auto why = pace.whyUnusable(); why.isNotEmpty())
        outcomes->keptPaceIgnored ("the kept pace " + pace.file().getFullPathName() + " cannot be used: " + why);
    const auto identity = identityOf (plan);
    run.begin (plan, identity);
    const auto& wholeBlocks = run.blocks();
    const auto runMode = mode;

    if (runMode == UpdateMode::resume)
    {
        const auto reading = readResumeRecord (resumeRecordFile());
        if (reading.status == RecordReading::Status::ok && identity && *identity == reading.record.identity
            && lastBlockFits (reading.record, wholeBlocks))
        {
            // The record is a hint of where writing starts, never a proof: every block it
            // calls verified is read back and compared before anything is written.
            std::vector<int> recorded ((size_t) reading.record.verifiedBlocks);
            std::iota (recorded.begin(), recorded.end(), 0);
            run.startCompare (UpdateRun::Compare::resumeRecorded, recorded, reading.record.verifiedBlocks);
            startUpdateChain (compareChainOf (recorded));
            return;
        }
        if (reading.status == RecordReading::Status::unreadable)
            outcomes->resumeRecordIgnored ("the record " + resumeRecordFile().getFullPathName() + " cannot be used: " + reading.why);
    }
    // A record of another run stays until this one changes the flash (UpdateRun::flashChanges).
    if (runMode == UpdateMode::changedOnly && ! wholeBlocks.empty())
    {
        std::vector<int> all (wholeBlocks.size());
        std::iota (all.begin(), all.end(), 0);
        run.startCompare (UpdateRun::Compare::changedUnits, all);
        startUpdateChain (compareChainOf (all));
        return;
    }
    runPlan (plan, false);
}

// Reads back and compares the blocks, going on past a difference.
std::vector<FlashChain::Block> UpdateController::compareChainOf (const std::vector<int>& indices)
{
    std::vector<VerifiedBlock> chosen;
    for (const auto i : indices)
    {
        const auto& block = run.blocks()[(size_t) i];
        chosen.push_back ({ run.whole().passes[block.pass].jobs[block.chainStart + 2], (int32_t) block.imageOffset });
    }
    return verifyBlocks (chosen, image.size());
}

void UpdateController::startUpdateChain (std::vector<FlashChain::Block> compare)
{
    if (! flashRun.startCompare (std::move (compare)))
        endChain();
}

void UpdateController::continueAfterCompare (const FlashChain& finished)
{
    const auto kind = run.endCompare();
    const auto& wholeBlocks = run.blocks();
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
    run.holdFloor();

    if (kind == UpdateRun::Compare::resumeRecorded)
    {
        int from = 0;
        auto resumed = resumedPlan (run.whole(), run.recordedBlocks(), from, differing);
        run.settleUnwritten (resumed, differing);
        const auto& comparedBlocks = run.comparedBlocks();
        ResumeReport report;
        report.result = differing.empty() ? ResumeReport::Result::continued : ResumeReport::Result::differs;
        report.compared = (int) comparedBlocks.size();
        report.equal = report.compared - (int) differing.size();
        report.rewritten = (int) std::count_if (comparedBlocks.begin(), comparedBlocks.end(),
                                                [this] (int b) { return ! run.isSettled (b); });
        report.fromBlock = from;
        report.fromImageOffset = from < (int) wholeBlocks.size() ? wholeBlocks[(size_t) from].imageOffset : image.size();
        report.totalBlocks = (int) wholeBlocks.size();
        report.percent = wholeBlocks.empty() ? 100 : (int) (run.settledCount() * (int64_t) 100 / (int64_t) wholeBlocks.size());
        for (const auto b : differing)
            report.differingImageOffsets.push_back (wholeBlocks[(size_t) b].imageOffset);
        outcomes->resumeChecked (report);
        runPlan (std::move (resumed), true);
        return;
    }

    SkipReport report;
    auto changed = changedOnlyPlan (run.whole(), differing, run.blankBlocks (image.file()), report);
    run.settleUnwritten (changed, differing);
    outcomes->unitsSkipped (report);
    runPlan (std::move (changed), true);
}

void UpdateController::runPlan (RoutePlan filtered, bool afterRead)
{
    run.follow (std::move (filtered), afterRead, platform.nowMs());
    seedEstimate();
    runNextPass();
}

int UpdateController::resumablePercent() const { return isUpdating() ? run.resumablePercent() : -1; }

} // namespace corvane
