/*
 * Turns a resume record and a read-back compare into the plan that a run follows. Before a start,
 * offer tells whether the record fits the update. Then begin gives the whole plan to the run and
 * returns the blocks to read back, and afterCompare turns the image offsets that differed into a
 * reduced plan and its report. The steps share the run's block list, so begin must come before
 * afterCompare.
 */
#include "update/PlannedUpdate.h"
#include "update/ChosenImage.h"
#include "update/KeptPaceBook.h"
#include "update/ReadPlans.h"

#include <algorithm>
#include <numeric>
#include <set>

namespace corvane
{
namespace
{
// A record says how many of the route's blocks were verified and where the last of them
// lies: the two must agree on this plan, or the record was not written by it.
bool lastBlockFits (const ResumeRecord& record, const std::vector<PlanBlock>& blocks)
{
    // The range is checked first because the count becomes an index: a count of 5 looks at block
    // 4, and a count of 0 or beyond the plan never reaches the list.
    return record.verifiedBlocks >= 1 && record.verifiedBlocks <= (int) blocks.size()
           && blocks[(size_t) record.verifiedBlocks - 1].imageOffset == record.lastImageOffset;
}
constexpr const char* lastBlockElsewhere = "its last verified block is not where its count of blocks says";

juce::String cannotBeUsed (const juce::File& record, const juce::String& why)
{
    return "the record " + record.getFullPathName() + " cannot be used: " + why;
}
} // namespace

PlannedUpdate::PlannedUpdate (UpdateRun& r, ChosenImage& i, const DriverInfo& d) : run (r), image (i), driver (d) {}

std::optional<ResumeIdentity> PlannedUpdate::identityOf (const RoutePlan& plan, int modelIndex, bool withDigest) const
{
    // Leaving the digest out is no failure: its field stays blank and the rest is filled in. A
    // digest that cannot be taken gives no identity at all.
    const auto digest = withDigest ? image.digest() : std::optional<juce::String> (juce::String());
    if (! digest)
        return std::nullopt;
    const auto module = KeptPaceBook::identify (driver, modelIndex); // the model and the driver it took
    if (! module)
        return std::nullopt;
    ResumeIdentity identity;
    identity.imageSha256 = *digest;
    identity.imageBytes = image.file().getSize();
    identity.model = module->model;
    identity.driverSha256 = module->driverSha256;
    identity.chip = module->chip;
    identity.flashType = module->flashType;
    identity.route = routeName (plan.route);
    identity.totalBlocks = (int) planBlocks (plan).size();
    return identity;
}

PlannedUpdate::Offer PlannedUpdate::offer (const RoutePlan& plan, int modelIndex) const
{
    Offer found;
    const auto reading = readResumeRecord (run.record());
    if (reading.status == RecordReading::Status::unreadable)
        found.ignored = cannotBeUsed (run.record(), reading.why);
    if (reading.status != RecordReading::Status::ok || ! plan.ok())
        return found;
    // The digest is taken here because the whole identity is compared; a record of another image,
    // model, driver or route is passed over without a reason.
    const auto identity = identityOf (plan, modelIndex);
    if (! identity || *identity != reading.record.identity)
        return found;
    if (! lastBlockFits (reading.record, planBlocks (plan)))
    {
        found.ignored = cannotBeUsed (run.record(), lastBlockElsewhere);
        return found;
    }
    ResumeOffer offer;
    offer.verifiedBlocks = reading.record.verifiedBlocks;
    offer.totalBlocks = reading.record.identity.totalBlocks;
    // Rounded down: 5 of 8 blocks gives 62.
    offer.percent = offer.totalBlocks > 0 ? offer.verifiedBlocks * 100 / offer.totalBlocks : 0;
    offer.recordedAt = reading.record.time;
    found.offer = offer;
    return found;
}

PlannedUpdate::Start PlannedUpdate::begin (const RoutePlan& plan, UpdateMode mode, int modelIndex)
{
    Start start;
    // Only a resume compares the record before it writes; the others take the image's
    // digest meanwhile, for the record of their first verified block.
    const auto identity = identityOf (plan, modelIndex, mode == UpdateMode::resume);
    // The run must hold the plan before its blocks are asked for, since compareOf finds its jobs
    // through run.whole() and run.blocks().
    run.begin (plan, identity, image.digestSoon());
    const auto& wholeBlocks = run.blocks();

    if (mode == UpdateMode::resume)
    {
        // The record is read and checked anew, not carried over from offer. If it does not match,
        // no compare starts and the whole plan runs.
        const auto reading = readResumeRecord (run.record());
        if (reading.status == RecordReading::Status::ok && identity && *identity == reading.record.identity
            && lastBlockFits (reading.record, wholeBlocks))
        {
            // Verified blocks are the first in plan order: a count of 3 gives the indices 0, 1 and
            // 2.
            std::vector<int> recorded ((size_t) reading.record.verifiedBlocks);
            std::iota (recorded.begin(), recorded.end(), 0);
            run.startCompare (UpdateRun::Compare::resumeRecorded, recorded, reading.record.verifiedBlocks);
            start.compare = compareOf (recorded);
            return start;
        }
        if (reading.status == RecordReading::Status::unreadable)
            start.ignored = cannotBeUsed (run.record(), reading.why);
    }
    // A record of another run stays until this one changes the flash (UpdateRun::flashChanges).
    if (mode == UpdateMode::changedOnly && ! wholeBlocks.empty())
    {
        std::vector<int> all (wholeBlocks.size());
        std::iota (all.begin(), all.end(), 0);
        run.startCompare (UpdateRun::Compare::changedUnits, all);
        start.compare = compareOf (all);
    }
    return start;
}

// The read-back job of each block, as the whole plan runs it.
std::vector<FlashChain::Block> PlannedUpdate::compareOf (const std::vector<int>& indices) const
{
    std::vector<VerifiedBlock> chosen;
    for (const auto i : indices)
    {
        // A chain runs driver load, program or write, read-back, compare, so the job 2 past its
        // start is the read-back.
        const auto& block = run.blocks()[(size_t) i];
        chosen.push_back ({ run.whole().passes[block.pass].jobs[block.chainStart + 2], (int32_t) block.imageOffset });
    }
    return verifyBlocks (chosen, image.size());
}

PlannedUpdate::Filtered PlannedUpdate::afterCompare (UpdateRun::Compare kind, const std::vector<int64_t>& differingImageOffsets)
{
    const auto& wholeBlocks = run.blocks();
    // The compare reports image offsets but the filters take block indices. Two blocks with the
    // same image offset are both marked.
    std::set<int> differing;
    for (const auto offset : differingImageOffsets)
        for (size_t i = 0; i < wholeBlocks.size(); ++i)
            if (wholeBlocks[i].imageOffset == offset)
                differing.insert ((int) i);
    // What follows starts where the compare's bar stopped, never below it.
    run.holdFloor();

    Filtered next;
    if (kind == UpdateRun::Compare::resumeRecorded)
    {
        int from = 0;
        // With 5 of 8 blocks verified on a programming pass and block 2 differing, blocks 2, 5, 6
        // and 7 are written and from becomes 5, unless the opening jobs write over others. The
        // report then says 5 compared, 4 equal, 1 rewritten.
        next.plan = resumedPlan (run.whole(), run.recordedBlocks(), from, differing);
        // Must come before the report, whose rewritten and percent figures count settled blocks.
        run.settleUnwritten (next.plan, differing);
        const auto& comparedBlocks = run.comparedBlocks();
        ResumeReport report;
        report.result = differing.empty() ? ResumeReport::Result::continued : ResumeReport::Result::differs;
        report.compared = (int) comparedBlocks.size();
        report.equal = report.compared - (int) differing.size();
        // Can exceed the number that differed: an equal block is written again when it shares an
        // erase unit with a rewritten one or an opening job writes over it.
        report.rewritten = (int) std::count_if (comparedBlocks.begin(), comparedBlocks.end(),
                                                [this] (int b) { return ! run.isSettled (b); });
        report.fromBlock = from;
        report.fromImageOffset = from < (int) wholeBlocks.size() ? wholeBlocks[(size_t) from].imageOffset : image.size();
        report.totalBlocks = (int) wholeBlocks.size();
        report.percent = wholeBlocks.empty() ? 100 : (int) (run.settledCount() * (int64_t) 100 / (int64_t) wholeBlocks.size());
        for (const auto b : differing)
            report.differingImageOffsets.push_back (wholeBlocks[(size_t) b].imageOffset);
        next.resumed = report;
        return next;
    }

    SkipReport report;
    // Blocks that are blank in the image matter only on a writing pass, where the erase already
    // leaves them right; they are still read back and verified.
    next.plan = changedOnlyPlan (run.whole(), differing, run.blankBlocks (image.file()), report);
    run.settleUnwritten (next.plan, differing);
    next.skipped = report;
    return next;
}

} // namespace corvane
