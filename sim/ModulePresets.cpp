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

// The real pace of the two flash kinds here, from the datasheets of such parts: parallel
// NOR with 64 KiB sectors (8 KiB boot sectors) programmed word by word, and with 128 KiB
// sectors programmed through a 32-word write buffer. The wire's rates and the turnaround
// are each model's own, split from the update times its notices give (docs/module-timing.md).
TimingModel nor64 (double toModule, double toHost, double turnaroundMs)
{
    TimingModel t;
    t.latencyMs = turnaroundMs;
    t.hostToModuleBytesPerSecond = toModule;
    t.moduleToHostBytesPerSecond = toHost;
    t.sectorEraseMs = 700.0; // typical sector erase, whatever its size
    t.blockProgramMs = 18.0; // 2048 words at 9 us
    t.busyAfterMs = 250.0;   // the module says busy once an operation outlasts this
    return t;
}

TimingModel nor128 (double toModule, double toHost, double turnaroundMs)
{
    auto t = nor64 (toModule, toHost, turnaroundMs);
    t.sectorEraseMs = 500.0; // typical erase of a 128 KiB sector
    t.blockProgramMs = 15.0; // 64 write buffers of 32 words at 240 us
    return t;
}
} // namespace

bool TimingModel::isInstant() const
{
    return latencyMs == 0.0 && hostToModuleBytesPerSecond == 0.0 && moduleToHostBytesPerSecond == 0.0
        && sectorEraseMs == 0.0 && blockProgramMs == 0.0;
}

TimingModel TimingModel::scaled (double speedUp) const
{
    auto t = *this;
    t.latencyMs /= speedUp;
    t.hostToModuleBytesPerSecond *= speedUp;
    t.moduleToHostBytesPerSecond *= speedUp;
    t.sectorEraseMs /= speedUp;
    t.blockProgramMs /= speedUp;
    t.busyAfterMs /= speedUp;
    t.laterStatusMs /= speedUp;
    return t;
}

bool parseModulePace (const juce::String& text, ModulePace& pace, juce::String& error)
{
    const auto t = text.trim().toLowerCase();
    if (t == "instant" || t == "realistic")
    {
        pace = { t == "realistic", 1.0 };
        return true;
    }
    double speedUp = 0.0;
    if (! t.startsWith ("realistic:") || ! parsePlainDecimal (t.fromFirstOccurrenceOf (":", false, false), speedUp)
        || speedUp <= 0.0 || speedUp > 1.0e6)
    {
        error = "--module-timing takes instant, realistic or realistic:N (N times faster, N above 0), not \"" + text + "\"";
        return false;
    }
    pace = { true, speedUp };
    return true;
}

juce::String paceText (const ModulePace& pace)
{
    if (! pace.realistic)
        return "instant";
    if (pace.speedUp == 1.0)
        return "realistic";
    return "realistic:" + plainDecimalText (pace.speedUp);
}

uint64_t FlashChip::size() const
{
    uint64_t bytes = 0;
    for (const auto& region : regions)
        bytes += (uint64_t) region.first * 1024u * region.second;
    return bytes;
}

namespace
{
// Every preset in one place: what it is, the model it stands for with its demo image's
// size, its module's real pace (to the module, to the host in bytes per second, the
// turnaround in ms; docs/module-timing.md) and how it differs from qzt242.
struct PresetRow
{
    PresetInfo info;
    TimingModel realPace;
    void (*shape) (ModuleConfig&);
};

const std::vector<PresetRow>& presetRows()
{
    constexpr int64_t chipRouteImage = 0x100000; // past 0x60000: the chip route
    static const std::vector<PresetRow> rows {
        { { "qzt242", "Kp800", chipRouteImage, "a QZT242 chip with 16 MiB of flash (the default)" },
          nor64 (13800.0, 17250.0, 5.0), [] (ModuleConfig&) {} },
        { { "qzt242-kp3800", "Kp3400", chipRouteImage, "as qzt242, with the Kp3800 flash type" },
          nor64 (8850.0, 11060.0, 5.0), [] (ModuleConfig& c) { c.driver.flashType = "NOR128_Kp3800"; } },
        { { "qzt205", "Kp500", chipRouteImage, "a QZT205 chip" },
          nor64 (103300.0, 129100.0, 2.0), [] (ModuleConfig& c) { c.driver.chipName = "QZT205"; } },
        { { "s29gl", "Kp4000", 0x4000000, "split flash, two chips of 32 MiB written in two passes" },
          nor128 (8510.0, 10640.0, 5.0),
          [] (ModuleConfig& c)
          {
              // Two chips of 32 MiB: one from bank 0, one from bank 0x400 (byte 0x8000000).
              const FlashRegions uniform { { 128, 256 } };
              c.chips = { { 0, uniform }, { 0x8000000, uniform } };
              c.driver.regions = uniform;
              c.driver.flashType = "S29GL256x2_R";
          } },
        { { "full-size", "Kp700", 0xC000000, "192 MiB of flash, for an image of that size" },
          nor128 (17730.0, 22160.0, 5.0),
          [] (ModuleConfig& c)
          {
              const FlashRegions uniform { { 128, 0x600 } }; // 192 MiB
              c.chips = { { 0, uniform } };
              c.driver.regions = uniform;
              c.driver.flashType = "NOR192_U";
          } },
        { { "plain-blocks", "Kp800", chipRouteImage, "as qzt242, its read blocks without checksums" },
          nor64 (13800.0, 17250.0, 5.0), [] (ModuleConfig& c) { c.checksumMode = false; } },
        { { "km52", "Zenit 70", chipRouteImage, "as qzt242, with the KM52 family's port names" },
          nor64 (34700.0, 43400.0, 5.0), [] (ModuleConfig& c) { c.updaterPortName = portnames::km52UpdaterPortName; } },
        { { "regular-ping", "Kp300", chipRouteImage, "in its regular firmware, under a name only a ping finds" },
          nor64 (103300.0, 129100.0, 2.0),
          [] (ModuleConfig& c) { c.regularPortName = portnames::regularPortName ("Kp300"); } }, // a model only the ping search finds
        { { "regular-listed", "Kp800", chipRouteImage, "in its regular firmware, under a model's name" },
          nor64 (13800.0, 17250.0, 5.0),
          [] (ModuleConfig& c)
          {
              c.regularPortName = portnames::regularPortName ("Kp800"); // a model the host's model list names
              c.switchesOnIdentify = true;
          } },
    };
    return rows;
}

const PresetRow* presetRow (const juce::String& name)
{
    for (const auto& row : presetRows())
        if (name == row.info.name)
            return &row;
    return nullptr;
}
} // namespace

juce::StringArray presetNames()
{
    juce::StringArray names;
    for (const auto& row : presetRows())
        names.add (row.info.name);
    return names;
}

const PresetInfo* presetInfo (const juce::String& name)
{
    const auto* row = presetRow (name);
    return row != nullptr ? &row->info : nullptr;
}

TimingModel realisticTiming (const juce::String& preset)
{
    const auto* row = presetRow (preset);
    return row != nullptr ? row->realPace : TimingModel {};
}

std::optional<ModuleConfig> modulePreset (const juce::String& name, const ModulePace& pace)
{
    auto config = modulePreset (name);
    if (config && pace.realistic)
        config->timing = realisticTiming (name).scaled (pace.speedUp);
    return config;
}

std::optional<ModuleConfig> modulePreset (const juce::String& name)
{
    const auto* row = presetRow (name);
    if (row == nullptr)
        return std::nullopt;
    auto c = qzt242();
    c.preset = name;
    row->shape (c);
    return c;
}

DriverSpec unfittingDriver (const ModuleConfig& config)
{
    auto driver = config.driver;
    driver.regions = { { 64, 64 } }; // 4 MiB, a size no preset has
    driver.flashType = "NOR32_OTHER";
    return driver;
}

} // namespace corvane
