// Covers: link/PortNames.h, link/SysEx.cpp, sim/ModulePresets.cpp, sim/ModuleWire.cpp, sim/PortBridge.cpp, sim/TracedMidiPorts.h, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, sim/WatchedMidiPorts.cpp, sim/WireTrace.cpp
// The virtual module on ports that other programs see: the bridge publishes the bus's
// ports, passes messages both ways, follows the module's re-enumeration, and the traced
// port system writes the host's side of the same link.
#include "link/PortNames.h"
#include "link/SysEx.h"
#include "sim/PortBridge.h"
#include "sim/TracedMidiPorts.h"
#include "sim/VirtualModule.h"
#include "support/Presets.h"
#include "support/VirtualRig.h"

#include <gtest/gtest.h>
#include <atomic>
#include <mutex>
#include <sstream>
#include <thread>

namespace corvane
{
namespace
{
using Bytes = std::vector<uint8_t>;

// Runs a codec builder that needs nothing but the frame, such as buildPing or buildSwitch. Exactly
// f.size bytes are copied out, so the result outlives the local frame.
Bytes frameBytes (void (*build) (sysex::Frame&))
{
    sysex::Frame f;
    build (f);
    return Bytes (f.data(), f.data() + f.size);
}

// The index travels in the byte before F7 and comes back in the reply: index 3 gives F0 00 20 54
// 7D 08 03 F7.
Bytes identifyQuery (int index)
{
    sysex::Frame f;
    sysex::buildIdentifyQuery (f, index);
    return Bytes (f.data(), f.data() + f.size);
}

// The ports of a pretend operating system. Like JUCE's, a published input's destructor
// waits for a delivery in progress, and none starts after it.
class FakeSystem final : public PortPublisher
{
public:
    // Shared by the registry's list and the Input or Output made for it, so a sender that has
    // already looked a port up can still lock it after the bridge destroyed its end.
    struct Port
    {
        juce::String name;
        bool isInput = false;
        // handler and self are filled in after the port is in the list. sendTo reads them only
        // once started is true, and start() cannot be called before publishInput has returned the
        // object.
        MidiInputHandler* handler = nullptr;
        MidiInputPort* self = nullptr;
        // Read by the sending thread's lookup while the bridge closes ports on its own.
        std::atomic<bool> open { true };
        std::atomic<bool> started { false };
        // Guarded by lock: the bridge may send on the bus's thread while the test takes the
        // messages out on its own.
        std::vector<Bytes> sent; // outputs: what the bridge sent on it
        // Held for a whole delivery, which is what makes a destructor on another thread wait. It
        // is recursive so that a handler closing this port from within the delivery does not block
        // on itself.
        std::recursive_mutex lock;
    };

    std::unique_ptr<MidiInputPort> publishInput (const juce::String& name, MidiInputHandler& handler) override
    {
        if (refuse == name)
            return nullptr;
        auto port = add (name, true);
        port->handler = &handler;
        auto input = std::make_unique<Input> (port);
        // A raw pointer is enough here: sendTo uses it only while open is true under the lock, and
        // the Input's destructor clears open under the same lock.
        port->self = input.get();
        return input;
    }

    std::unique_ptr<MidiOutputPort> publishOutput (const juce::String& name) override
    {
        if (refuse == name)
            return nullptr;
        return std::make_unique<Output> (add (name, false));
    }

    // Another program sends to the open published input of that name; false when there is none.
    bool sendTo (const juce::String& name, const Bytes& bytes)
    {
        // The registry is locked only during the lookup, not during the delivery, so a handler may
        // run for long without blocking others that publish or look up ports.
        auto port = find (name, true);
        if (port == nullptr)
            return false;
        const std::lock_guard<std::recursive_mutex> call (port->lock);
        // Checked again under the port's lock, because the bridge may have closed the port between
        // the lookup and here. A port that was not started refuses the message as well.
        if (! port->open || ! port->started)
            return false;
        // The bridge's handler runs on the calling thread, with the port's lock still held.
        port->handler->handleIncomingSysEx (port->self, bytes.data(), bytes.size());
        return true;
    }

    // What the bridge sent on the open published output of that name, taken out.
    std::vector<Bytes> takeFrom (const juce::String& name)
    {
        auto port = find (name, false);
        if (port == nullptr)
            return {};
        const std::lock_guard<std::recursive_mutex> call (port->lock);
        // Leaves an empty list behind, so the next call returns just what was sent since this one.
        return std::exchange (port->sent, {});
    }

    // Counts inputs and outputs together, so a module with one port each way gives 2. Closed ports
    // stay in the list and have to be left out.
    int openPorts()
    {
        const std::lock_guard<std::mutex> guard (registry);
        int n = 0;
        for (const auto& p : ports)
            n += p->open ? 1 : 0;
        return n;
    }

    // Both publish calls return null for this name, which stands for a system that cannot make the
    // port.
    juce::String refuse;

private:
    struct Input final : MidiInputPort
    {
        explicit Input (std::shared_ptr<Port> p) : port (std::move (p)) {}
        ~Input() override
        {
            // Waits here until a sendTo in progress has left the handler. A sender that gets the
            // lock afterwards finds open false and gives up.
            const std::lock_guard<std::recursive_mutex> call (port->lock);
            port->open = false;
        }
        juce::String getName() const override { return port->name; }
        void start() override { port->started = true; }
        void stop() override { port->started = false; }
        std::shared_ptr<Port> port;
    };

    struct Output final : MidiOutputPort
    {
        explicit Output (std::shared_ptr<Port> p) : port (std::move (p)) {}
        ~Output() override
        {
            const std::lock_guard<std::recursive_mutex> call (port->lock);
            port->open = false;
        }
        juce::String getName() const override { return port->name; }
        // Keeps a copy of the message for takeFrom instead of passing it on. The lock keeps it
        // from overlapping with a take or with the port's closing.
        void sendSysEx (const uint8_t* data, size_t size) override
        {
            const std::lock_guard<std::recursive_mutex> call (port->lock);
            EXPECT_TRUE (port->open) << "sent on a closed port";
            port->sent.emplace_back (data, data + size);
        }
        std::shared_ptr<Port> port;
    };

    // Entries are added and not removed, so a name that is published again has an old closed entry
    // ahead of the new one; find skips the closed one.
    std::shared_ptr<Port> add (const juce::String& name, bool isInput)
    {
        auto port = std::make_shared<Port>();
        port->name = name;
        port->isInput = isInput;
        const std::lock_guard<std::mutex> guard (registry);
        ports.push_back (port);
        return port;
    }

    // The direction is part of the key because a module's input and output have the same name.
    std::shared_ptr<Port> find (const juce::String& name, bool isInput)
    {
        const std::lock_guard<std::mutex> guard (registry);
        for (const auto& p : ports)
            if (p->open && p->isInput == isInput && p->name == name)
                return p;
        return nullptr;
    }

    // Guards the list itself; what is inside a Port is guarded by that port's own lock or atomics.
    std::mutex registry;
    std::vector<std::shared_ptr<Port>> ports;
};

// The bridge is declared last and so destroyed first, as it holds on to the system. The bus and
// the module sit in the base class and outlive all three members.
struct BridgeRig : test::VirtualRig
{
    // Plugs the module in but publishes nothing: a test has to call sync() before the system has
    // any ports to send to.
    explicit BridgeRig (const char* preset, std::vector<ModuleFault> faults = {},
                        VirtualMidiBus::Delivery delivery = VirtualMidiBus::Delivery::manual)
        : VirtualRig ("corvane-bridge-", delivery)
    {
        plugModule (test::presetConfig (preset, std::move (faults)));
        bus.setTrace (trace);
    }
    ~BridgeRig() override
    {
        // The published ports go first, so no program can send through the bridge while the module
        // is being taken away.
        bridge.close();
        module.reset();
        bus.clearTrace(); // the trace goes before the bus
    }

    // Drops the error text; the test that needs it calls bridge.sync itself.
    PortBridge::Sync sync()
    {
        juce::String error;
        return bridge.sync (error);
    }

    // Another program sends to the module's published port and reads what came back.
    std::vector<Bytes> exchange (const juce::String& port, const Bytes& frame)
    {
        // EXPECT and not ASSERT, since ASSERT can only leave a function that returns void. With
        // manual delivery, the next call moves the query and its replies on this thread, so the
        // replies are complete when they are taken.
        EXPECT_TRUE (system.sendTo (port, frame)) << "no published input " << port;
        bus.deliverPending();
        return system.takeFrom (port);
    }

    std::ostringstream trace;
    FakeSystem system;
    PortBridge bridge { bus, system };
};

TEST (PortBridge, PublishesTheModulesPortsAndPassesMessagesBothWays)
{
    BridgeRig rig ("qzt242");
    ASSERT_EQ (rig.sync(), PortBridge::Sync::republished);
    EXPECT_EQ (rig.bridge.publishedInputNames(), juce::StringArray ({ portnames::updaterPortName }));
    EXPECT_EQ (rig.bridge.publishedOutputNames(), juce::StringArray ({ portnames::updaterPortName }));
    // With nothing changed on the bus, a second sync keeps the ports it has: still one input and
    // one output, not four ports.
    EXPECT_EQ (rig.sync(), PortBridge::Sync::unchanged);
    EXPECT_EQ (rig.system.openPorts(), 2);

    const auto before = rig.bridge.lastMessageFromOutside();
    const auto replies = rig.exchange (portnames::updaterPortName, identifyQuery (3));
    ASSERT_EQ (replies.size(), 1u);
    EXPECT_EQ (sysex::classify (replies[0].data(), replies[0].size()), sysex::ReplyKind::identifyReply);
    EXPECT_EQ (replies[0], modulewire::identifyReply (3, true));
    // Not strictly greater, since both moments may read the same on the clock.
    EXPECT_GE (rig.bridge.lastMessageFromOutside(), before);

    // The bus's trace is the module's side of the link.
    EXPECT_EQ (rig.trace.str(), "> F0 00 20 54 7D 08 03 F7\n< F0 00 20 54 7D 09 03 01 F7\n");
}

TEST (PortBridge, ASwitchedModuleIsPublishedAgainUnderItsUpdaterName)
{
    struct Case
    {
        const char* preset;
        juce::String regularName;
        Bytes frame; // what makes it restart into its updater
    };
    const Case cases[] = {
        { "regular-listed", portnames::regularPortName ("Kp800"), identifyQuery (0) },
        { "regular-ping", portnames::regularPortName ("Kp300"), frameBytes (sysex::buildSwitch) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.preset);
        BridgeRig rig (c.preset);
        ASSERT_EQ (rig.sync(), PortBridge::Sync::republished);
        ASSERT_EQ (rig.bridge.publishedOutputNames(), juce::StringArray ({ c.regularName }));

        // The frame restarts the module and gets no answer itself. The published ports still have
        // the old name until the next sync.
        EXPECT_TRUE (rig.exchange (c.regularName, c.frame).empty());
        ASSERT_EQ (rig.sync(), PortBridge::Sync::republished);
        EXPECT_EQ (rig.bridge.publishedInputNames(), juce::StringArray ({ portnames::updaterPortName }));
        EXPECT_EQ (rig.bridge.publishedOutputNames(), juce::StringArray ({ portnames::updaterPortName }));
        EXPECT_EQ (rig.system.openPorts(), 2) << "the regular firmware's ports are closed";
        // No open input has the regular name any more, so the fake system finds nobody to send to.
        EXPECT_FALSE (rig.system.sendTo (c.regularName, identifyQuery (0)));

        const auto replies = rig.exchange (portnames::updaterPortName, identifyQuery (1));
        ASSERT_EQ (replies.size(), 1u);
        EXPECT_EQ (replies[0], modulewire::identifyReply (1, true));
    }
}

TEST (PortBridge, FollowsTheBusWhenModulesComeAndGo)
{
    {
        SCOPED_TRACE ("a second module answers too");
        BridgeRig rig ("qzt242", { { FaultKind::secondModule, 1 } });
        ASSERT_EQ (rig.sync(), PortBridge::Sync::republished);
        // StringArray compares in order, so the second module's port is expected ahead of the
        // first one's.
        EXPECT_EQ (rig.bridge.publishedOutputNames(), juce::StringArray ({ "QZTHK MIDI 2", portnames::updaterPortName }));
        EXPECT_EQ (rig.exchange ("QZTHK MIDI 2", identifyQuery (0)).size(), 1u);
    }
    {
        SCOPED_TRACE ("the module is unplugged at its second frame");
        BridgeRig rig ("qzt242", { { FaultKind::unplug, 2 } });
        ASSERT_EQ (rig.sync(), PortBridge::Sync::republished);
        EXPECT_EQ (rig.exchange (portnames::updaterPortName, identifyQuery (0)).size(), 1u);
        // The second frame triggers the fault. It can still be sent, because the published port is
        // closed only by the sync that follows.
        EXPECT_TRUE (rig.exchange (portnames::updaterPortName, identifyQuery (0)).empty());
        // A bus that has become empty counts as a change, not as a failure: the old ports are
        // closed and none take their place.
        ASSERT_EQ (rig.sync(), PortBridge::Sync::republished);
        EXPECT_TRUE (rig.bridge.publishedOutputNames().isEmpty());
        EXPECT_EQ (rig.system.openPorts(), 0);
    }
}

TEST (PortBridge, APortThatCannotBeMadeLeavesNothingPublished)
{
    BridgeRig rig ("qzt242");
    // The module's input and output share this name, so the system refuses both directions.
    rig.system.refuse = portnames::updaterPortName;
    juce::String error;
    EXPECT_EQ (rig.bridge.sync (error), PortBridge::Sync::failed);
    EXPECT_TRUE (error.contains (portnames::updaterPortName)) << error;
    EXPECT_EQ (rig.system.openPorts(), 0);
}

// Another program keeps sending from its own thread while the bus delivers on its own and
// the module switches: the bridge closes and makes ports on the main thread meanwhile.
TEST (PortBridge, ThreadedSwitchWhileTheHostKeepsSending)
{
    BridgeRig rig ("regular-listed", {}, VirtualMidiBus::Delivery::threaded);
    ASSERT_EQ (rig.sync(), PortBridge::Sync::republished);

    std::atomic<bool> stop { false };
    // Tries the regular port first and falls back to the updater's when that one is gone. During
    // the changeover both sends may fail, which is fine. The count of 20000 ends the loop even if
    // stop comes late.
    std::thread host ([&] {
        for (int i = 0; ! stop && i < 20000; ++i)
            if (! rig.system.sendTo (portnames::regularPortName ("Kp800"), identifyQuery (0)))
                rig.system.sendTo (portnames::updaterPortName, identifyQuery (0));
    });
    std::vector<Bytes> replies;
    // Turns a module that never answers into a failed test instead of an endless loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (replies.empty() && std::chrono::steady_clock::now() < deadline)
    {
        // The switch happens on the bus's thread at a moment this thread cannot know, so it syncs
        // on each pass; most results may be unchanged.
        rig.sync();
        replies = rig.system.takeFrom (portnames::updaterPortName);
        std::this_thread::yield();
    }
    stop = true;
    // Joined before the first ASSERT, because leaving the test with a joinable thread would end
    // the whole program.
    host.join();
    // Lets queries still in the queue reach the module, so nothing is changing when the mode is
    // read below.
    rig.bus.waitUntilIdle (2000);
    ASSERT_FALSE (replies.empty()) << "the updater's ports never answered";
    EXPECT_EQ (replies[0], modulewire::identifyReply (0, true));
    EXPECT_EQ (rig.module->mode(), VirtualModule::Mode::updater);
}

// The host's side traced through TracedMidiPorts equals the module's side traced by the
// bus, and the host's handler sees the port it opened, as discovery needs.
TEST (TracedMidiPorts, TheHostsTraceEqualsTheModulesAndTheHandlerSeesItsOwnPort)
{
    VirtualMidiBus bus;
    std::ostringstream moduleSide;
    bus.setTrace (moduleSide);
    VirtualModule module (bus, test::presetConfig ("qzt242"));

    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("corvane-traced", ".txt", false);
    TracedMidiPorts traced (bus);
    ASSERT_TRUE (traced.setTrace (file));
    EXPECT_EQ (traced.getInputNames(), bus.getInputNames());

    struct Handler : MidiInputHandler
    {
        void handleIncomingSysEx (MidiInputPort* source, const uint8_t*, size_t) override { sources.push_back (source); }
        std::vector<MidiInputPort*> sources;
    } handler;
    auto in = traced.openInput (0, handler);
    auto out = traced.openOutput (0);
    ASSERT_NE (in, nullptr);
    ASSERT_NE (out, nullptr);
    in->start();
    // Kept as an address only: the port is destroyed before the comparison, and the pointer is not
    // followed after that.
    MidiInputPort* const opened = in.get();
    // The bus has one input, at index 0; an index out of range must give null through the wrapper
    // too.
    EXPECT_EQ (traced.openInput (5, handler), nullptr);

    // The ping in the middle gets no reply from a module in its updater, so three frames sent
    // produce two replies.
    for (const auto& frame : { identifyQuery (0), frameBytes (sysex::buildPing), identifyQuery (2) })
    {
        out->sendSysEx (frame.data(), frame.size());
        bus.deliverPending();
    }
    in.reset();
    out.reset();
    // Two entries, both the wrapper's own port. A wrapper that passed the inner bus's port through
    // would fail here.
    EXPECT_EQ (handler.sources, std::vector<MidiInputPort*> (2, opened));
    // Compared untrimmed first, so line ends have to agree as well as the bytes.
    EXPECT_EQ (file.loadFileAsString(), juce::String (moduleSide.str()));
    EXPECT_EQ (file.loadFileAsString().trim(), "> F0 00 20 54 7D 08 00 F7\n< F0 00 20 54 7D 09 00 01 F7\n"
                                               "> F0 00 20 54 05 06 F7\n"
                                               "> F0 00 20 54 7D 08 02 F7\n< F0 00 20 54 7D 09 02 01 F7");
    file.deleteFile();
}

} // namespace
} // namespace corvane
