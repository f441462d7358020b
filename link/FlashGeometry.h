#pragma once
// The flash as the link sees it: 16-bit words on the job side, bytes on the link's,
// and the sector map a driver gives.
#include "link/DriverFile.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace corvane::flash
{
// Job parameters count 16-bit words; the link works in bytes. Saturates instead of
// overflowing on absurd values, which then fail the range checks.
inline int32_t wordsToBytes (int words)
{
    const auto bytes = 2 * (int64_t) words;
    if (bytes > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (bytes < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return (int32_t) bytes;
}

// The same in 64 bits, where the words of a job's values always fit: no saturation.
constexpr int64_t wordsToBytes64 (int64_t words) { return 2 * words; }

// Bytes as the 16-bit words a job counts, in the type given; an odd count drops its last byte.
template <typename Integer>
constexpr Integer bytesToWords (Integer bytes)
{
    return bytes / 2;
}

// The byte offset just past the last sector of the map; 0 for an empty map.
inline int64_t mapEnd (const std::vector<Sector>& sectors)
{
    return sectors.empty() ? 0 : (int64_t) sectors.back().offset + sectors.back().size;
}

} // namespace corvane::flash
