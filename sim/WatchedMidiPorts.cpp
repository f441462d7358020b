/*
 * Wraps the ports of another port system so that a watcher sees each SysEx message passing through
 * them. An incoming message goes from the inner port to the wrapper, then to the watcher, then to
 * the host's handler; an outgoing one reaches the watcher before the inner port. Watcher, handler
 * and port system are held by reference and must outlive the ports.
 */
#include "sim/WatchedMidiPorts.h"

namespace corvane
{
namespace
{
class WatchedInput final : public MidiInputPort, private MidiInputHandler
{
public:
    WatchedInput (WireWatcher& w, MidiInputHandler& h) : watcher (w), handler (h) {}
    // The inner port goes first, so no delivery reaches this half-destroyed object.
    ~WatchedInput() override
    {
        inner.reset();
        watcher.portClosed();
    }

    bool open (MidiPortSystem& ports, int index)
    {
        // The inner port needs this object as its handler, so opening is a separate step after
        // construction. The other methods dereference `inner` and need this to have returned true.
        inner = ports.openInput (index, *this);
        return inner != nullptr;
    }

    juce::String getName() const override { return inner->getName(); }
    void start() override { inner->start(); }
    void stop() override { inner->stop(); }

private:
    void handleIncomingSysEx (MidiInputPort*, const uint8_t* data, size_t size) override
    {
        watcher.hostReceived (data, size);
        // The host knows this port, not the one inside it.
        handler.handleIncomingSysEx (this, data, size);
    }

    WireWatcher& watcher;
    MidiInputHandler& handler;
    std::unique_ptr<MidiInputPort> inner;
};

class WatchedOutput final : public MidiOutputPort
{
public:
    WatchedOutput (WireWatcher& w, std::unique_ptr<MidiOutputPort> p) : watcher (w), inner (std::move (p)) {}
    ~WatchedOutput() override
    {
        // Closed before the watcher is told, so portClosed follows the inner port's own shutdown.
        inner.reset();
        watcher.portClosed();
    }

    juce::String getName() const override { return inner->getName(); }
    void sendSysEx (const uint8_t* data, size_t size) override
    {
        // Seen before it leaves, so that its reply can never come first.
        watcher.hostSent (data, size);
        inner->sendSysEx (data, size);
    }
    void stopBackgroundThread() override { inner->stopBackgroundThread(); }

private:
    WireWatcher& watcher;
    std::unique_ptr<MidiOutputPort> inner;
};
} // namespace

std::unique_ptr<MidiInputPort> WatchedMidiPorts::openInput (int index, MidiInputHandler& handler)
{
    auto port = std::make_unique<WatchedInput> (watching, handler);
    // On failure the wrapper is destroyed here, so its destructor still calls portClosed.
    if (! port->open (ports, index))
        return nullptr;
    return port;
}

std::unique_ptr<MidiOutputPort> WatchedMidiPorts::openOutput (int index)
{
    auto inner = ports.openOutput (index);
    // Checked before wrapping, because the wrapper uses `inner` without a null test.
    if (inner == nullptr)
        return nullptr;
    return std::make_unique<WatchedOutput> (watching, std::move (inner));
}

} // namespace corvane
