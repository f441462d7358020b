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
        if (from < block.flashAddress + bankBytes && block.flashAddress < to)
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
            blocks.push_back ({ p, i, pass.jobs[i + 3].imageOffsetBytes(), flashByte (read), unitOf (pass.kind, read) });
            i += 3;
        }
    }
    return blocks;
}

RoutePlan resumedPlan (const RoutePlan& plan, int verified, int& fromBlock)
{
    const auto blocks = planBlocks (plan);
    RoutePlan resumed = plan;
    resumed.passes.clear();
    if (verified >= (int) blocks.size())
    {
        fromBlock = (int) blocks.size();
        resumed.bytesAlreadyDone = plan.writtenBytes();
        return resumed; // every block is verified: nothing is left to write
    }
    int from = std::max (0, verified);
    const auto& first = blocks[(size_t) from];
    const auto p = first.pass;
    const auto& pass = plan.passes[p];

    if (pass.kind == PlannedPass::Kind::write)
    {
        // Back to the first block of its erase unit: the unit is erased again.
        while (from > 0 && blocks[(size_t) from - 1].pass == p && blocks[(size_t) from - 1].unitAddress == first.unitAddress)
            --from;
    }
    else
    {
        // A verified block that the pass's opening jobs write over again is written again.
        for (int b = 0; b < from; ++b)
            if (blocks[(size_t) b].pass == p && openingWritesOver (pass.jobs, blocks[(size_t) b]))
            {
                from = b;
                break;
            }
    }
    fromBlock = from;
    const auto& start = blocks[(size_t) from];

    int blocksBefore = 0; // of this pass, left out
    for (int b = 0; b < from; ++b)
        blocksBefore += blocks[(size_t) b].pass == p ? 1 : 0;

    if (pass.kind == PlannedPass::Kind::write && p > 0 && plan.passes[p - 1].kind == PlannedPass::Kind::erase)
    {
        std::set<int64_t> units;
        const auto& erase = plan.passes[p - 1];
        for (const auto& job : erase.jobs)
            if (job.type == jobEraseRegion && flashByte (job) >= start.unitAddress)
                units.insert (flashByte (job));
        // Its bar goes on from the units left as they were.
        auto again = eraseOnly (erase, units);
        again.doneBytes = erase.rangeBytes - again.rangeBytes;
        again.rangeBytes = erase.rangeBytes;
        resumed.passes.push_back (std::move (again));
    }

    PlannedPass continued = pass;
    const auto opening = pass.kind == PlannedPass::Kind::program ? openingEnd (pass.jobs) : 0;
    continued.jobs.assign (pass.jobs.begin(), pass.jobs.begin() + (std::ptrdiff_t) opening);
    continued.jobs.insert (continued.jobs.end(), pass.jobs.begin() + (std::ptrdiff_t) start.chainStart, pass.jobs.end());
    continued.doneBytes = std::min (pass.rangeBytes, blocksBefore * bankBytes); // its progress goes on from there
    resumed.passes.push_back (std::move (continued));
    for (size_t q = p + 1; q < plan.passes.size(); ++q)
        resumed.passes.push_back (plan.passes[q]);

    resumed.bytesAlreadyDone = plan.writtenBytesBefore (p); // the passes left out whole
    return resumed;
}

RoutePlan changedOnlyPlan (const RoutePlan& plan, const std::set<int>& differing, const std::set<int>& blank, SkipReport& report)
{
    const auto blocks = planBlocks (plan);
    report = {};

    // The units to rewrite: those holding a differing block, and on a programming pass
    // that changes anything, the blocks its opening jobs write over.
    std::set<std::pair<size_t, int64_t>> units, kept;
    std::set<size_t> passesChanged;
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        units.insert ({ blocks[b].pass, blocks[b].unitAddress });
        if (differing.count ((int) b) != 0)
        {
            kept.insert ({ blocks[b].pass, blocks[b].unitAddress });
            passesChanged.insert (blocks[b].pass);
        }
    }
    for (const auto& block : blocks)
        if (passesChanged.count (block.pass) != 0 && plan.passes[block.pass].kind == PlannedPass::Kind::program
            && openingWritesOver (plan.passes[block.pass].jobs, block))
            kept.insert ({ block.pass, block.unitAddress });

    RoutePlan changed = plan;
    changed.passes.clear();
    int64_t keptBytes = 0;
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
            if (! erase.empty())
                changed.passes.push_back (eraseOnly (pass, erase));
            continue;
        }
        if (passesChanged.count (p) == 0 && std::none_of (kept.begin(), kept.end(), [p] (const auto& u) { return u.first == p; }))
            continue;
        PlannedPass rewritten = pass;
        rewritten.jobs.assign (pass.jobs.begin(), pass.jobs.begin() + (std::ptrdiff_t) openingEnd (pass.jobs));
        int count = 0;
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
                ++report.blankBlocks;
            }
            else
                rewritten.jobs.insert (rewritten.jobs.end(), at, at + 4);
            ++count;
        }
        rewritten.rangeBytes = std::min (pass.rangeBytes, count * bankBytes);
        keptBytes += rewritten.rangeBytes;
        changed.passes.push_back (std::move (rewritten));
    }

    report.units = (int) units.size();
    report.skippedUnits = (int) (units.size() - kept.size());
    for (size_t b = 0; b < blocks.size(); ++b)
        if (kept.count ({ blocks[b].pass, blocks[b].unitAddress }) == 0)
            report.skippedBytes += bankBytes;
    changed.bytesAlreadyDone = std::max<int64_t> (0, plan.writtenBytes() - keptBytes);
    report.skippedBytes = std::min (report.skippedBytes, plan.writtenBytes());
    return changed;
}

} // namespace corvane
