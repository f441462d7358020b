#pragma once
// Which flash range an update procedure treats: from the flash offset the step
// machine gives, over the image's bytes, out to the next sector boundary but never
// beyond the sector map, and never counting bytes beyond the image.
#include "link/DriverFile.h"

#include <cstdint>

namespace corvane
{
constexpr int32_t bankBytes = 0x20000;  // one bank, and one write/verify block
constexpr int32_t eraseStepBytes = 0x40000;

// Filled by the step machine just before it calls an update procedure: length,
// file offset and flash offset in 16-bit words, bank in units of 0x20000 bytes.
// locateSectorRange doubles the first three in place into bytes.
struct StepParams
{
    int32_t length = 0;
    int32_t fileOffset = 0;
    int32_t flashOffset = 0;
    int32_t bank = 0;
};

// Sets info.endSector and info.rangeLength. 0 = range found, 1 = failure: no sector
// starts at the flash offset (an empty map included), the range is empty, or the
// doubled values do not fit 32 bits.
int locateSectorRange (StepParams& params, DriverInfo& info, int32_t imageSize);

// End of the located range for the block loops, counted from the bank's base:
// the offset of sector endSector, or the end of the last sector.
int64_t locatedRangeEnd (const DriverInfo& info);

} // namespace corvane
