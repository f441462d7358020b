#include "update/PlanFilters.h"
#include "link/FlashGeometry.h"
#include "update/FlashChain.h"

#include <algorithm>

namespace corvane
{
namespace
{
bool writesBlock (int32_t type) { return type == jobProgramFile || type == jobWriteFileRegion; }

// A block's chain: its driver load, its program or write, its read-back and its compare.
bool chainAt (const std::vector<Job>& jobs, size_t i)
{
    return i + 3 < jobs.size() && jobs[i].type == jobLoadDriverFile && writesBlock (jobs[i + 1].type)
        && jobs[i + 2].type == jobReadToFile && jobs[i + 3].type == jobVerify;
}
// A blank block's chain on a writing pass, once its write is left out.
bool shortChainAt (const std::vector<Job>& jobs, size_t i)
{
    return i + 2 < jobs.size() && jobs[i].type == jobLoadDriverFile && jobs[i + 1].type == jobReadToFile
        && jobs[i + 2].type == jobVerify;
}

int64_t flashByte (const Job& job) { return FlashChain::flashAddressOf (job); }

int64_t unitOf (PlannedPass::Kind kind, const Job& readBack)
{
    const auto address = flashByte (readBack);
    if (kind != PlannedPass::Kind::write)
        return address;
    const int64_t base = (int64_t) readBack.bank() * bankBytes;
    return base + (address - base) / eraseStepBytes * eraseStepBytes;
}

// The jobs before a pass's first block: the chip routes' opening program, zero fills,
// support program and command 05.
size_t openingEnd (const std::vector<Job>& jobs)
{
    for (size_t i = 0; i < jobs.size(); ++i)
        if (chainAt (jobs, i) || shortChainAt (jobs, i))
            return i;
    return jobs.size();
}

// The flash ranges that a pass's opening jobs write over.
bool openingWritesOver (const std::vector<Job>& jobs, const PlanBlock& block)
{
    const auto end = openingEnd (jobs);
    for (size_t i = 0; i < end; ++i)
    {
        const auto& job = jobs[i];
        if (job.type != jobProgramFile && job.type != jobZeroFill)
            continue;
        const auto from = flashByte (job), to = from + flash::wordsToBytes64 (job.length());
        if (from < block.flashAddress + block.bytes && block.flashAddress < to)
            return true;
    }
    return false;
}


// The erase jobs of `erase` (loaded driver first) for the units in `keep`.
PlannedPass eraseOnly (const PlannedPass& erase, const std::set<int64_t>& keep)
{
    PlannedPass pass = erase;
    pass.jobs.clear();
    pass.rangeBytes = 0;
    for (const auto& job : erase.jobs)
    {
        if (job.type != jobEraseRegion)
        {
            if (pass.jobs.empty())
                pass.jobs.push_back (job); // the driver load
            continue;
        }
        if (keep.count (flashByte (job)) == 0)
            continue;
        pass.jobs.push_back (job);
        pass.rangeBytes += eraseStepBytes;
    }
    pass.rangeBytes = std::min (pass.rangeBytes, erase.rangeBytes);
    return pass;
}
} // namespace

std::vector<PlanBlock> planBlocks (const RoutePlan& plan)
{
    std::vector<PlanBlock> blocks;
    for (size_t p = 0; p < plan.passes.size(); ++p)
    {
        const auto& pass = plan.passes[p];
        if (pass.kind == PlannedPass::Kind::erase)
            continue;
        for (size_t i = 0; i < pass.jobs.size(); ++i)
        {
            if (! chainAt (pass.jobs, i))
                continue;
            const auto& read = pass.jobs[i + 2];
            const auto& verify = pass.jobs[i + 3];
            blocks.push_back ({ p, i, verify.imageOffsetBytes(), flashByte (read), unitOf (pass.kind, read), verify.blockBytes() });
            i += 3;
        }
    }
    return blocks;
}

namespace
{
// The plan that rewrites the erase units holding a block of `rewrite`, and on a programming
// pass that changes anything the blocks its opening jobs write over; `kept` gets every
// block it writes (or, blank, erases) again and verifies. A pass it keeps keeps its whole
// range as its progress total, the blocks left out counted as done before, so that its
// bar starts at the share the flash already holds and ends at 100 %.
RoutePlan rewritePlan (const RoutePlan& plan, const std::set<int>& rewrite, const std::set<int>& blank, std::set<int>& keptBlocks,
                       int& blankCount)
{
    const auto blocks = planBlocks (plan);
    keptBlocks.clear();
    blankCount = 0;

    std::set<std::pair<size_t, int64_t>> kept;
    std::set<size_t> passesChanged;
    for (size_t b = 0; b < blocks.size(); ++b)
        if (rewrite.count ((int) b) != 0)
        {
            kept.insert ({ blocks[b].pass, blocks[b].unitAddress });
            passesChanged.insert (blocks[b].pass);
        }
    for (const auto& block : blocks)
        if (passesChanged.count (block.pass) != 0 && plan.passes[block.pass].kind == PlannedPass::Kind::program
            && openingWritesOver (plan.passes[block.pass].jobs, block))
            kept.insert ({ block.pass, block.unitAddress });

    RoutePlan changed = plan;
    changed.passes.clear();
    for (size_t p = 0; p < plan.passes.size(); ++p)
    {
        const auto& pass = plan.passes[p];
        if (pass.kind == PlannedPass::Kind::erase)
        {
            // Erased units: those its writing pass rewrites.
            std::set<int64_t> erase;
            for (const auto& u : kept)
                if (u.first == p + 1)
                    erase.insert (u.second);
            if (erase.empty())
                continue;
            auto again = eraseOnly (pass, erase);
            again.doneBytes = std::max (0, pass.rangeBytes - again.rangeBytes);
            again.rangeBytes = pass.rangeBytes;
            changed.passes.push_back (std::move (again));
            continue;
        }
        if (std::none_of (kept.begin(), kept.end(), [p] (const auto& u) { return u.first == p; }))
        {
            changed.bytesAlreadyDone += pass.rangeBytes; // left out whole
            continue;
        }
        PlannedPass rewritten = pass;
        rewritten.jobs.assign (pass.jobs.begin(), pass.jobs.begin() + (std::ptrdiff_t) openingEnd (pass.jobs));
        int64_t keptBytes = 0;
        for (size_t b = 0; b < blocks.size(); ++b)
        {
            const auto& block = blocks[b];
            if (block.pass != p || kept.count ({ p, block.unitAddress }) == 0)
                continue;
            const auto at = pass.jobs.begin() + (std::ptrdiff_t) block.chainStart;
            if (pass.kind == PlannedPass::Kind::write && blank.count ((int) b) != 0)
            {
                rewritten.jobs.push_back (at[0]); // the driver load, the read-back and the compare
                rewritten.jobs.push_back (at[2]);
                rewritten.jobs.push_back (at[3]);
                ++blankCount;
            }
            else
                rewritten.jobs.insert (rewritten.jobs.end(), at, at + 4);
            keptBlocks.insert ((int) b);
            keptBytes += block.bytes;
        }
        rewritten.doneBytes = (int32_t) std::max<int64_t> (0, (int64_t) pass.rangeBytes - keptBytes);
        changed.passes.push_back (std::move (rewritten));
    }
    return changed;
}
} // namespace

RoutePlan resumedPlan (const RoutePlan& plan, int verified, int& fromBlock, const std::set<int>& differing)
{
    const auto count = (int) planBlocks (plan).size();
    // What the record does not call verified is updated as in a whole update; of what it
    // does, the blocks that were read back different.
    std::set<int> rewrite (differing.begin(), differing.end());
    for (int b = std::max (0, verified); b < count; ++b)
        rewrite.insert (b);
    std::set<int> kept;
    int blankCount = 0;
    auto resumed = rewritePlan (plan, rewrite, {}, kept, blankCount);
    // The rest runs from the first block after which every block is written again.
    fromBlock = count;
    while (fromBlock > 0 && kept.count (fromBlock - 1) != 0)
        --fromBlock;
    return resumed;
}

RoutePlan changedOnlyPlan (const RoutePlan& plan, const std::set<int>& differing, const std::set<int>& blank, SkipReport& report)
{
    const auto blocks = planBlocks (plan);
    report = {};
    std::set<int> kept;
    auto changed = rewritePlan (plan, differing, blank, kept, report.blankBlocks);

    std::set<std::pair<size_t, int64_t>> units, keptUnits, differingUnits;
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        const std::pair<size_t, int64_t> unit { blocks[b].pass, blocks[b].unitAddress };
        units.insert (unit);
        if (differing.count ((int) b) != 0)
            differingUnits.insert (unit);
        if (kept.count ((int) b) != 0)
            keptUnits.insert (unit);
        else
            report.skippedBytes += blocks[b].bytes;
    }
    report.units = (int) units.size();
    report.skippedUnits = (int) (units.size() - keptUnits.size());
    report.differingUnits = (int) differingUnits.size();
    report.skippedBytes = std::min (report.skippedBytes, plan.writtenBytes());
    return changed;
}

} // namespace corvane
