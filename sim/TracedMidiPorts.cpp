#include "sim/TracedMidiPorts.h"

namespace corvane
{
namespace
{
class TracedInput final : public MidiInputPort, private MidiInputHandler
{
public:
    TracedInput (WireTrace& t, MidiInputHandler& h) : trace (t), handler (h) {}
    // The inner port goes first, so no delivery reaches this half-destroyed object;
    // then the trace so far goes to its file.
    ~TracedInput() override
    {
        inner.reset();
        trace.flush();
    }

    bool open (MidiPortSystem& ports, int index)
    {
        inner = ports.openInput (index, *this);
        return inner != nullptr;
    }

    juce::String getName() const override { return inner->getName(); }
    void start() override { inner->start(); }
    void stop() override { inner->stop(); }

private:
    void handleIncomingSysEx (MidiInputPort*, const uint8_t* data, size_t size) override
    {
        trace.hostReceived (data, size);
        // The host knows this port, not the one inside it.
        handler.handleIncomingSysEx (this, data, size);
    }

    WireTrace& trace;
    MidiInputHandler& handler;
    std::unique_ptr<MidiInputPort> inner;
};

class TracedOutput final : public MidiOutputPort
{
public:
    TracedOutput (WireTrace& t, std::unique_ptr<MidiOutputPort> p) : trace (t), inner (std::move (p)) {}
    ~TracedOutput() override
    {
        inner.reset();
        trace.flush();
    }

    juce::String getName() const override { return inner->getName(); }
    void sendSysEx (const uint8_t* data, size_t size) override
    {
        // Traced before it leaves, so that its reply can never come first in the trace.
        trace.hostSent (data, size);
        inner->sendSysEx (data, size);
    }
    void stopBackgroundThread() override { inner->stopBackgroundThread(); }

private:
    WireTrace& trace;
    std::unique_ptr<MidiOutputPort> inner;
};
} // namespace

std::unique_ptr<MidiInputPort> TracedMidiPorts::openInput (int index, MidiInputHandler& handler)
{
    auto port = std::make_unique<TracedInput> (trace, handler);
    if (! port->open (ports, index))
        return nullptr;
    return port;
}

std::unique_ptr<MidiOutputPort> TracedMidiPorts::openOutput (int index)
{
    auto inner = ports.openOutput (index);
    if (inner == nullptr)
        return nullptr;
    return std::make_unique<TracedOutput> (trace, std::move (inner));
}

} // namespace corvane
