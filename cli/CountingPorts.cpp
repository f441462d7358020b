#include "cli/CountingPorts.h"

namespace corvane::cli
{
namespace
{
// Stands between the system's port and the link: counts each message and hands it on
// as coming from this port, the one the link holds.
class CountingInput final : public MidiInputPort, private MidiInputHandler
{
public:
    CountingInput (MidiInputHandler& target, std::atomic<uint64_t>& counter) : handler (target), count (counter) {}
    ~CountingInput() override { port.reset(); } // no delivery after this point

    bool open (MidiPortSystem& system, int index)
    {
        port = system.openInput (index, *this);
        return port != nullptr;
    }

    juce::String getName() const override { return port->getName(); }
    void start() override { port->start(); }
    void stop() override { port->stop(); }

private:
    void handleIncomingSysEx (MidiInputPort*, const uint8_t* data, size_t size) override
    {
        ++count;
        handler.handleIncomingSysEx (this, data, size);
    }

    MidiInputHandler& handler;
    std::atomic<uint64_t>& count;
    std::unique_ptr<MidiInputPort> port;
};
} // namespace

CountingPorts::CountingPorts (MidiPortSystem& inner) : system (inner) {}

std::unique_ptr<MidiInputPort> CountingPorts::openInput (int index, MidiInputHandler& handler)
{
    auto input = std::make_unique<CountingInput> (handler, count);
    if (! input->open (system, index))
        return nullptr;
    return input;
}

} // namespace corvane::cli
