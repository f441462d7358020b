// Covers: update/ReadBackCompare.cpp, link/Communication.cpp, link/Discovery.cpp, link/FileOperations.cpp, link/PortSharing.cpp, sim/DemoFiles.cpp, sim/ModulePresets.cpp, sim/ModuleWire.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, platform/MessagePump.cpp, platform/PlatformLinux.cpp
// The same transfers with the bus delivering on its own thread, as an operating
// system's MIDI thread does. These run under ThreadSanitizer in CI (names hold "Threaded").
#include "LinkFixture.h"
#include "update/ReadBackCompare.h"

namespace corvane::test
{
namespace
{
const std::vector<Event> completed { { 0, 0, 0 } };
const std::vector<Event> driverAccepted { { 43, 0, event::driverAccepted } };

struct ThreadedLink : ::testing::Test, LinkFixture
{
    ThreadedLink() : LinkFixture (VirtualMidiBus::Delivery::threaded) {}

    bool hasEvent (int code) const
    {
        for (const auto& e : events.events)
            if (e.code == code)
                return true;
        return false;
    }
    // Starts `operation`, waits for its end event, and returns the events it posted.
    std::vector<Event> run (const std::function<void()>& operation, int endCode = 0)
    {
        events.events.clear();
        operation();
        EXPECT_TRUE (settleUntil ([&] { return hasEvent (endCode) || hasEvent (42); }));
        return events.events;
    }
};
} // namespace

TEST_F (ThreadedLink, UpdateOfOneBlockRunsEndToEnd)
{
    auto config = presetConfig ("qzt242");
    auto& module = addModule (config);
    makeLink().scanPorts();
    ASSERT_TRUE (settleUntil ([&] { return link->isLinked(); }));

    EXPECT_EQ (run ([&] { link->loadDriverFile (driverFor (config)); }), completed);
    EXPECT_EQ (run ([&] { link->sendCommand05 (0); }, 43), driverAccepted);

    const auto image = scratch.file ("image.bin");
    const auto bytes = patternBytes (0x40000, 12);
    writeBytes (image, bytes);
    // 128 KiB from byte 0x20000 of the image to byte 0x20000 of the flash.
    EXPECT_EQ (run ([&] { link->programFile (image, 0, 0x10000, 0x10000, 0x10000); }), completed);

    const auto readBack = scratch.file ("compare.rom");
    const auto startRead = [&] {
        if (link->openReadTarget (readBack, 0, 0x10000, 0x10000))
            link->startRead();
    };
    EXPECT_EQ (run (startRead), completed);
    EXPECT_EQ (fileBytes (readBack), Bytes (bytes.begin() + 0x20000, bytes.end()));

    const OpenImage open (image);
    EXPECT_EQ (compareReadBack (*link, open.file, (int32_t) bytes.size(), 0x20000, readBack), 0);
    EXPECT_EQ (module.readFlash (0x20000, 0x20000), Bytes (bytes.begin() + 0x20000, bytes.end()));
}

TEST_F (ThreadedLink, ReadInPacketsWithAcknowledgesSurvivesBadChecksumsAndLostPackets)
{
    auto config = presetConfig ("qzt242", { { FaultKind::badChecksum, 2 }, { FaultKind::dropPacket, 9 } });
    config.packetDataBytes = 700;
    config.packetAcknowledge = true;
    auto& module = addModule (config);
    const auto content = patternBytes (0x4000, 13);
    module.loadFlash (0, content.data(), content.size());
    makeLink().scanPorts();
    ASSERT_TRUE (settleUntil ([&] { return link->isLinked(); }));
    run ([&] { link->loadDriverFile (driverFor (config)); });

    const auto target = scratch.file ("target.bin");
    events.events.clear();
    ASSERT_TRUE (link->openReadTarget (target, 0, 0, 0x2000));
    link->startRead();
    // The lost packet leaves the read waiting: drive time-outs until it completes.
    for (int i = 0; i < 5 && ! hasEvent (0); ++i)
    {
        settleUntil ([&] { return hasEvent (0); });
        for (int t = 0; t < 26 && ! hasEvent (0) && link->timerActive(); ++t)
            link->timerCallback();
    }
    EXPECT_TRUE (settleUntil ([&] { return hasEvent (0); }));
    EXPECT_EQ (events.codes(), std::vector<int> { 0 });
    EXPECT_EQ (fileBytes (target), content);
    EXPECT_GE (module.framesSeen (HostFrame::packetAck), 4 * 5);
}

TEST_F (ThreadedLink, TimeOutClosingThePortsWhileRepliesAreUnderWayIsHarmless)
{
    auto config = presetConfig ("qzt242");
    config.timing.latencyMs = 20.0;
    addModule (config);
    makeLink().scanPorts();
    ASSERT_TRUE (settleUntil ([&] { return link->isLinked(); }));
    run ([&] { link->loadDriverFile (driverFor (config)); });

    const auto image = scratch.file ("image.bin");
    writeBytes (image, patternBytes (0x10000, 2));
    events.events.clear();
    link->writeFileRegion (image, 0, 0, 0, 0); // 16 blocks, each answered 20 ms later
    // Ticks far faster than the replies: the time-out closes the pair while the bus
    // thread still delivers. Whichever wins, the operation ends exactly once.
    for (int round = 0; round < 100 && events.events.empty(); ++round)
    {
        for (int t = 0; t < 26 && link->timerActive(); ++t)
            link->timerCallback();
        pumpMessages();
        bus.waitUntilIdle (5);
        pumpMessages();
    }
    settle();
    const auto codes = events.codes();
    ASSERT_EQ (codes.size(), 1u);
    EXPECT_TRUE (codes[0] == 42 || codes[0] == 0) << codes[0];
    EXPECT_FALSE (link->timerActive());
}

TEST_F (ThreadedLink, SecondModuleIsReported)
{
    addModule (presetConfig ("qzt242", { { FaultKind::secondModule, 1 } }));
    makeLink().scanPorts();
    EXPECT_TRUE (settleUntil ([&] { return hasEvent (4); }));
    EXPECT_FALSE (link->isLinked());
}

} // namespace corvane::test
