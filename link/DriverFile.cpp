#include "link/DriverFile.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace corvane
{
namespace
{
constexpr size_t listStart = 16; // the driver program's first 16 bytes come before the list
constexpr size_t nameSize = 16;

uint32_t readLittleEndian32 (const uint8_t* p)
{
    return static_cast<uint32_t> (p[0]) | (static_cast<uint32_t> (p[1]) << 8)
         | (static_cast<uint32_t> (p[2]) << 16) | (static_cast<uint32_t> (p[3]) << 24);
}

// Copies a 16-byte name, drops its trailing 0xFF padding and ends it at its first
// zero byte, so that a name padded with 0xFF or with zeros reads the same.
void copyName (char (&name)[nameSize + 1], const uint8_t* source)
{
    size_t length = nameSize;
    while (length > 0 && source[length - 1] == 0xFF)
        --length;

    const auto* firstZero = std::find (source, source + length, uint8_t (0));
    length = static_cast<size_t> (firstZero - source);

    std::memset (name, 0, sizeof (name));
    std::memcpy (name, source, length);
}

SectorList rejected (SectorListResult why)
{
    SectorList list;
    list.result = why;
    return list;
}
} // namespace

SectorList readSectorList (const uint8_t* data, size_t size)
{
    SectorList list;
    int64_t end = 0; // where the next sector would start

    for (size_t pos = listStart;; pos += 4)
    {
        if (data == nullptr || pos + 4 > size)
            return rejected (SectorListResult::unterminated);

        const uint32_t word = readLittleEndian32 (data + pos);
        if (word == 0)
        {
            list.listBytes = pos + 4 - listStart;
            return list;
        }

        const uint32_t count = word >> 16;
        const int64_t sectorSize = static_cast<int64_t> (word & 0xFFFF) * 1024;

        if (count >= 0x8000)
            return rejected (SectorListResult::countTooLarge);
        if (count == 0)
            continue; // a region of no sectors adds nothing
        if (sectorSize == 0)
            return rejected (SectorListResult::zeroSectorSize);

        // Checked before anything is stored, so a hostile list cannot make us allocate.
        if (end + sectorSize * count > std::numeric_limits<int32_t>::max())
            return rejected (SectorListResult::beyondOffsetRange);

        for (uint32_t i = 0; i < count; ++i)
        {
            list.sectors.push_back ({ static_cast<int32_t> (end), static_cast<int32_t> (sectorSize) });
            end += sectorSize;
        }
    }
}

int parseDriverFile (DriverInfo& info, const juce::File& file)
{
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
        return 1;

    info.path = file.getFullPathName();
    info.sectorCount = 0;

    juce::MemoryBlock contents;
    if (! file.loadFileAsData (contents))
        return 1;
    return parseDriverBytes (info, static_cast<const uint8_t*> (contents.getData()), contents.getSize());
}

int parseDriverBytes (DriverInfo& info, const uint8_t* data, size_t size)
{
    info.sectorCount = 0;
    auto list = readSectorList (data, size);
    if (list.result != SectorListResult::ok)
        return 1;

    info.sectorCount = static_cast<int32_t> (list.sectors.size());

    const size_t namesStart = listStart + list.listBytes;
    if (size < namesStart + 2 * nameSize)
        return 1;

    copyName (info.chipName, data + namesStart);
    copyName (info.flashType, data + namesStart + nameSize);
    info.sectorMap = std::move (list.sectors);
    return 0;
}

} // namespace corvane
