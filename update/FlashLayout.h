#pragma once
// Where the flash's bytes lie in an image, and so in a file that --save or --backup
// writes: flash byte i at file byte i, except on split flash ("S29GL256x2_R"), whose
// second chip (from flash byte 0x8000000, bank 0x400) follows the first at file byte
// 0x2000000, as an update takes the image's bytes from 0x2000000 into that chip.
#include "link/DriverFile.h"

#include <cstdint>
#include <vector>

namespace corvane
{
constexpr int64_t splitFlashPassBytes = 0x2000000; // the image's bytes that go into the first chip
constexpr int32_t splitFlashSecondBank = 0x400;    // the second chip's first byte, in banks

bool isSplitFlash (const DriverInfo& driver);

// One chip's place in the file.
struct ChipPlace
{
    int32_t bank = 0;       // the chip's first byte, in banks of 0x20000 bytes
    int64_t fileOffset = 0; // where its first byte lies in the file
    int64_t bytes = 0;      // how many of its bytes the file holds
};

// The chips in file order, each as large as the driver's sector map (the first chip of
// split flash up to 0x2000000). Empty without a sector map.
std::vector<ChipPlace> flashLayout (const DriverInfo& driver);
// One past the last file byte of the layout.
int64_t layoutBytes (const DriverInfo& driver);

} // namespace corvane
