/*
 * Maps the flash's bytes to their places in an image-shaped file, chip by chip, from the driver's
 * sector map and flash type.
 */
#include "update/FlashLayout.h"
#include "link/FlashGeometry.h"

#include <algorithm>
#include <cstring>

namespace corvane
{
bool isSplitFlash (const DriverInfo& driver) { return std::strcmp (driver.flashType, "S29GL256x2_R") == 0; }

std::vector<ChipPlace> flashLayout (const DriverInfo& driver)
{
    const auto& map = driver.sectorMap;
    if (map.empty())
        return {};
    const auto mapBytes = flash::mapEnd (map);
    if (! isSplitFlash (driver))
        return { { 0, 0, mapBytes } };
    // The sector map describes each chip: with mapBytes 0x4000000, the second ends at file byte
    // 0x2000000 + 0x4000000 = 0x6000000.
    return { { 0, 0, std::min (mapBytes, splitFlashPassBytes) }, { splitFlashSecondBank, splitFlashPassBytes, mapBytes } };
}

int64_t layoutBytes (const DriverInfo& driver)
{
    const auto chips = flashLayout (driver);
    return chips.empty() ? 0 : chips.back().fileOffset + chips.back().bytes;
}

} // namespace corvane
