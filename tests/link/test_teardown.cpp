// Covers: link/Communication.cpp, link/Discovery.cpp, link/FileOperations.cpp, link/PortSharing.cpp, sim/ModuleWire.cpp, platform/MessagePump.cpp
// Destroying the link while its inputs still deliver: an input thread may hand over
// one more message until its port is closed, and the link must still take it then.
#include "LinkFixture.h"

namespace corvane::test
{
namespace
{
// Ports of a fake system whose inputs deliver one more message while they are closed,
// as an input thread does that is busy with a message when its port is closed.
struct ClosingPorts : MidiPortSystem
{
    class Input : public MidiInputPort
    {
    public:
        Input (ClosingPorts& s, MidiInputHandler& h, juce::String n) : system (s), handler (h), name (std::move (n)) {}
        ~Input() override
        {
            deliver (modulewire::statusReply (0x00));
            ++system.deliveredWhileClosing;
            system.open.removeFirstMatchingValue (this);
        }
        void deliver (const Bytes& message) { handler.handleIncomingSysEx (this, message.data(), message.size()); }
        juce::String getName() const override { return name; }
        void start() override {}
        void stop() override {}

    private:
        ClosingPorts& system;
        MidiInputHandler& handler;
        juce::String name;
    };

    struct Output : MidiOutputPort
    {
        explicit Output (juce::String n) : name (std::move (n)) {}
        juce::String getName() const override { return name; }
        void sendSysEx (const uint8_t*, size_t) override {}
        juce::String name;
    };

    juce::StringArray getInputNames() override { return names; }
    juce::StringArray getOutputNames() override { return names; }
    std::unique_ptr<MidiInputPort> openInput (int index, MidiInputHandler& handler) override
    {
        auto port = std::make_unique<Input> (*this, handler, names[index]);
        open.add (port.get());
        return port;
    }
    std::unique_ptr<MidiOutputPort> openOutput (int index) override { return std::make_unique<Output> (names[index]); }

    // The module in its updater and a keyboard, which the ping search opens as well.
    juce::StringArray names { portnames::updaterPortName, "USB Keyboard" };
    juce::Array<Input*> open;
    int deliveredWhileClosing = 0;
};
} // namespace

TEST (Teardown, InputsThatDeliverWhileTheLinkClosesThemAreHarmless)
{
    struct Case
    {
        const char* what;
        void (*prepare) (communication&, ClosingPorts&);
        int inputsOpen;
    };
    const Case cases[] = {
        { "every input opened by the ping search", [] (communication& link, ClosingPorts&) { link.pingPorts(); }, 2 },
        { "the linked input, the module's reply in flight",
          [] (communication& link, ClosingPorts& ports) {
              link.scanPorts();
              ports.open[0]->deliver (modulewire::identifyReply (0, true));
              link.processIncoming();
              ASSERT_TRUE (link.isLinked());
              link.sendCommand05 (0); // its status comes as the port closes
          },
          1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ClosingPorts ports;
        RecordingPlatform platform;
        EventRecorder events;
        JobCount jobs;
        {
            communication link (&jobs, ports, platform);
            link.setListener (&events);
            link.useManualTimer (true);
            c.prepare (link, ports);
            ASSERT_EQ (ports.open.size(), c.inputsOpen);
            pumpMessages();
            events.events.clear();
        }
        EXPECT_EQ (ports.deliveredWhileClosing, c.inputsOpen);
        EXPECT_TRUE (ports.open.isEmpty());
        pumpMessages(); // nothing handed over during the close is handled afterwards
        EXPECT_TRUE (events.events.empty());
    }
}

} // namespace corvane::test
