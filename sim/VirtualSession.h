#pragma once
// A virtual module on its own virtual MIDI bus, set up from a preset name, fault texts
// and an optional wire trace, as the front ends offer it for trying without a module.
#include "sim/VirtualMidiBus.h"
#include "sim/VirtualModule.h"

#include <memory>

namespace corvane
{
struct VirtualSession
{
    std::unique_ptr<VirtualMidiBus> bus;
    std::unique_ptr<VirtualModule> module;

    // The bus delivers on its own thread, as a real port does. False with the reason
    // in `error` for an unknown preset, a malformed fault or a trace file that cannot
    // be written.
    bool open (const juce::String& preset, const juce::StringArray& faults, const juce::File& trace, juce::String& error);
    // The module first, then its bus.
    void close();

    // Writes the module's flash up to the end of the highest sector ever programmed.
    bool writeFlash (const juce::File& file, juce::String& error) const;
};

} // namespace corvane
