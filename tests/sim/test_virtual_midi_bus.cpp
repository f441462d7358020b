// Covers: sim/VirtualMidiBus.cpp
// The virtual MIDI bus: device lists, delivery in both modes, dead ports, the trace.
#include "sim/VirtualMidiBus.h"

#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

namespace corvane
{
namespace
{
using Bytes = std::vector<uint8_t>;

// A whole message from F0 to F7, as the bus drops incomplete ones.
const Bytes identify { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x08, 0x00, 0xF7 };
// One byte longer than identify and different in the sixth byte, so a message that went the wrong
// way cannot pass for the right one.
const Bytes reply { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x09, 0x00, 0x01, 0xF7 };

// Answers every message with `reply` (when it has a bus), records what it got.
struct EchoDevice : VirtualMidiDevice
{
    // While this is null the device only records, which suits tests that count what arrives.
    VirtualMidiBus* bus = nullptr;
    // Has to be set from attachDevice before the first message is delivered, as the replies are
    // addressed with it.
    VirtualMidiBus::DeviceId id = 0;
    int repliesPerMessage = 1;
    // In threaded mode the bus's thread writes the lists while the test's thread reads them.
    std::mutex lock;
    std::vector<Bytes> received;
    std::vector<int> ports;

    void receiveFromHost (int port, const uint8_t* data, size_t size) override
    {
        {
            // The inner scope releases the lock before the device calls back into the bus, so the
            // device's lock is never held while the bus takes its own.
            const std::lock_guard<std::mutex> guard (lock);
            received.emplace_back (data, data + size);
            ports.push_back (port);
        }
        for (int i = 0; bus != nullptr && i < repliesPerMessage; ++i)
            bus->sendToHost (id, reply.data(), reply.size());
    }

    size_t count()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return received.size();
    }
};

// Notes the thread of each call besides the bytes, so a test can tell whether the handler ran on
// its own thread or on the bus's.
struct Recorder : MidiInputHandler
{
    std::mutex lock;
    std::vector<Bytes> messages;
    std::vector<std::thread::id> threads;
    // Set by the test once the port is gone. A call after that is counted and not asserted on the
    // spot, so the test can check it on its own thread.
    std::atomic<bool> closed { false };
    std::atomic<int> callsAfterClose { 0 };

    void handleIncomingSysEx (MidiInputPort*, const uint8_t* data, size_t size) override
    {
        // Checked before the lock is taken, so a late call is counted even if it would then have
        // to wait.
        if (closed)
            ++callsAfterClose;
        const std::lock_guard<std::mutex> guard (lock);
        messages.emplace_back (data, data + size);
        threads.push_back (std::this_thread::get_id());
    }

    size_t count()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return messages.size();
    }
};

TEST (VirtualMidiBus, ListsFollowAttachReEnumerateAndUnplug)
{
    VirtualMidiBus bus;
    EchoDevice a, b;
    const auto idA = bus.attachDevice (a, { "Kp800 MIDI" }, { "Kp800 MIDI" });
    // Two inputs and one output, so the input and output lists differ in length and an index into
    // one does not fit the other.
    const auto idB = bus.attachDevice (b, { "Other In", "Other In 2" }, { "Other Out" });
    EXPECT_EQ (bus.getInputNames(), juce::StringArray ({ "Kp800 MIDI", "Other In", "Other In 2" }));
    EXPECT_EQ (bus.getOutputNames(), juce::StringArray ({ "Kp800 MIDI", "Other Out" }));

    // A restart into the updater: the old names vanish, the new ones come last.
    bus.reEnumerate (idA, { "QZTHK MIDI 1" }, { "QZTHK MIDI 1" });
    EXPECT_EQ (bus.getInputNames(), juce::StringArray ({ "Other In", "Other In 2", "QZTHK MIDI 1" }));
    EXPECT_EQ (bus.getOutputNames(), juce::StringArray ({ "Other Out", "QZTHK MIDI 1" }));

    bus.unplug (idB);
    // The device is still attached here; unplugging only takes its ports off the lists.
    EXPECT_FALSE (bus.isPlugged (idB));
    EXPECT_EQ (bus.getInputNames(), juce::StringArray ({ "QZTHK MIDI 1" }));
    // One output is left, at index 0, so 1 is now just past the end. The two inputs tried below
    // lie on either side of the valid range.
    EXPECT_EQ (bus.openOutput (1), nullptr);
    Recorder recorder;
    EXPECT_EQ (bus.openInput (-1, recorder), nullptr);
    EXPECT_EQ (bus.openInput (1, recorder), nullptr);
    bus.detachDevice (idA);
    // A device that was unplugged before is detached in the same way as a live one.
    bus.detachDevice (idB);
    EXPECT_TRUE (bus.getInputNames().isEmpty());
}

TEST (VirtualMidiBus, ManualModeMovesNothingUntilDeliverPendingThenEverything)
{
    VirtualMidiBus bus;
    EchoDevice device;
    device.bus = &bus;
    device.id = bus.attachDevice (device, { "QZTHK" }, { "QZTHK" });
    // Two replies per query make the expected count below 2 queries + 2 x 2 replies = 6, which
    // shows that one call also delivers what is queued while it runs.
    device.repliesPerMessage = 2;

    Recorder recorder;
    auto in = bus.openInput (0, recorder);
    auto out = bus.openOutput (0);
    ASSERT_NE (in, nullptr);
    ASSERT_NE (out, nullptr);
    EXPECT_EQ (in->getName(), "QZTHK");
    in->start();

    out->sendSysEx (identify.data(), identify.size());
    out->sendSysEx (identify.data(), identify.size());
    // Sending only queues: the device has seen nothing, and both messages are still pending.
    EXPECT_EQ (device.count(), 0u);
    EXPECT_EQ (bus.pendingCount(), 2);

    // Two queries and the four replies they cause, all on this thread.
    EXPECT_EQ (bus.deliverPending(), 6);
    // Read without the lock, since in manual mode no other thread touches the device.
    EXPECT_EQ (device.received, (std::vector<Bytes> { identify, identify }));
    ASSERT_EQ (recorder.count(), 4u);
    EXPECT_EQ (recorder.messages[0], reply);
    for (const auto& id : recorder.threads)
        EXPECT_EQ (id, std::this_thread::get_id());
    EXPECT_EQ (bus.deliverPending(), 0);
    // The device is destroyed before the bus, being declared after it, so it has to be detached
    // first or the bus would keep a dangling reference.
    bus.detachDevice (device.id);
}

TEST (VirtualMidiBus, NothingReachesStoppedClosedOrVanishedPorts)
{
    // The action gets the owning pointer itself, by reference, so that a case can destroy the port
    // as well as stop it.
    struct Case
    {
        const char* name;
        std::function<void (VirtualMidiBus&, VirtualMidiBus::DeviceId, std::unique_ptr<MidiInputPort>&)> act;
    };
    const std::vector<Case> cases {
        { "never started", [] (auto&, auto, auto& in) { in->stop(); } },
        { "stopped", [] (auto&, auto, auto& in) { in->start(); in->stop(); } },
        { "closed", [] (auto&, auto, auto& in) { in.reset(); } },
        { "unplugged", [] (auto& bus, auto id, auto&) { bus.unplug (id); } },
        { "re-enumerated", [] (auto& bus, auto id, auto&) { bus.reEnumerate (id, { "QZTHK" }, { "QZTHK" }); } },
        { "detached", [] (auto& bus, auto id, auto&) { bus.detachDevice (id); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VirtualMidiBus bus;
        EchoDevice device;
        device.bus = &bus;
        device.id = bus.attachDevice (device, { "Kp800 MIDI" }, { "Kp800 MIDI" });
        Recorder recorder;
        auto in = bus.openInput (0, recorder);
        // The port is live when the reply is queued, so whatever keeps the reply away is the
        // action that follows.
        in->start();
        // A reply already queued, then the change, then delivery.
        bus.sendToHost (device.id, reply.data(), reply.size());
        // Acting between queueing and delivery shows that the bus decides who may receive at
        // delivery time, not when the message was queued.
        c.act (bus, device.id, in);
        bus.deliverPending();
        EXPECT_EQ (recorder.count(), 0u);
        // For the detached case this is the second detach of the same id, which must do nothing.
        bus.detachDevice (device.id);
    }
}

TEST (VirtualMidiBus, SendsToAVanishedDeviceAreDropped)
{
    VirtualMidiBus bus;
    EchoDevice device;
    device.id = bus.attachDevice (device, { "Kp300 MIDI" }, { "Kp300 MIDI" });
    auto out = bus.openOutput (0);
    out->sendSysEx (identify.data(), identify.size()); // queued before the change
    // The device keeps its id, but the output opened earlier belongs to the old ports and stays
    // dead, even though the device is still there.
    bus.reEnumerate (device.id, { "QZTHK" }, { "QZTHK" });
    out->sendSysEx (identify.data(), identify.size()); // after it
    bus.deliverPending();
    EXPECT_EQ (device.count(), 0u);

    // Incomplete messages never go out, on a live port either.
    auto live = bus.openOutput (0);
    // Starts with F0 but has no F7 at the end.
    const Bytes broken { 0xF0, 0x00, 0x20 };
    live->sendSysEx (broken.data(), broken.size());
    // With no data at all there is no first or last byte to look at, so the size has to be checked
    // before the bytes.
    live->sendSysEx (nullptr, 0);
    // Zero messages delivered means the incomplete ones were refused on sending and never queued.
    EXPECT_EQ (bus.deliverPending(), 0);
    live->sendSysEx (identify.data(), identify.size());
    // Shows that the port was working, so the zero above came from the messages and not from the
    // port.
    EXPECT_EQ (bus.deliverPending(), 1);
    // Of all the sends in this test only this one arrived, on the device's output with index 0.
    EXPECT_EQ (device.ports, std::vector<int> { 0 });
    bus.detachDevice (device.id);
}

TEST (VirtualMidiBus, EveryInputOpenedOnTheDeviceGetsTheMessage)
{
    VirtualMidiBus bus;
    EchoDevice device;
    device.id = bus.attachDevice (device, { "QZTHK" }, { "QZTHK" });
    Recorder first, second;
    // Two ports opened on the same index, each with its own handler; opening the second does not
    // take the device away from the first.
    auto a = bus.openInput (0, first);
    auto b = bus.openInput (0, second);
    a->start();
    b->start();
    bus.sendToHost (device.id, reply.data(), reply.size());
    // The count is per message, not per receiver: one message, two handlers called.
    EXPECT_EQ (bus.deliverPending(), 1);
    EXPECT_EQ (first.count(), 1u);
    EXPECT_EQ (second.count(), 1u);
    bus.detachDevice (device.id);
}

TEST (VirtualMidiBus, TraceWritesOneLinePerMessageInWireOrder)
{
    VirtualMidiBus bus;
    EchoDevice device;
    device.bus = &bus;
    device.id = bus.attachDevice (device, { "QZTHK" }, { "QZTHK" });
    std::ostringstream trace;
    bus.setTrace (trace);
    // The line break becomes a space in the trace. Otherwise the second half would stand on a line
    // of its own without the # that marks a comment.
    bus.traceComment ("scan\nstarts");

    Recorder recorder;
    auto in = bus.openInput (0, recorder);
    auto out = bus.openOutput (0);
    in->start();
    out->sendSysEx (identify.data(), identify.size());
    bus.deliverPending();
    EXPECT_EQ (trace.str(), "# scan starts\n"
                            "> F0 00 20 54 7D 08 00 F7\n"
                            "< F0 00 20 54 7D 09 00 01 F7\n");

    // To a file, which is replaced; messages nobody receives show as comments.
    const auto file = juce::File::createTempFile ("trace");
    // Gives the file something to lose; if the trace appended, the line count below would be 3.
    file.replaceWithText ("old content that must go\n");
    ASSERT_TRUE (bus.setTrace (file));
    // With its only input stopped, the device's reply has no receiver, so it is traced as a
    // comment and not as a < line.
    in->stop();
    out->sendSysEx (identify.data(), identify.size());
    bus.deliverPending();
    // Ends the writing before the file is read and then deleted.
    bus.clearTrace();
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString());
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 2);
    EXPECT_EQ (lines[0], "> F0 00 20 54 7D 08 00 F7");
    EXPECT_TRUE (lines[1].startsWith ("# ")) << lines[1];
    file.deleteFile();
    bus.detachDevice (device.id);
}

TEST (VirtualMidiBus, ThreadedDeliveryRunsHandlersOnTheBusThread)
{
    VirtualMidiBus bus (VirtualMidiBus::Delivery::threaded);
    EXPECT_TRUE (bus.isThreaded());
    EchoDevice device;
    device.bus = &bus;
    device.id = bus.attachDevice (device, { "QZTHK" }, { "QZTHK" });
    Recorder recorder;
    auto in = bus.openInput (0, recorder);
    auto out = bus.openOutput (0);
    in->start();

    // A delayed message overtaken by one sent later without delay.
    const Bytes late { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x00, 0x00, 0xF7 };
    // The zero is the device's input index and the last argument the delay.
    bus.sendToHost (device.id, late.data(), late.size(), 0, 30.0);
    out->sendSysEx (identify.data(), identify.size());
    // In threaded mode the bus's own thread does the delivering, so this call moves nothing and
    // returns 0.
    EXPECT_EQ (bus.deliverPending(), 0);
    // Idle includes delayed messages: after this the late one has arrived too. The limit only
    // matters when something hangs.
    ASSERT_TRUE (bus.waitUntilIdle (5000));
    ASSERT_EQ (recorder.count(), 2u);
    EXPECT_EQ (recorder.messages[0], reply);
    EXPECT_EQ (recorder.messages[1], late);
    // Both calls ran on one and the same thread, and it was not the test's.
    EXPECT_NE (recorder.threads[0], std::this_thread::get_id());
    EXPECT_EQ (recorder.threads[0], recorder.threads[1]);
    bus.detachDevice (device.id);
}

// A device that keeps a wire's pace counts from the moment the host sent, however late
// the bus's thread hands the message over; and a reply due soon (the bus waits for it
// awake) or later (it sleeps first) never arrives before its time.
TEST (VirtualMidiBus, ThreadedDeliveryTellsWhenTheHostSentAndNeverDeliversEarly)
{
    using Clock = std::chrono::steady_clock;
    // Overrides both ways of receiving, so a delivery that loses the time of sending fails the
    // test instead of being taken unnoticed.
    struct TimedDevice : VirtualMidiDevice
    {
        std::mutex lock;
        std::vector<Clock::time_point> sent;
        void receiveFromHost (int, const uint8_t*, size_t) override { ADD_FAILURE() << "the time of sending was lost"; }
        void receiveFromHostSentAt (int, const uint8_t*, size_t, Clock::time_point at) override
        {
            const std::lock_guard<std::mutex> guard (lock);
            sent.push_back (at);
        }
    } device;
    struct ArrivalTimes : MidiInputHandler
    {
        std::mutex lock;
        std::vector<Clock::time_point> at;
        void handleIncomingSysEx (MidiInputPort*, const uint8_t*, size_t) override
        {
            const std::lock_guard<std::mutex> guard (lock);
            at.push_back (Clock::now());
        }
    } arrivals;

    VirtualMidiBus bus (VirtualMidiBus::Delivery::threaded);
    const auto id = bus.attachDevice (device, { "QZTHK" }, { "QZTHK" });
    auto in = bus.openInput (0, arrivals);
    auto out = bus.openOutput (0);
    in->start();

    // The two clock readings enclose the send, so the time handed to the device must lie between
    // them, no matter when the bus's thread got round to it.
    const auto before = Clock::now();
    out->sendSysEx (identify.data(), identify.size());
    const auto after = Clock::now();
    std::vector<Clock::time_point> due;
    for (const auto wait : { std::chrono::microseconds (50), std::chrono::microseconds (150), std::chrono::microseconds (3000) })
    {
        due.push_back (Clock::now() + wait);
        bus.sendToHostAt (id, reply.data(), reply.size(), 0, due.back());
        // Waits for each reply before sending the next. Only one is on its way at a time, so
        // arrival i belongs to due time i.
        ASSERT_TRUE (bus.waitUntilIdle (5000));
    }
    // Read without the lock: the bus is idle, so its thread is not in the device.
    ASSERT_EQ (device.sent.size(), 1u);
    EXPECT_GE (device.sent[0], before);
    EXPECT_LE (device.sent[0], after);
    ASSERT_EQ (arrivals.at.size(), due.size());
    // Only the lower bound is checked; how late a reply may come depends on the machine.
    for (size_t i = 0; i < due.size(); ++i)
        EXPECT_GE (arrivals.at[i], due[i]) << "reply " << i;
    bus.detachDevice (id);
}

// The host closes ports often while replies are on their way: after the port's
// destructor or stop() returns, its handler must never run again.
TEST (VirtualMidiBus, ThreadedClosingPortsWhileRepliesFlowIsSafe)
{
    VirtualMidiBus bus (VirtualMidiBus::Delivery::threaded);
    EchoDevice device;
    device.bus = &bus;
    device.repliesPerMessage = 3;
    device.id = bus.attachDevice (device, { "QZTHK" }, { "QZTHK" });

    // Whether a handler is running at the moment of closing is a matter of luck, so many rounds
    // are needed to hit it.
    for (int round = 0; round < 200; ++round)
    {
        // Lives for one round only, so a handler called later would touch a destroyed object.
        Recorder recorder;
        auto in = bus.openInput (0, recorder);
        auto out = bus.openOutput (0);
        in->start();
        for (int i = 0; i < 5; ++i)
            out->sendSysEx (identify.data(), identify.size());
        // Even rounds stop the port before destroying it, odd ones destroy it while it is running.
        // Up to 5 x 3 = 15 replies may be on their way.
        if (round % 2 == 0)
            in->stop();
        in.reset();
        // Set only after the port is gone; calls that came before that are allowed and not
        // counted.
        recorder.closed = true;
        out.reset();
        // In rounds 0, 50, 100 and 150 the device also gets new ports while old messages may still
        // be queued. The next round opens the new ones.
        if (round % 50 == 0)
            bus.reEnumerate (device.id, { "QZTHK" }, { "QZTHK" });
        EXPECT_EQ (recorder.callsAfterClose, 0);
    }
    ASSERT_TRUE (bus.waitUntilIdle (5000));
    bus.detachDevice (device.id);
}

TEST (VirtualMidiBus, ThreadedDetachWaitsForTheDevice)
{
    VirtualMidiBus bus (VirtualMidiBus::Delivery::threaded);
    for (int round = 0; round < 100; ++round)
    {
        auto device = std::make_unique<EchoDevice>();
        // The device gets no bus pointer, so it only receives and the test is about calls into it.
        device->id = bus.attachDevice (*device, { "QZTHK" }, { "QZTHK" });
        auto out = bus.openOutput (0);
        for (int i = 0; i < 5; ++i)
            out->sendSysEx (identify.data(), identify.size());
        // Has to wait for a call that is already inside the device and drop what is still queued
        // for it, because the next line frees the device. The output stays open meanwhile.
        bus.detachDevice (device->id);
        device.reset(); // the bus must never call it again
    }
    // Messages dropped with their device must not count as pending, or the bus would never become
    // idle.
    EXPECT_TRUE (bus.waitUntilIdle (5000));
}

} // namespace
} // namespace corvane
