#pragma once
#include "link/DriverFile.h"
#include <vector>

namespace corvane::test
{
// `count` sectors of `size` bytes from offset 0.
inline std::vector<Sector> uniformSectors (int count, int32_t size)
{
    std::vector<Sector> map;
    for (int i = 0; i < count; ++i)
        map.push_back ({ i * size, size });
    return map;
}

// 8 × 8 KiB, then 255 × 64 KiB: ends at 0x1000000.
inline std::vector<Sector> mixedSectors()
{
    auto map = uniformSectors (8, 0x2000);
    for (int i = 0; i < 255; ++i)
        map.push_back ({ 0x10000 + i * 0x10000, 0x10000 });
    return map;
}

} // namespace corvane::test
