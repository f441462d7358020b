#pragma once
// What a virtual module is: its port names and mode, its flash, the driver that fits
// it, how it sends read data, its timing and its faults. Presets give the named
// modules that the demo, the tests and the benchmarks use.
#include "link/PortNames.h"
#include "sim/DemoFiles.h"
#include "sim/ModuleFaults.h"
#include <juce_core/juce_core.h>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace corvane
{
using FlashRegions = std::vector<std::pair<uint16_t, uint16_t>>; // (sector size in KiB, sector count)

// One flash chip: its sectors follow each other from `base` (a byte address).
struct FlashChip
{
    uint32_t base = 0;
    FlashRegions regions;

    uint64_t size() const;
};

// How long things take on the wire and in the module. Zero everywhere is instant;
// it only applies when the bus delivers on its own thread.
struct TimingModel
{
    double latencyMs = 0.0;                  // the module's turnaround, per message it answers
    double hostToModuleBytesPerSecond = 0.0; // on the wire; 0 = unlimited
    double moduleToHostBytesPerSecond = 0.0;
    double sectorEraseMs = 0.0;              // per sector erased
    double blockProgramMs = 0.0;             // per 4096-byte block programmed
    double busyAfterMs = 0.0;                // work longer than this is announced by a busy status; 0 = never
    double laterStatusMs = 200.0;            // status-02 fault: how much later the real status comes

    bool isInstant() const;
    // The same proportions, `speedUp` times faster.
    TimingModel scaled (double speedUp) const;
};

// The pace a session's module keeps: instant (replies as fast as the bus delivers), or
// the real pace of the preset's module, possibly sped up.
struct ModulePace
{
    bool realistic = false;
    double speedUp = 1.0;
};
// Reads "instant", "realistic" or "realistic:N" (N above 0, a plain decimal). False with
// the reason for anything else.
bool parseModulePace (const juce::String& text, ModulePace& pace, juce::String& error);
juce::String paceText (const ModulePace&);

struct ModuleConfig
{
    juce::String preset;

    // Port names, the same for the module's input and output. A module in regular
    // firmware shows `regularPortName`; on the switch command it restarts into its
    // updater and shows `updaterPortName`.
    juce::String updaterPortName = portnames::updaterPortName;
    juce::String regularPortName;           // empty: the module starts in its updater
    bool switchesOnIdentify = false;        // a listed model in regular firmware

    bool checksumMode = true;               // identify reply with cc = 01, blocks read with trailer
    int packetDataBytes = 0;                // data bytes per read packet; 0 = a whole block in one
    bool packetAcknowledge = false;         // ff = 00: wait for the host's acknowledge per packet

    std::vector<FlashChip> chips;
    DriverSpec driver;                      // the flash driver that fits this module
    TimingModel timing;
    std::vector<ModuleFault> faults;

    bool startsInRegularFirmware() const { return regularPortName.isNotEmpty(); }
};

// A named virtual module as the demo and the help know it.
struct PresetInfo
{
    const char* name;
    const char* model;     // the model it stands for: its demo image is named for it
    int64_t demoImageSize; // bytes
    const char* text;      // what it is, for the help
};

juce::StringArray presetNames();
// The preset's row, or nullptr for an unknown name.
const PresetInfo* presetInfo (const juce::String& name);
// The named preset, or nothing for an unknown name. Its timing is instant, unless a
// pace says otherwise.
std::optional<ModuleConfig> modulePreset (const juce::String& name);
std::optional<ModuleConfig> modulePreset (const juce::String& name, const ModulePace& pace);
// The real pace of the preset's module (see docs/module-timing.md); instant for an unknown name.
TimingModel realisticTiming (const juce::String& preset);

// A well-formed flash driver that the module refuses: the fitting driver with a
// sector list and flash type of some other flash.
DriverSpec unfittingDriver (const ModuleConfig& config);

} // namespace corvane
