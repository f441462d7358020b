#pragma once
// A port system that writes the wire trace of another one: every complete SysEx message
// that the host sends or receives on ports opened through it, in the format of the
// virtual bus's trace, so that the trace of a link over the operating system's ports
// can be laid beside the module's.
#include "link/MidiPorts.h"
#include "sim/WireTrace.h"

namespace corvane
{
class TracedMidiPorts final : public MidiPortSystem
{
public:
    explicit TracedMidiPorts (MidiPortSystem& inner) : ports (inner) {}

    // Replaces the file; false when it cannot be written.
    bool setTrace (const juce::File& file) { return trace.setFile (file); }

    juce::StringArray getInputNames() override { return ports.getInputNames(); }
    juce::StringArray getOutputNames() override { return ports.getOutputNames(); }
    std::unique_ptr<MidiInputPort> openInput (int index, MidiInputHandler& handler) override;
    std::unique_ptr<MidiOutputPort> openOutput (int index) override;

private:
    MidiPortSystem& ports;
    WireTrace trace;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TracedMidiPorts)
};

} // namespace corvane
