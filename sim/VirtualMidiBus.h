#pragma once
// A MIDI port system without an operating system: virtual devices (such as the
// virtual module) attach to it with named ports, and the host opens those ports
// through the ordinary MidiPortSystem seam.
//
// Directions are named from the host's side: a device's "host inputs" carry what
// the device sends to the host, its "host outputs" carry what the host sends to it.
//
// Two delivery modes:
//  - threaded: a thread of the bus delivers every message, in both directions, as an
//    operating system's MIDI thread does; every handler is called on that thread.
//  - manual: nothing moves until deliverPending() is called; it then delivers all that
//    is queued, replies generated meanwhile included, on the caller's thread.
//
// A port that was stopped, closed or whose device vanished is never called again once
// stop()/its destructor/unplug() has returned, whichever thread delivers.
#include "link/MidiPorts.h"
#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

namespace corvane
{
// The device's side of a virtual MIDI connection.
class VirtualMidiDevice
{
public:
    virtual ~VirtualMidiDevice() = default;
    // One complete SysEx message that the host sent on the device's host output `port`
    // (an index into the hostOutputNames the device attached with).
    virtual void receiveFromHost (int port, const uint8_t* data, size_t size) = 0;
    // The same with the moment the host sent it. The bus's thread hands it over a little
    // later (it has to wake up first); a device that keeps a wire's pace counts from the
    // sending, as a wire starts carrying a message when the host writes it.
    virtual void receiveFromHostSentAt (int port, const uint8_t* data, size_t size, std::chrono::steady_clock::time_point)
    {
        receiveFromHost (port, data, size);
    }
    // Called on the delivering thread when the bus has delivered everything queued:
    // while the host works on a reply, the device may prepare its next answer.
    virtual void idle() {}
};

class VirtualMidiBus final : public MidiPortSystem
{
public:
    enum class Delivery
    {
        manual,
        threaded
    };
    using DeviceId = int;

    explicit VirtualMidiBus (Delivery delivery = Delivery::manual);
    // Devices must be detached (or destroyed, which detaches them) before the bus goes.
    ~VirtualMidiBus() override;

    bool isThreaded() const;

    // Plugs a device in; its ports appear at the end of the host's lists.
    DeviceId attachDevice (VirtualMidiDevice& device, const juce::StringArray& hostInputNames,
                           const juce::StringArray& hostOutputNames);
    // The device restarts under new port names: its old ports vanish (open host ports
    // on them go dead) and the new ones appear at the end of the lists. Also plugs an
    // unplugged device in again.
    void reEnumerate (DeviceId, const juce::StringArray& hostInputNames, const juce::StringArray& hostOutputNames);
    // The device's ports vanish; messages queued to or from them are lost.
    void unplug (DeviceId);
    bool isPlugged (DeviceId) const;
    // Unplugs and forgets the device; once this returns the device is never called again.
    void detachDevice (DeviceId);

    // The device sends one complete SysEx message on its host input `port`. In threaded
    // mode it is delivered no earlier than delayMs from now; manual mode ignores delays.
    void sendToHost (DeviceId, const uint8_t* data, size_t size, int port = 0, double delayMs = 0.0);
    // The same with the time of delivery given outright, so that messages timed by one
    // clock reading keep their order.
    void sendToHostAt (DeviceId, const uint8_t* data, size_t size, int port, std::chrono::steady_clock::time_point due);

    // Another program, named `program`, connects to the first listed port of that name
    // (in the host's lists of `direction`); `exclusive`: it holds the port for itself,
    // and the host can no longer open it. The connection goes when the port vanishes.
    // False when no such port is listed.
    bool connectOtherProgram (PortDirection direction, const juce::String& portName, const juce::String& program,
                              bool exclusive = false);
    // The program leaves every port it was connected to.
    void disconnectOtherProgram (const juce::String& program);

    // Manual mode: delivers everything queued, including what is queued while delivering,
    // and returns the number of messages taken from the queue. Returns 0 in threaded mode.
    int deliverPending();
    // Threaded mode: waits until nothing is queued or being delivered (or the time passed).
    bool waitUntilIdle (int timeoutMs);
    // Messages waiting in the queue (both directions).
    int pendingCount() const;

    // The wire trace: one line per complete message in the order the host sends and
    // receives them, "> " host to module, "< " module to host, bytes as upper-case hex.
    // A file is replaced; a stream must outlive the bus or the next setTrace/clearTrace.
    bool setTrace (const juce::File& file);
    void setTrace (std::ostream& stream);
    void clearTrace();
    // False once some of the trace did not reach its file; `why` holds the reason.
    bool traceWritten (std::string& why);
    // Writes "# text" into the trace (when one is set).
    void traceComment (const juce::String& text);

    // MidiPortSystem
    juce::StringArray getInputNames() override;
    juce::StringArray getOutputNames() override;
    std::unique_ptr<MidiInputPort> openInput (int index, MidiInputHandler& handler) override;
    std::unique_ptr<MidiOutputPort> openOutput (int index) override;
    PortUsers portHolders (PortDirection direction, int index) override;
    // Each device is one module: "virtual:N" by its DeviceId, kept across reEnumerate.
    PortIdentity inputIdentity (int index) override;
    PortIdentity outputIdentity (int index) override;

    struct Core; // shared with the ports, so a port outliving the bus stays harmless

private:
    std::shared_ptr<Core> core;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VirtualMidiBus)
};

} // namespace corvane
