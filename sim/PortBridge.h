#pragma once
// Puts the devices of a virtual MIDI bus on ports that other programs see: for every
// port the bus lists, a port of this program's own under the same name, and every
// message passed on both ways. So the virtual module, unchanged, answers a host in
// another process over the operating system's MIDI ports.
//
// The bridge is the host on the bus: what another program sends to a published port
// is sent on the bus's matching output, what the module sends comes in on the bus's
// input and goes out on the matching published port. The bus's wire trace therefore
// shows the module's side of the link, in the order the module saw it.
#include "link/MidiPorts.h"
#include "sim/VirtualMidiBus.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

namespace corvane
{
// Makes ports of this program's own that other programs find by name.
class PortPublisher
{
public:
    virtual ~PortPublisher() = default;
    // A port that other programs send to; what arrives goes to `handler`, on the
    // system's MIDI thread, until the port is destroyed. nullptr when it cannot be made.
    virtual std::unique_ptr<MidiInputPort> publishInput (const juce::String& name, MidiInputHandler& handler) = 0;
    // A port that other programs receive from. nullptr when it cannot be made.
    virtual std::unique_ptr<MidiOutputPort> publishOutput (const juce::String& name) = 0;
};

class PortBridge
{
public:
    using Clock = std::chrono::steady_clock;

    enum class Sync
    {
        unchanged,   // the bus lists the ports that are published
        republished, // the bus's ports changed; the published ones follow them now
        failed       // a port could not be published; nothing is published
    };

    PortBridge (VirtualMidiBus& bus, PortPublisher& publisher);
    ~PortBridge();

    // Makes the published ports follow the bus's: the first call publishes them; when the
    // names the bus lists have changed since (the module restarted into its updater under
    // other names, or vanished), every published port is closed and the bus's current
    // ports are published anew, as a USB device re-enumerates. Call it often, from one
    // thread. On failure `error` names the port.
    Sync sync (juce::String& error);
    // Closes every published port and the bus ports behind them.
    void close();

    // The published names: inputs are what other programs send to, outputs what they
    // receive from (the bus's output and input names).
    juce::StringArray publishedInputNames() const { return toModuleNames; }
    juce::StringArray publishedOutputNames() const { return fromModuleNames; }

    // When another program last sent something (the bridge's construction at first).
    Clock::time_point lastMessageFromOutside() const;

private:
    struct ToModule;
    struct FromModule;

    VirtualMidiBus& bus;
    PortPublisher& publisher;
    bool published = false;
    juce::StringArray toModuleNames, fromModuleNames;
    std::vector<std::unique_ptr<ToModule>> toModule;
    std::vector<std::unique_ptr<FromModule>> fromModule;
    std::atomic<Clock::rep> lastOutside;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PortBridge)
};

} // namespace corvane
