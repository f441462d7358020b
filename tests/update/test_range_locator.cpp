// Covers: update/RangeLocator.cpp
#include "support/SectorMaps.h"
#include "update/RangeLocator.h"

#include <gtest/gtest.h>

namespace corvane
{
namespace
{
using test::mixedSectors;
using test::uniformSectors;

// Runs locateSectorRange over a table of sector maps and step values and checks where the located
// range ends. The call turns the step values from words into bytes in place and leaves its
// findings in the DriverInfo, from which locatedRangeEnd then works out the end. Rows that expect
// a failure stop at the result, so their -1 values are never compared.
struct LocateCase
{
    const char* what;
    std::vector<Sector> map;
    StepParams params; // in words, as the step machine gives them
    int32_t imageSize;
    int result;
    // One past the last sector of the range: 0x30000 bytes from offset 0 in sectors of 0x10000
    // give 3, for sectors 0 to 2.
    int32_t endSector;
    int32_t rangeLength;
    // A flash address, unlike rangeLength, which counts from the flash offset and is not rounded
    // up: 0x60001 bytes end inside a sector, so the end is 0x70000.
    int64_t end;
};

TEST (LocateRange, EndsAtASectorBoundaryButNeverBeyondTheMapOrTheImage)
{
    // A length of 0 sets no limit of its own. In the second pass, file offset 0x1000000 words is
    // byte 0x2000000, which leaves 0x2000000 of the 0x4000000 image.
    const LocateCase cases[] = {
        { "64 KiB sectors, image shorter than the length", uniformSectors (64, 0x10000), { 0x20000, 0, 0, 0 }, 0x30000, 0, 3, 0x30000, 0x30000 },
        { "64 KiB sectors, length cuts the image", uniformSectors (64, 0x10000), { 0x20000, 0, 0, 0 }, 0x60000, 0, 4, 0x40000, 0x40000 },
        { "whole image ending inside a sector", mixedSectors(), { 0, 0, 0, 0 }, 0x60001, 0, 14, 0x60001, 0x70000 },
        { "image larger than the map", mixedSectors(), { 0, 0, 0, 0 }, 0x1800000, 0, 263, 0x1000000, 0x1000000 },
        { "first pass of a 64 MiB image on a 32 MiB map", uniformSectors (256, 0x20000), { 0, 0, 0, 0 }, 0x4000000, 0, 256, 0x2000000, 0x2000000 },
        { "second pass from image byte 0x2000000 in bank 0x400", uniformSectors (256, 0x20000), { 0, 0x1000000, 0, 0x400 }, 0x4000000, 0, 256, 0x2000000, 0x2000000 },
        { "a range from a later sector", uniformSectors (64, 0x10000), { 0x8000, 0, 0x8000, 0 }, 0x100000, 0, 2, 0x10000, 0x20000 },
        { "no sector at the flash offset", uniformSectors (64, 0x10000), { 0, 0, 0x100, 0 }, 0x30000, 1, -1, -1, -1 },
        { "empty sector map", {}, { 0, 0, 0, 0 }, 0x30000, 1, -1, -1, -1 },
        { "file offset at the image's end", uniformSectors (256, 0x20000), { 0, 0x1000000, 0, 0x400 }, 0x2000000, 1, -1, -1, -1 },
        { "file offset beyond the image", uniformSectors (256, 0x20000), { 0, 0x1000000, 0, 0x400 }, 0x1000000, 1, -1, -1, -1 },
        { "file offset beyond the image, from a later sector", uniformSectors (64, 0x10000), { 0, 0x100000, 0x10000, 0 }, 0x100000, 1, -1, -1, -1 },
        { "doubled length does not fit 32 bits", uniformSectors (64, 0x10000), { 0x40000000, 0, 0, 0 }, 0x30000, 1, -1, -1, -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DriverInfo info;
        info.sectorMap = c.map;
        info.sectorCount = (int32_t) c.map.size();
        // A copy, because the call doubles the values in place and the checks below need the
        // originals.
        auto params = c.params;
        ASSERT_EQ (locateSectorRange (params, info, c.imageSize), c.result);
        if (c.result != 0)
            continue;
        EXPECT_EQ (info.endSector, c.endSector);
        EXPECT_EQ (info.rangeLength, c.rangeLength);
        EXPECT_EQ (locatedRangeEnd (info), c.end);
        // the step values are bytes from now on
        EXPECT_EQ (params.length, 2 * c.params.length);
        EXPECT_EQ (params.fileOffset, 2 * c.params.fileOffset);
        EXPECT_EQ (params.flashOffset, 2 * c.params.flashOffset);
        // The bank is no word count, so it must come through undoubled.
        EXPECT_EQ (params.bank, c.params.bank);
    }
}

} // namespace
} // namespace corvane
