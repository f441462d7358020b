#pragma once
// The operating system's MIDI ports, reached through JUCE's MIDI classes.
// This is the product's port system; sim/VirtualMidiBus is the other one.
#include "link/MidiPorts.h"

namespace corvane
{
class JuceMidiPorts final : public MidiPortSystem
{
public:
    JuceMidiPorts() = default;

    juce::StringArray getInputNames() override;
    juce::StringArray getOutputNames() override;
    std::unique_ptr<MidiInputPort> openInput (int index, MidiInputHandler& handler) override;
    std::unique_ptr<MidiOutputPort> openOutput (int index) override;
    PortUsers portHolders (PortDirection direction, int index) override;
    // ALSA's word on the port's client: its card (and USB port) or its program.
    PortIdentity inputIdentity (int index) override;
    PortIdentity outputIdentity (int index) override;

    // Ports of this program's own that other programs find in their lists under `name`:
    // an input they send to and an output they receive from (ALSA and CoreMIDI have
    // them; elsewhere, or without a MIDI system, these return nullptr).
    static std::unique_ptr<MidiInputPort> createNewInput (const juce::String& name, MidiInputHandler& handler);
    static std::unique_ptr<MidiOutputPort> createNewOutput (const juce::String& name);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JuceMidiPorts)
};

} // namespace corvane
