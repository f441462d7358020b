/*
 * Decodes the head of an upload in one forward pass, regions first and then the two names, and
 * compares the result with a module's own driver. Any failed check yields nullopt, so a caller
 * gets a whole description or none.
 */
#include "sim/UploadedDriver.h"
#include <algorithm>

namespace corvane
{
namespace
{
// A name field ends at its FF padding, or earlier at a zero byte.
std::string readName (const uint8_t* field)
{
    std::string name;
    for (int i = 0; i < 16 && field[i] != 0x00; ++i)
        name += (char) field[i];
    // Only trailing FF goes; one inside the name stays and fails isPlainText.
    while (! name.empty() && (uint8_t) name.back() == 0xFF)
        name.pop_back();
    return name;
}

bool isPlainText (const std::string& name)
{
    // True for an empty name too, so a blank flash type passes; the chip name has its own test for
    // that.
    return std::all_of (name.begin(), name.end(), [] (char c) { return c >= 0x20 && c < 0x7F; });
}

// Cuts to a field's 16 bytes and adds nothing: a 20-character own name compares by its first 16.
std::string padded (const std::string& name) { return name.substr (0, 16); }
} // namespace

std::optional<DriverDescription> readDriverDescription (const std::vector<uint8_t>& upload)
{
    DriverDescription d;
    size_t at = 16;
    uint64_t sectors = 0;
    for (;;)
    {
        if (at + 4 > upload.size())
            return std::nullopt; // no zero word: not a description
        const uint32_t word = (uint32_t) upload[at] | ((uint32_t) upload[at + 1] << 8) | ((uint32_t) upload[at + 2] << 16)
                              | ((uint32_t) upload[at + 3] << 24);
        at += 4;
        if (word == 0)
            break;
        // Sectors come in power-of-two sizes; anything else is program code, not a list.
        const uint32_t kib = word & 0xFFFF;
        // 64 & 63 is 0 and passes; 96 & 95 is 64 and is refused.
        if ((kib & (kib - 1)) != 0 || (word >> 16) == 0)
            return std::nullopt;
        d.regions.emplace_back ((uint16_t) (word & 0xFFFF), (uint16_t) (word >> 16));
        sectors += word >> 16;
    }
    if (sectors == 0 || at + 32 > upload.size())
        return std::nullopt;
    d.chipName = readName (upload.data() + at);
    d.flashType = readName (upload.data() + at + 16);
    if (d.chipName.empty() || ! isPlainText (d.chipName) || ! isPlainText (d.flashType))
        return std::nullopt;
    return d;
}

bool driverFits (const DriverDescription& uploaded, const DriverSpec& own)
{
    return uploaded.regions == own.regions && uploaded.chipName == padded (own.chipName)
           && uploaded.flashType == padded (own.flashType);
}

} // namespace corvane
