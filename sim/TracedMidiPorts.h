#pragma once
// A port system that writes the wire trace of another one, in the format of the virtual
// bus's trace, so that the trace of a link over the operating system's ports can be laid
// beside the module's.
#include "sim/WatchedMidiPorts.h"
#include "sim/WireTrace.h"

namespace corvane
{
class TracedMidiPorts final : public MidiPortSystem, private WireWatcher
{
public:
    explicit TracedMidiPorts (MidiPortSystem& inner) : watched (inner, *this) {}

    // Replaces the file; false when it cannot be written.
    bool setTrace (const juce::File& file) { return trace.setFile (file); }
    // False once some of the trace did not reach its file; `why` holds the reason.
    bool traceWritten (std::string& why) { return trace.allWritten (why); }

    juce::StringArray getInputNames() override { return watched.getInputNames(); }
    juce::StringArray getOutputNames() override { return watched.getOutputNames(); }
    std::unique_ptr<MidiInputPort> openInput (int index, MidiInputHandler& handler) override
    {
        return watched.openInput (index, handler);
    }
    std::unique_ptr<MidiOutputPort> openOutput (int index) override { return watched.openOutput (index); }
    PortIdentity inputIdentity (int index) override { return watched.inputIdentity (index); }
    PortIdentity outputIdentity (int index) override { return watched.outputIdentity (index); }
    PortUsers portHolders (PortDirection direction, int index) override { return watched.portHolders (direction, index); }

private:
    void hostSent (const uint8_t* data, size_t size) override { trace.hostSent (data, size); }
    void hostReceived (const uint8_t* data, size_t size) override { trace.hostReceived (data, size); }
    // The trace is buffered: what it holds reaches the file as a port closes, so it is
    // complete after a time-out too.
    void portClosed() override { trace.flush(); }

    WireTrace trace;
    WatchedMidiPorts watched;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TracedMidiPorts)
};

} // namespace corvane
