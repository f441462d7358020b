// Covers: link/Communication.cpp, link/Discovery.cpp, link/FileOperations.cpp, link/PortSharing.cpp, sim/DemoFiles.cpp, sim/ModulePresets.cpp, sim/ModuleWire.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, platform/MessagePump.cpp
// Replies the module should not send, or sends too late: what the link makes of them.
#include "LinkFixture.h"

namespace corvane::test
{
namespace
{
Bytes packet (bool wantsAcknowledge, const Bytes& data)
{
    return modulewire::dataPacket (wantsAcknowledge, data.data(), data.size());
}
} // namespace

TEST (Replies, DataPacketsOutsideAReadNeverReachAFile)
{
    Scripted s;
    s.send (packet (true, patternBytes (4096, 1))); // nothing is being read
    EXPECT_EQ (s.device.count (HostFrame::packetAck), 0);

    ASSERT_TRUE (s.link->openReadTarget (s.target, 0, 0, 0x800));
    s.link->startRead();
    s.settle();
    const auto data = patternBytes (4096, 2);
    s.send (packet (false, data));
    EXPECT_EQ (s.events.codes(), std::vector<int> { 0 });
    EXPECT_EQ (fileBytes (s.target), data);

    // The read is over: a late packet changes nothing and asks for nothing.
    s.send (packet (true, patternBytes (4096, 3)));
    EXPECT_EQ (fileBytes (s.target), data);
    EXPECT_EQ (s.device.count (HostFrame::packetAck), 0);
    EXPECT_EQ (s.events.codes(), std::vector<int> { 0 });
}

TEST (Replies, PayloadBeyondTheBlockIsDropped)
{
    Scripted s;
    ASSERT_TRUE (s.link->openReadTarget (s.target, 0, 0, 0x1000));
    s.link->startRead();
    s.settle();

    const auto data = patternBytes (4096 + 1500, 4); // one packet longer than the block
    s.send (packet (false, data));
    EXPECT_EQ (s.device.count (HostFrame::readRequest), 2); // the first block is complete

    // The surplus never reaches the next block: it starts with the next packet.
    const auto next = patternBytes (4096, 5);
    s.send (packet (false, next));
    EXPECT_EQ (s.events.codes(), std::vector<int> { 0 });
    auto expected = Bytes (data.begin(), data.begin() + 4096);
    expected.insert (expected.end(), next.begin(), next.end());
    EXPECT_EQ (fileBytes (s.target), expected);
}

TEST (Replies, ShortAndForeignMessagesAreIgnored)
{
    Scripted s;
    ASSERT_TRUE (s.link->openReadTarget (s.target, 0, 0, 0x800));
    s.link->startRead();
    s.settle();
    const std::vector<Bytes> junk = {
        { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x01, 0x00, 0xF7 },       // a data packet too short to carry data
        { 0xF0, 0x00, 0x20, 0x55, 0x7D, 0x01, 0x00, 0x01, 0x02, 0xF7 }, // another manufacturer
        { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x00, 0xF7 },             // shorter than 8 bytes
        { 0xF0, 0x00, 0x20, 0x54, 0x05, 0x06, 0x01, 0xF7 },       // not a ping reply
    };
    for (const auto& m : junk)
        s.send (m);
    EXPECT_TRUE (s.events.events.empty());
    EXPECT_EQ (s.device.count (HostFrame::packetAck), 0);
    EXPECT_EQ (s.device.count (HostFrame::readRequest), 1);
}

TEST (Replies, AcknowledgeWithoutALinkedOutputIsDropped)
{
    LinkFixture f;
    auto& device = f.addDevice (portnames::updaterPortName);
    device.identifyIndex = 50; // no such output: the input is linked, the output is not
    f.linkUp();
    const auto driver = makeDriverBytes (presetConfig ("qzt242").driver);
    f.link->loadDriverData (driver.data(), driver.size());
    f.settle();
    EXPECT_EQ (f.events.codes(), std::vector<int> { 8 }); // the upload found no output
    f.events.events.clear();

    const auto target = f.scratch.file ("target.bin");
    ASSERT_TRUE (f.link->openReadTarget (target, 0, 0, 0x800));
    f.link->startRead(); // the request goes nowhere
    device.sendToHost (packet (true, patternBytes (1000, 5)));
    f.settle();
    EXPECT_EQ (device.count (HostFrame::packetAck), 0);
    EXPECT_TRUE (f.events.events.empty());
}

TEST (Replies, AnyOtherStatusCompletesTheCurrentWrite)
{
    Scripted s;
    const auto file = s.scratch.file ("image.bin");
    writeBytes (file, patternBytes (0x3000, 6));
    s.link->writeFileRegion (file, 0, 0, 0, 0);
    s.settle();
    s.send (modulewire::statusReply (0x01)); // after the first of three blocks
    EXPECT_EQ (s.events.codes(), std::vector<int> { 0 });
    EXPECT_EQ (s.device.count (HostFrame::dataBlock), 2); // the driver's and the first
}

// A status that answers nothing the link asked, once a write has its answer (a second
// copy, or a status from another port the link listens to), completes nothing again:
// the job list would otherwise move on while the module is still busy.
TEST (Replies, AStatusNobodyAskedForCompletesNothing)
{
    Scripted s;
    s.send (modulewire::statusReply (0x00)); // answers the driver upload
    const auto file = s.scratch.file ("image.bin");
    writeBytes (file, patternBytes (0x2000, 6));
    s.link->writeFileRegion (file, 0, 0, 0, 0);
    s.settle();
    s.send (modulewire::statusReply (0x00));
    s.send (modulewire::statusReply (0x00)); // the write of two blocks is done
    s.send (modulewire::statusReply (0x00)); // nobody asked for these
    s.send (modulewire::statusReply (0x01));
    EXPECT_EQ (s.events.codes(), (std::vector<int> { 0, 0 })); // the upload's and the write's
    EXPECT_EQ (s.device.count (HostFrame::dataBlock), 1 + 2);
}

TEST (Replies, AReplyThatArrivedBeforeATickIsHandledBeforeIt)
{
    LinkFixture f;
    auto config = presetConfig ("qzt242");
    f.addModule (config);
    f.linkUp();
    f.uploadDriver (config);

    f.link->zeroFill (0, 0, 0x7800, 0x800);
    f.bus.deliverPending(); // the status has arrived; the message thread has not run yet
    f.ticks (26);
    EXPECT_EQ (f.events.codes(), std::vector<int> { 0 });
}

// The status of one sector's erase sends the next erase, which restarts the timer: the
// tick that was due when the status came is not counted, so the silence after the
// second erase is counted from 0.
TEST (Replies, ATickDueWhenAReplyRestartedTheTimerIsNotCounted)
{
    LinkFixture f;
    // Frames: identify, driver upload, one driver block, the first erase; silent from
    // the second erase on.
    auto config = presetConfig ("qzt242", { { FaultKind::silence, 5 } });
    f.addModule (config);
    f.linkUp();
    f.uploadDriver (config);
    const auto file = f.scratch.file ("image.bin");
    writeBytes (file, patternBytes (0x4000, 3)); // two sectors of 8 KiB

    f.link->programFile (file, 0, 0, 0, 0x2000);
    f.bus.deliverPending();  // the first erase's status has arrived; the message thread has not run yet
    f.link->timerCallback(); // handles it: the second erase goes out
    f.settle();
    ASSERT_TRUE (f.link->timerActive());
    f.ticks (25);
    EXPECT_TRUE (f.events.events.empty());
    f.ticks (1);
    EXPECT_EQ (f.events.codes(), std::vector<int> { 42 });
}

TEST (Replies, NothingAPortDeliveredIsHandledOnceTheLinkClosedIt)
{
    Scripted s;
    s.link->zeroFill (0, 0, 0, 0x800);
    s.settle();
    // Both arrive before either is handled; the first ends the operation and closes the pair.
    s.device.sendToHost (modulewire::statusReply (0x03));
    s.device.sendToHost (modulewire::statusReply (0x03));
    s.settle();
    EXPECT_EQ (s.events.codes(), std::vector<int> { 42 });
    EXPECT_EQ (s.platform.sleeps, (std::vector<int> { 500, 10 }));
}

TEST (Replies, ALateReplyAfterTheTimeOutIsHarmless)
{
    LinkFixture f;
    auto config = presetConfig ("qzt242", { { FaultKind::lateReply, 3 } }); // identify, driver block, then the zero block
    auto& module = f.addModule (config);
    f.linkUp();
    f.uploadDriver (config);

    f.link->zeroFill (0, 0, 0x7800, 0x800);
    f.settle();
    ASSERT_EQ (module.heldReplyCount(), 1);
    f.ticks (26);
    EXPECT_EQ (f.events.codes(), std::vector<int> { 42 });

    module.hostTimeoutPassed();
    f.settle();
    EXPECT_EQ (f.events.codes(), std::vector<int> { 42 });
    EXPECT_EQ (f.link->engineState(), EngineState::idle);
}

} // namespace corvane::test
