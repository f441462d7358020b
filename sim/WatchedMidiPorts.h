#pragma once
// A port system that shows another one's traffic to a watcher: every complete SysEx
// message that the host sends or receives on ports opened through it. The wire trace of
// a link over the operating system's ports and the benchmarks' timings watch this way.
#include "link/MidiPorts.h"

namespace corvane
{
class WireWatcher
{
public:
    virtual ~WireWatcher() = default;
    // Called just before the message leaves, on the thread that sends it.
    virtual void hostSent (const uint8_t* data, size_t size) = 0;
    // Called on the port system's input thread, before the host's handler.
    virtual void hostReceived (const uint8_t* data, size_t size) = 0;
    // A port opened through the watched system has closed.
    virtual void portClosed() {}
};

class WatchedMidiPorts final : public MidiPortSystem
{
public:
    WatchedMidiPorts (MidiPortSystem& inner, WireWatcher& watcher) : ports (inner), watching (watcher) {}

    juce::StringArray getInputNames() override { return ports.getInputNames(); }
    juce::StringArray getOutputNames() override { return ports.getOutputNames(); }
    std::unique_ptr<MidiInputPort> openInput (int index, MidiInputHandler& handler) override;
    std::unique_ptr<MidiOutputPort> openOutput (int index) override;
    PortIdentity inputIdentity (int index) override { return ports.inputIdentity (index); }
    PortIdentity outputIdentity (int index) override { return ports.outputIdentity (index); }
    PortUsers portHolders (PortDirection direction, int index) override { return ports.portHolders (direction, index); }

private:
    MidiPortSystem& ports;
    WireWatcher& watching;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WatchedMidiPorts)
};

} // namespace corvane
