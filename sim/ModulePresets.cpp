#include "sim/ModulePresets.h"

namespace corvane
{
namespace
{
const FlashRegions bootBlockLayout { { 8, 8 }, { 64, 255 } }; // 16 MiB: 8 × 8 KiB, then 255 × 64 KiB

ModuleConfig qzt242()
{
    ModuleConfig c;
    c.preset = "qzt242";
    c.chips = { { 0, bootBlockLayout } };
    c.driver.regions = bootBlockLayout;
    c.driver.chipName = "QZT242";
    c.driver.flashType = "NOR128_T";
    // A recognisable body, so a driver file is more than its description.
    c.driver.programBody = { 0x4C, 0x44, 0x52, 0x00, 0x01, 0x02, 0x03, 0x04 };
    return c;
}
} // namespace

uint64_t FlashChip::size() const
{
    uint64_t bytes = 0;
    for (const auto& region : regions)
        bytes += (uint64_t) region.first * 1024u * region.second;
    return bytes;
}

juce::StringArray presetNames()
{
    return { "qzt242", "qzt242-kp3800", "qzt205", "s29gl", "full-size", "plain-blocks", "km52", "regular-ping", "regular-listed" };
}

std::optional<ModuleConfig> modulePreset (const juce::String& name)
{
    auto c = qzt242();
    c.preset = name;
    if (name == "qzt242")
        return c;
    if (name == "qzt242-kp3800")
    {
        c.driver.flashType = "NOR128_Kp3800";
        return c;
    }
    if (name == "qzt205")
    {
        c.driver.chipName = "QZT205";
        return c;
    }
    if (name == "s29gl")
    {
        // Two chips of 32 MiB: one from bank 0, one from bank 0x400 (byte 0x8000000).
        const FlashRegions uniform { { 128, 256 } };
        c.chips = { { 0, uniform }, { 0x8000000, uniform } };
        c.driver.regions = uniform;
        c.driver.flashType = "S29GL256x2_R";
        return c;
    }
    if (name == "full-size")
    {
        const FlashRegions uniform { { 128, 0x600 } }; // 192 MiB
        c.chips = { { 0, uniform } };
        c.driver.regions = uniform;
        c.driver.flashType = "NOR192_U";
        return c;
    }
    if (name == "plain-blocks")
    {
        c.checksumMode = false;
        return c;
    }
    if (name == "km52")
    {
        c.updaterPortName = "KM52 MIDI 1";
        return c;
    }
    if (name == "regular-ping")
    {
        c.regularPortName = "Kp300 MIDI"; // a model only the ping search finds
        return c;
    }
    if (name == "regular-listed")
    {
        c.regularPortName = "Kp800 MIDI"; // a model the host's model list names
        c.switchesOnIdentify = true;
        return c;
    }
    return std::nullopt;
}

DriverSpec unfittingDriver (const ModuleConfig& config)
{
    auto driver = config.driver;
    driver.regions = { { 64, 64 } }; // 4 MiB, a size no preset has
    driver.flashType = "NOR32_OTHER";
    return driver;
}

} // namespace corvane
