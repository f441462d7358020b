#pragma once
// A module as it comes from the field: its flash already holds an older image, so an
// erase that is skipped or aimed at the wrong place leaves old bytes behind, which the
// new image cannot hide (programming only clears bits), as on a real module.
#include "sim/DemoFiles.h"
#include "sim/VirtualModule.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

namespace corvane::test
{
inline ImageSpec olderImageSpec()
{
    ImageSpec spec;
    spec.version = "V1.00"; // what the module shows before the update
    spec.seed = 0x01D;
    return spec;
}

// Fills each chip from its base with the older image, up to `perChip` bytes of it.
inline void loadOlderImage (VirtualModule& module, uint64_t perChip = std::numeric_limits<uint64_t>::max())
{
    auto spec = olderImageSpec();
    constexpr uint64_t chunk = 1 << 20;
    std::vector<uint8_t> bytes (chunk);
    for (const auto& chip : module.config().chips)
    {
        const uint64_t size = std::min (chip.size(), perChip);
        spec.size = (int64_t) size;
        for (uint64_t done = 0; done < size; done += chunk)
        {
            const auto n = (size_t) std::min (chunk, size - done);
            fillImageBytes (spec, (int64_t) done, bytes.data(), n);
            module.loadFlash (chip.base + done, bytes.data(), n);
        }
    }
}

} // namespace corvane::test
