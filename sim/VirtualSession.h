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
    bool open (const juce::String& preset, const juce::StringArray& faults, const juce::File& trace, juce::String& error,
               const ModulePace& pace = {});
    // The module first, then its bus.
    void close();

    // Sets the module's flash from a file as writeFlash writes it: byte i of the file is
    // flash byte i. False with the reason, the flash unchanged, for a file that cannot be
    // read, that reaches past the module's flash or that holds data (other than FF) where
    // the module has no flash, such as between the two chips of split flash.
    bool loadFlash (const juce::File& file, juce::String& error);

    // Writes the module's whole flash, byte i of the file being flash byte i, up to the
    // end of its last chip: erased bytes as FF, the factory contents included.
    bool writeFlash (const juce::File& file, juce::String& error) const;

};

} // namespace corvane
