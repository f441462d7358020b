#pragma once
// Which flash blocks the command line's read chains fetch, and where their bytes go:
// a range of the sector map for --save, the blocks an update of an image writes for
// --backup (laid out as in the image) and for --verify-only (in flash order).
#include "update/FlashChain.h"

namespace corvane
{
// Bytes the driver's sector map covers from flash byte 0.
int64_t sectorMapBytes (const DriverInfo& driver);
// "8 x 8 KiB, 255 x 64 KiB": runs of equal sectors, in map order.
juce::String describeSectorMap (const DriverInfo& driver);

// `length` -1 reads to the end of the map. False with the reason when the range does
// not lie inside the map.
bool saveBlocks (const DriverInfo& driver, const juce::File& readBack, int64_t offset, int64_t length,
                 std::vector<FlashChain::Block>& blocks, juce::String& error);

// The update's blocks in image order, each kept as far as the image reaches.
std::vector<FlashChain::Block> backupBlocks (const std::vector<VerifiedBlock>& planned, int32_t imageSize);
// The update's blocks in flash order, each compared as far as the image reaches.
std::vector<FlashChain::Block> verifyBlocks (const std::vector<VerifiedBlock>& planned, int32_t imageSize);

} // namespace corvane
