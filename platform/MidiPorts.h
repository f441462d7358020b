#pragma once
// The MIDI port seam: the one place the link reaches MIDI ports through.
// Three implementations: link/JuceMidiPorts (the operating system's ports on Linux),
// platform/WinmmMidiPorts (on Windows, made for long SysEx both ways) and
// sim/VirtualMidiBus (the virtual module's ports).
#include "platform/PortUsers.h"

#include <juce_core/juce_core.h>
#include <cstdint>
#include <memory>

namespace corvane
{
class MidiInputPort;

// Receives complete SysEx messages (F0 ... F7 included). Called on the port
// system's own input thread, never on the message thread.
class MidiInputHandler
{
public:
    virtual ~MidiInputHandler() = default;
    virtual void handleIncomingSysEx (MidiInputPort* source, const uint8_t* data, size_t size) = 0;
};

class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;
    virtual juce::String getName() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    // The other programs connected to this port (none where the system cannot tell).
    virtual PortUsers otherUsers() const { return {}; }
};

class MidiOutputPort
{
public:
    virtual ~MidiOutputPort() = default;
    virtual juce::String getName() const = 0;
    // Sends one complete SysEx message (F0 ... F7 included) at once.
    virtual void sendSysEx (const uint8_t* data, size_t size) = 0;
    // Waits for any background sending to end before the port is closed.
    virtual void stopBackgroundThread() {}
    // The other programs connected to this port (none where the system cannot tell).
    virtual PortUsers otherUsers() const { return {}; }
};

// What the operating system says of the device behind a port beyond the port's name,
// so that two modules of one model (and one port name) can be told apart. Linux: the
// ALSA card and, for a USB device, its USB port path, or the sequencer client of a
// program's own ports; Windows: the device interface path winmm gives; the virtual bus:
// its device. See PortIdentity*.cpp.
struct PortIdentity
{
    // Short, the same for a device's input and output, and where the system allows it
    // the same after the device restarts under other port names ("usb:1-2"); empty when
    // the system says nothing beyond the name.
    juce::String key;
    juce::String description; // all the system says, for a person and the log
    bool known() const { return key.isNotEmpty(); }
};

class MidiPortSystem
{
public:
    virtual ~MidiPortSystem() = default;
    // Device names in the system's device order; an index into these lists is a port index.
    virtual juce::StringArray getInputNames() = 0;
    virtual juce::StringArray getOutputNames() = 0;
    // nullptr when the port cannot be opened. The handler must outlive the port.
    virtual std::unique_ptr<MidiInputPort> openInput (int index, MidiInputHandler& handler) = 0;
    virtual std::unique_ptr<MidiOutputPort> openOutput (int index) = 0;
    // Whether another program holds the port for itself (PortUsers::held), so that an
    // open of it fails or carries nothing; with their names where the system knows them.
    virtual PortUsers portHolders (PortDirection, int /*index*/) { return {}; }
    // The device behind the port of that index in the current lists; nothing by default.
    virtual PortIdentity inputIdentity (int /*index*/) { return {}; }
    virtual PortIdentity outputIdentity (int /*index*/) { return {}; }
};

} // namespace corvane
