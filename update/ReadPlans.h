#pragma once
// Which flash blocks the command line's read chains fetch, and where their bytes go:
// a range of the whole flash for --save and, for --backup, every byte an update of an
// image erases or writes, both laid out as in an image (FlashLayout.h); for
// --verify-only the blocks an update of the image writes, in flash order.
#include "update/FlashChain.h"
#include "update/FlashLayout.h"

namespace corvane
{
// A block that an update writes and then reads back and compares with the image.
struct VerifiedBlock
{
    Job readBack;        // the read job that fetches the block from the flash
    int32_t imageOffset; // where the block's bytes lie in the image
};

// The blocks among an update's jobs: each read-back job followed by the verify job that
// compares it.
std::vector<VerifiedBlock> verifiedBlocksOf (const std::vector<Job>& jobs);

// Bytes the driver's sector map covers from flash byte 0 (one chip of split flash).
// "8 x 8 KiB, 255 x 64 KiB": runs of equal sectors, in map order.
juce::String describeSectorMap (const DriverInfo& driver);

// `offset` and `length` count in the file's layout; `length` -1 reads to the end of the
// flash. False with the reason when the range does not lie inside the flash.
bool saveBlocks (const DriverInfo& driver, const juce::File& readBack, int64_t offset, int64_t length,
                 std::vector<FlashChain::Block>& blocks, juce::String& error);

// How far, in the file's layout from byte 0, the jobs of an update erase or write the
// flash: a program or erase job erases whole sectors, from the one at its flash offset
// up to the first one at or beyond the end of its data, as the link runs them. A backup
// of that many bytes, written back by an update, gives back the whole old flash.
// -1 with the reason for a job on a chip the layout does not hold.
int64_t changedLayoutBytes (const DriverInfo& driver, const std::vector<Job>& jobs, juce::String& error);

// The update's blocks in flash order, each compared as far as the image reaches.
std::vector<FlashChain::Block> verifyBlocks (const std::vector<VerifiedBlock>& planned, int32_t imageSize);

} // namespace corvane
