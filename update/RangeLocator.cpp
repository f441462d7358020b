/*
 * Turns a step's word counts into a byte range that starts on a sector and ends on a sector
 * boundary or at the image's end. locateSectorRange stores the result in the DriverInfo, and
 * locatedRangeEnd reads the end back from there, so it must be called second.
 */
#include "update/RangeLocator.h"
#include "link/FlashGeometry.h"

#include <algorithm>
#include <limits>

namespace corvane
{
namespace
{
bool doubleInPlace (int32_t& words)
{
    // Doubled in 64 bits so that overflow shows: 0x40000000 words would be 0x80000000 bytes, one
    // more than int32_t holds.
    const int64_t bytes = flash::wordsToBytes64 (words);
    if (bytes > std::numeric_limits<int32_t>::max() || bytes < std::numeric_limits<int32_t>::min())
        return false;
    words = (int32_t) bytes;
    return true;
}
} // namespace

int locateSectorRange (StepParams& params, DriverInfo& info, int32_t imageSize)
{
    // The parameters are changed in place, so they must be filled afresh before another call, or
    // they are doubled twice.
    if (! doubleInPlace (params.length) || ! doubleInPlace (params.fileOffset) || ! doubleInPlace (params.flashOffset))
        return 1;

    const auto& map = info.sectorMap;
    if (map.empty())
        return 1; // nothing to locate in, and no last sector to end at

    const int64_t base = (int64_t) params.bank * bankBytes;
    const int64_t start = base + params.flashOffset;

    const auto firstIt = std::find_if (map.begin(), map.end(),
                                       [&] (const Sector& s) { return s.offset == params.flashOffset; });
    if (firstIt == map.end())
        return 1;
    const auto first = (int32_t) (firstIt - map.begin());

    const int64_t remaining = (int64_t) imageSize - params.fileOffset;
    // A length of 0 means the rest of the image.
    const int64_t length = params.length == 0 ? remaining : std::min<int64_t> (params.length, remaining);
    const int64_t stop = start + length;

    int64_t end = 0;
    // Rounds the end up to a sector start. With 64 KiB sectors from offset 0, a length of 0x18000
    // ends at 0x20000, sector 2.
    const auto endIt = std::find_if (map.begin(), map.end(),
                                     [&] (const Sector& s) { return s.offset + base >= stop; });
    if (endIt != map.end())
    {
        info.endSector = (int32_t) (endIt - map.begin());
        end = base + endIt->offset;
    }
    else
    {
        // One past the last sector, which locatedRangeEnd takes as the end of the map.
        info.endSector = (int32_t) map.size();
        end = std::min<int64_t> (stop, base + flash::mapEnd (map));
    }

    const int64_t rangeLength = std::min (end - start, remaining);
    info.rangeLength = (int32_t) std::max<int64_t> (rangeLength, 0);

    // No image bytes at or after the file offset also counts as empty, whatever
    // sector the search above stopped at.
    return (info.endSector <= first || remaining <= 0) ? 1 : 0;
}

int64_t locatedRangeEnd (const DriverInfo& info)
{
    const auto& map = info.sectorMap;
    if (map.empty())
        return 0;
    if (info.endSector >= 0 && info.endSector < (int32_t) map.size())
        return map[(size_t) info.endSector].offset;
    return flash::mapEnd (map);
}

} // namespace corvane
