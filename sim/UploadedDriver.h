#pragma once
// The module reads the description at the start of an uploaded flash driver: from
// byte 16 the erase regions (32-bit little-endian words, low half KiB, high half
// count, a zero word ends them), then a 16-byte chip name and a 16-byte flash type,
// both padded with FF. Uploads without a plausible description (power-of-two sector
// sizes, names of plain text) are support programs.
#include "sim/ModulePresets.h"
#include <optional>
#include <string>

namespace corvane
{
struct DriverDescription
{
    FlashRegions regions;
    std::string chipName;  // without its padding
    std::string flashType; // without its padding
};

std::optional<DriverDescription> readDriverDescription (const std::vector<uint8_t>& upload);

// The driver runs on this module only when it describes the module's own flash.
bool driverFits (const DriverDescription& uploaded, const DriverSpec& own);

} // namespace corvane
