#include "update/ReadPlans.h"
#include "link/FlashGeometry.h"
#include "platform/HexText.h"
#include "update/RangeLocator.h"

#include <algorithm>

namespace corvane
{
namespace
{
constexpr int64_t eraseJobDataBytes = 0x4000000; // what the link lets an erase job's length reach

// One past the last byte, counted from the bank's base, that `job` erases or writes;
// 0 for a job that changes nothing.
int64_t changedEnd (const std::vector<Sector>& map, const Job& job)
{
    const int64_t start = flash::wordsToBytes64 (job.flashOffset());
    const int64_t requested = flash::wordsToBytes64 (job.length());
    const int64_t fileOffset = flash::wordsToBytes64 (job.fileOffset());
    switch (job.type)
    {
        case jobZeroFill: return start + requested;
        case jobWriteFileRegion:
        {
            const int64_t available = std::max<int64_t> (0, job.path.getSize() - fileOffset);
            return start + (requested != 0 ? std::min (requested, available) : available);
        }
        case jobProgramFile:
        case jobEraseRegion:
        {
            const int64_t available = job.type == jobEraseRegion
                                          ? eraseJobDataBytes
                                          : std::max<int64_t> (0, job.path.getSize() - fileOffset);
            const int64_t length = requested != 0 && requested <= available ? requested : available;
            const auto first = std::find_if (map.begin(), map.end(), [&] (const Sector& s) { return s.offset == start; });
            if (first == map.end())
                return 0; // the link refuses it before anything is erased
            auto last = first;
            while (last != map.end() && last->offset < start + length)
                ++last;
            if (last == first)
                return 0;
            return (int64_t) (last - 1)->offset + (last - 1)->size; // whole sectors, the data inside them
        }
        default: return 0;
    }
}

std::vector<FlashChain::Block> blocksOf (const std::vector<VerifiedBlock>& planned, int32_t imageSize)
{
    std::vector<FlashChain::Block> blocks;
    for (const auto& p : planned)
    {
        const int64_t readBytes = flash::wordsToBytes64 (p.readBack.length());
        const int64_t keep = std::min<int64_t> (readBytes, (int64_t) imageSize - p.imageOffset);
        if (keep <= 0)
            continue;
        FlashChain::Block b;
        b.read = p.readBack;
        b.fileOffset = p.imageOffset;
        b.keep = (int32_t) keep;
        b.imageOffset = p.imageOffset;
        blocks.push_back (b);
    }
    return blocks;
}
} // namespace

juce::String describeSectorMap (const DriverInfo& driver)
{
    juce::StringArray runs;
    const auto& map = driver.sectorMap;
    for (size_t i = 0; i < map.size();)
    {
        size_t j = i;
        // The first comparison is of a sector with itself, so j moves on by at least one and the
        // outer loop ends. Only neighbours are merged; equal sizes further along start a new run.
        while (j < map.size() && map[j].size == map[i].size)
            ++j;
        runs.add (juce::String ((int) (j - i)) + " x " + juce::String (map[i].size / 1024) + " KiB");
        i = j;
    }
    return runs.joinIntoString (", ");
}

bool saveBlocks (const DriverInfo& driver, const juce::File& readBack, int64_t offset, int64_t length,
                 std::vector<FlashChain::Block>& blocks, juce::String& error)
{
    const auto chips = flashLayout (driver);
    const auto end = layoutBytes (driver);
    if (length < 0)
        length = end - offset;
    if (offset < 0 || offset >= end || length <= 0 || offset + length > end)
    {
        error = "the range " + hex (offset) + " to " + hex (offset + std::max<int64_t> (length, 0));
        if (chips.size() > 1)
            error += " does not lie inside the two chips of split flash, which --save lays out one after the other "
                     "from 0x0 to " + hex (end) + " (the second chip's flash byte " + hex ((int64_t) chips[1].bank * bankBytes)
                     + " is offset " + hex (chips[1].fileOffset) + ")";
        else
            error += " does not lie inside the flash driver's sector map, which ends at " + hex (end);
        return false;
    }
    blocks.clear();
    for (int64_t at = offset; at < offset + length;)
    {
        const auto chip = std::find_if (chips.begin(), chips.end(), [at] (const ChipPlace& c)
                                        { return c.fileOffset <= at && at < c.fileOffset + c.bytes; });
        if (chip == chips.end())
        {
            error = "the range " + hex (offset) + " to " + hex (offset + length) + " has no flash at " + hex (at);
            return false;
        }
        const auto n = (int32_t) std::min<int64_t> ({ (int64_t) bankBytes, chip->fileOffset + chip->bytes - at, offset + length - at });
        FlashChain::Block b;
        b.read = makeJob::readToFile (readBack, chip->bank, (int32_t) flash::bytesToWords (at - chip->fileOffset), flash::bytesToWords (n));
        b.fileOffset = at - offset;
        b.keep = n;
        blocks.push_back (b);
        at += n;
    }
    return true;
}

int64_t changedLayoutBytes (const DriverInfo& driver, const std::vector<Job>& jobs, juce::String& error)
{
    const auto chips = flashLayout (driver);
    int64_t end = 0;
    for (const auto& job : jobs)
    {
        const auto changed = changedEnd (driver.sectorMap, job);
        if (changed <= 0)
            continue;
        const auto chip = std::find_if (chips.begin(), chips.end(), [&] (const ChipPlace& c) { return c.bank == job.bank(); });
        if (chip == chips.end())
        {
            error = "the update changes flash from " + hex ((int64_t) job.bank() * bankBytes)
                  + ", where the flash driver's sector map places no chip";
            return -1;
        }
        // The furthest end counts, not the sum, because jobs may overlap or run out of order.
        // Capping at the chip's size keeps one chip's range from running into the next one's place
        // in the layout.
        end = std::max (end, chip->fileOffset + std::min (changed, chip->bytes));
    }
    return end;
}

std::vector<VerifiedBlock> verifiedBlocksOf (const std::vector<Job>& jobs)
{
    std::vector<VerifiedBlock> blocks;
    for (size_t i = 0; i + 1 < jobs.size(); ++i)
        if (jobs[i].type == jobReadToFile && jobs[i + 1].type == jobVerify)
            blocks.push_back ({ jobs[i], jobs[i + 1].imageOffsetBytes() });
    return blocks;
}

std::vector<FlashChain::Block> verifyBlocks (const std::vector<VerifiedBlock>& planned, int32_t imageSize)
{
    auto blocks = blocksOf (planned, imageSize);
    // Planned order is not flash order: the chip routes treat 0x60000 and up first, then 0x20000,
    // 0 and 0x40000.
    std::sort (blocks.begin(), blocks.end(), [] (const auto& a, const auto& b)
               { return FlashChain::flashAddressOf (a.read) < FlashChain::flashAddressOf (b.read); });
    return blocks;
}

} // namespace corvane
