#pragma once
// The flash driver file: a driver program that carries, from byte 16, a list of
// erase regions (32-bit little-endian words: low half = sector size in KiB, high
// half = sector count; a zero word ends the list), then a 16-byte chip name and a
// 16-byte flash type name, both padded with 0xFF.
#include <juce_core/juce_core.h>
#include <cstdint>
#include <vector>

namespace corvane
{
struct Sector
{
    int32_t offset = 0; // bytes from the bank's base
    int32_t size = 0;   // bytes
};

enum class SectorListResult
{
    ok,
    unterminated,   // the data ends before the zero word
    countTooLarge,  // an entry's count is 0x8000 or more
    beyondOffsetRange, // the sectors would run past a 32-bit offset
    zeroSectorSize     // an entry gives sectors of 0 KiB (they would cover nothing)
};

struct SectorList
{
    SectorListResult result = SectorListResult::ok;
    std::vector<Sector> sectors;
    size_t listBytes = 0; // bytes of the list from offset 16, zero word included
};

// The one reader of the erase-region list, shared by parseDriverFile and the
// link's driver upload. `data` is the whole driver file.
SectorList readSectorList (const uint8_t* data, size_t size);

struct DriverInfo
{
    char chipName[17] {};
    char flashType[17] {};
    juce::String path;
    int32_t sectorCount = 0;
    std::vector<Sector> sectorMap;
    int32_t endSector = 0;   // set by locateRange
    int32_t rangeLength = 0; // set by locateRange; the progress total
};

// 0 on success, 1 on failure (missing file, malformed list, names cut short).
int parseDriverFile (DriverInfo& info, const juce::File& file);
// The same for the file's bytes; `info.path` is left as it is.
int parseDriverBytes (DriverInfo& info, const uint8_t* data, size_t size);

} // namespace corvane
