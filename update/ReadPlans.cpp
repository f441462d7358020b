#include "update/ReadPlans.h"

#include <algorithm>

namespace corvane
{
namespace
{
juce::String hex (int64_t value) { return "0x" + juce::String::toHexString ((juce::int64) value).toUpperCase(); }

std::vector<FlashChain::Block> blocksOf (const std::vector<VerifiedBlock>& planned, int32_t imageSize, bool compare)
{
    std::vector<FlashChain::Block> blocks;
    for (const auto& p : planned)
    {
        const int64_t readBytes = 2 * (int64_t) p.readBack.value3;
        const int64_t keep = std::min<int64_t> (readBytes, (int64_t) imageSize - p.imageOffset);
        if (keep <= 0)
            continue;
        FlashChain::Block b;
        b.read = p.readBack;
        b.fileOffset = p.imageOffset;
        b.keep = (int32_t) keep;
        b.imageOffset = compare ? p.imageOffset : -1;
        blocks.push_back (b);
    }
    return blocks;
}
} // namespace

int64_t sectorMapBytes (const DriverInfo& driver)
{
    const auto& map = driver.sectorMap;
    return map.empty() ? 0 : (int64_t) map.back().offset + map.back().size;
}

juce::String describeSectorMap (const DriverInfo& driver)
{
    juce::StringArray runs;
    const auto& map = driver.sectorMap;
    for (size_t i = 0; i < map.size();)
    {
        size_t j = i;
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
    const auto end = sectorMapBytes (driver);
    if (length < 0)
        length = end - offset;
    if (offset >= end || length <= 0 || offset + length > end)
    {
        error = "the range " + hex (offset) + " to " + hex (offset + std::max<int64_t> (length, 0))
              + " does not lie inside the flash driver's sector map, which ends at " + hex (end);
        return false;
    }
    blocks.clear();
    for (int64_t at = 0; at < length; at += bankBytes)
    {
        const auto n = (int32_t) std::min<int64_t> (bankBytes, length - at);
        FlashChain::Block b;
        b.read.type = jobReadToFile;
        b.read.path = readBack;
        b.read.value1 = 0;                          // bank 0: the address is the offset itself
        b.read.value2 = (int32_t) ((offset + at) / 2); // words
        b.read.value3 = n / 2;
        b.fileOffset = at;
        b.keep = n;
        blocks.push_back (b);
    }
    return true;
}

std::vector<FlashChain::Block> backupBlocks (const std::vector<VerifiedBlock>& planned, int32_t imageSize)
{
    auto blocks = blocksOf (planned, imageSize, false);
    std::sort (blocks.begin(), blocks.end(), [] (const auto& a, const auto& b) { return a.fileOffset < b.fileOffset; });
    return blocks;
}

std::vector<FlashChain::Block> verifyBlocks (const std::vector<VerifiedBlock>& planned, int32_t imageSize)
{
    auto blocks = blocksOf (planned, imageSize, true);
    std::sort (blocks.begin(), blocks.end(), [] (const auto& a, const auto& b)
               { return FlashChain::flashAddressOf (a.read) < FlashChain::flashAddressOf (b.read); });
    return blocks;
}

} // namespace corvane
