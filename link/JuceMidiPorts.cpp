/*
 * Opens JUCE MIDI devices by their place in the system's list and wraps them as the link's input
 * and output ports. Incoming bytes go from JUCE's callback through an adapter, which hands whole
 * SysEx messages to the handler together with the port they came from; outgoing bytes pass the
 * same framing test before they reach the device. A call that takes an index fetches the device
 * list anew, so the index counts in the list of that moment, and one out of range yields null or
 * an empty result. Holders and identities are looked up by JUCE's device identifier, not by name.
 */
#include "link/JuceMidiPorts.h"
#include "platform/PortIdentity.h"
#include <juce_audio_devices/juce_audio_devices.h>
#include <limits>

namespace corvane
{
namespace
{
juce::StringArray namesOf (const juce::Array<juce::MidiDeviceInfo>& devices)
{
    juce::StringArray names;
    for (const auto& device : devices)
        names.add (device.name);
    return names;
}

bool isCompleteSysEx (const uint8_t* data, size_t size)
{
    // The size test stands before data[size - 1], whose index would wrap at size 0. The upper
    // bound keeps the cast to int in sendSysEx from overflowing. F0 F7 with nothing between
    // passes.
    return data != nullptr && size >= 2 && size <= (size_t) std::numeric_limits<int>::max()
           && data[0] == 0xF0 && data[size - 1] == 0xF7;
}

// Forwards complete SysEx messages from JUCE's input thread to the seam's handler.
// Partial SysEx deliveries and channel messages are not the module's protocol.
class InputCallbackAdapter final : public juce::MidiInputCallback
{
public:
    explicit InputCallbackAdapter (MidiInputHandler& h) : handler (h) {}

    void setPort (MidiInputPort* p) { port = p; }

    void handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message) override
    {
        if (! message.isSysEx())
            return;
        // These bytes belong to JUCE's message, so a handler that needs them after it returns has
        // to copy them.
        const auto* raw = message.getRawData();
        const auto size = (size_t) message.getRawDataSize();
        if (isCompleteSysEx (raw, size))
            handler.handleIncomingSysEx (port, raw, size);
    }

private:
    // Held by reference: the handler must outlive the ports opened with it.
    MidiInputHandler& handler;
    MidiInputPort* port = nullptr;
};

class JuceInputPort final : public MidiInputPort
{
public:
    // The port's own address travels with each message as its source. takeFromScanInputs compares
    // that pointer with its slots to find the port a reply came in on, so it has to be this object
    // and not the JUCE device.
    explicit JuceInputPort (MidiInputHandler& handler) : adapter (handler) { adapter.setPort (this); }

    ~JuceInputPort() override
    {
        // The device goes first: its destructor ends the callbacks into the adapter.
        if (device != nullptr)
            device->stop();
        device.reset();
    }

    // Opens the device without starting it; messages arrive after start(). When this returns
    // false, device is null and getName, start and stop would dereference it, so the caller must
    // drop the port, as openInput does.
    bool open (const juce::String& identifier)
    {
        device = juce::MidiInput::openDevice (identifier, &adapter);
        deviceIdentifier = identifier;
        return device != nullptr;
    }

    bool create ([[maybe_unused]] const juce::String& name)
    {
       #if JUCE_WINDOWS
        return false; // Windows has no ports of a program's own making
       #else
        device = juce::MidiInput::createNewDevice (name, &adapter);
        return device != nullptr;
       #endif
    }

    juce::String getName() const override { return device->getName(); }
    void start() override { device->start(); }
    void stop() override { device->stop(); }
    PortUsers otherUsers() const override { return sequencerPortUsers (deviceIdentifier, PortDirection::input); }

private:
    // Declared before device and so destroyed after it, because the device keeps a pointer to this
    // adapter.
    InputCallbackAdapter adapter;
    std::unique_ptr<juce::MidiInput> device;
    juce::String deviceIdentifier; // of the system's port it opened; empty for a port of its own
};

class JuceOutputPort final : public MidiOutputPort
{
public:
    // Takes ownership of a device that must not be null: the methods use it unchecked, and both
    // places that build this port test for null first.
    JuceOutputPort (std::unique_ptr<juce::MidiOutput> d, const juce::String& identifier)
        : device (std::move (d)), deviceIdentifier (identifier)
    {
    }

    juce::String getName() const override { return device->getName(); }

    void sendSysEx (const uint8_t* data, size_t size) override
    {
        if (! isCompleteSysEx (data, size))
            return; // never hand the driver a truncated or unframed message
        device->sendMessageNow (juce::MidiMessage (data, (int) size));
    }

    void stopBackgroundThread() override { device->stopBackgroundThread(); }
    PortUsers otherUsers() const override { return sequencerPortUsers (deviceIdentifier, PortDirection::output); }

private:
    std::unique_ptr<juce::MidiOutput> device;
    juce::String deviceIdentifier; // of the system's port it opened; empty for a port of its own
};

} // namespace

// A name's position here is the index openInput takes. The two calls list the devices separately,
// so the match holds while no device comes or goes between them.
juce::StringArray JuceMidiPorts::getInputNames() { return namesOf (juce::MidiInput::getAvailableDevices()); }
juce::StringArray JuceMidiPorts::getOutputNames() { return namesOf (juce::MidiOutput::getAvailableDevices()); }

// Null stands for a bad index as well as for a device the system would not open; openScanArrays
// leaves such a slot empty and goes on.
std::unique_ptr<MidiInputPort> JuceMidiPorts::openInput (int index, MidiInputHandler& handler)
{
    const auto devices = juce::MidiInput::getAvailableDevices();
    if (! juce::isPositiveAndBelow (index, devices.size()))
        return nullptr;
    auto port = std::make_unique<JuceInputPort> (handler);
    if (! port->open (devices[index].identifier))
        return nullptr;
    return port;
}

std::unique_ptr<MidiOutputPort> JuceMidiPorts::openOutput (int index)
{
    const auto devices = juce::MidiOutput::getAvailableDevices();
    if (! juce::isPositiveAndBelow (index, devices.size()))
        return nullptr;
    auto device = juce::MidiOutput::openDevice (devices[index].identifier);
    if (device == nullptr)
        return nullptr;
    return std::make_unique<JuceOutputPort> (std::move (device), devices[index].identifier);
}

// Asks about a port by index without opening it, unlike otherUsers, which asks for a port already
// open.
PortUsers JuceMidiPorts::portHolders (PortDirection direction, int index)
{
    const auto devices = direction == PortDirection::input ? juce::MidiInput::getAvailableDevices()
                                                           : juce::MidiOutput::getAvailableDevices();
    if (! juce::isPositiveAndBelow (index, devices.size()))
        return {};
    // JUCE opens a port that another program holds, and the sequencer then refuses it
    // the connection without a word: the port's own subscribers say it.
    auto users = sequencerPortUsers (devices[index].identifier, direction);
    // If nobody holds the port, the result is a default PortUsers, the same as for a bad index.
    return users.held ? users : PortUsers {};
}

namespace
{
PortIdentity identityOf ([[maybe_unused]] const juce::Array<juce::MidiDeviceInfo>& devices, [[maybe_unused]] int index)
{
   #if JUCE_LINUX
    // JUCE names an ALSA port "client-port".
    if (! juce::isPositiveAndBelow (index, devices.size()))
        return {};
    const auto& identifier = devices[index].identifier;
    // With the dash removed, the rest must be digits: "24-0" passes and gives client 24, port 0,
    // while "hw-1" gives an empty identity rather than a lookup with numbers parsed from other
    // text.
    if (! identifier.containsChar ('-') || ! identifier.removeCharacters ("-").containsOnly ("0123456789"))
        return {};
    return alsaSequencerPortIdentity (identifier.upToFirstOccurrenceOf ("-", false, false).getIntValue(),
                                      identifier.fromFirstOccurrenceOf ("-", false, false).getIntValue());
   #else
    return {};
   #endif
}
} // namespace

PortIdentity JuceMidiPorts::inputIdentity (int index) { return identityOf (juce::MidiInput::getAvailableDevices(), index); }
PortIdentity JuceMidiPorts::outputIdentity (int index) { return identityOf (juce::MidiOutput::getAvailableDevices(), index); }

std::unique_ptr<MidiInputPort> JuceMidiPorts::createNewInput (const juce::String& name, MidiInputHandler& handler)
{
    auto port = std::make_unique<JuceInputPort> (handler);
    if (! port->create (name))
        return nullptr;
    return port;
}

std::unique_ptr<MidiOutputPort> JuceMidiPorts::createNewOutput ([[maybe_unused]] const juce::String& name)
{
   #if JUCE_WINDOWS
    return nullptr; // Windows has no ports of a program's own making
   #else
    auto device = juce::MidiOutput::createNewDevice (name);
    if (device == nullptr)
        return nullptr;
    return std::make_unique<JuceOutputPort> (std::move (device), juce::String());
   #endif
}

} // namespace corvane
