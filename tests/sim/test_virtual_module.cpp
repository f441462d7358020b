// Covers: link/SysEx.cpp, sim/DemoFiles.cpp, sim/ModuleFaults.cpp, sim/ModulePresets.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, sim/WireTrace.cpp
// The virtual module answering frames built by the host's codec.
#include "HostHarness.h"

namespace corvane::test
{
namespace
{
using modulewire::HostFrame;

TEST (VirtualModule, PortNamesFollowThePresetsMode)
{
    struct Case
    {
        const char* preset;
        const char* nameContains;
        VirtualModule::Mode mode;
    };
    const Case cases[] = {
        { "qzt242", "QZTHK", VirtualModule::Mode::updater },
        { "plain-blocks", "QZTHK", VirtualModule::Mode::updater },
        { "km52", "KM52", VirtualModule::Mode::updater },
        { "regular-ping", "Kp300", VirtualModule::Mode::regularFirmware },
        { "regular-listed", "Kp800", VirtualModule::Mode::regularFirmware },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.preset);
        HostHarness host (c.preset);
        EXPECT_EQ (host.module->mode(), c.mode);
        EXPECT_TRUE (host.module->portName().contains (c.nameContains));
        // Exactly one port each way, both under the module's own name; a leftover or extra port
        // would make the lists differ.
        EXPECT_EQ (host.bus.getInputNames(), juce::StringArray (host.module->portName()));
        EXPECT_EQ (host.bus.getOutputNames(), juce::StringArray (host.module->portName()));
    }
}

TEST (VirtualModule, IdentifyReplyEchoesThePortIndexWithOrWithoutChecksumMode)
{
    struct Case
    {
        const char* preset;
        bool checksumMode;
        // A module with checksum mode adds one byte to its identify reply, hence 9 bytes against
        // 8.
        size_t length;
    };
    for (const auto& c : { Case { "qzt242", true, 9 }, Case { "plain-blocks", false, 8 }, Case { "km52", true, 9 } })
    {
        HostHarness host (c.preset);
        // 127 is the largest value a SysEx data byte can hold, since the top bit must be clear.
        for (int pp : { 0, 1, 5, 127 })
        {
            SCOPED_TRACE (juce::String (c.preset) + " pp " + juce::String (pp));
            const auto replies = host.identify (pp);
            ASSERT_EQ (replies.size(), 1u);
            const auto& r = replies[0];
            EXPECT_EQ (r.size(), c.length);
            ASSERT_EQ (sysex::classify (r.data(), r.size()), sysex::ReplyKind::identifyReply);
            // Parsed only after classify has confirmed the kind, which is why that check is an
            // ASSERT.
            const auto parsed = sysex::parseIdentifyReply (r.data(), r.size());
            EXPECT_EQ (parsed.portIndex, pp);
            EXPECT_EQ (parsed.checksumMode, c.checksumMode);
        }
    }
}

TEST (VirtualModule, RegularFirmwareAnswersThePingAndRestartsIntoItsUpdaterOnTheSwitch)
{
    HostHarness host ("regular-ping");
    EXPECT_TRUE (host.identify (0).empty()); // not a listed model: the query means nothing to it
    EXPECT_EQ (host.module->mode(), VirtualModule::Mode::regularFirmware);

    const auto replies = host.ping();
    ASSERT_EQ (replies.size(), 1u);
    EXPECT_EQ (replies[0], (Bytes { 0xF0, 0x00, 0x20, 0x54, 0x05, 0x06, 0x00, 0xF7 }));
    EXPECT_EQ (sysex::classify (replies[0].data(), replies[0].size()), sysex::ReplyKind::pingReply);

    // The switch itself gets no answer; the restart shows only in the mode and in the port names.
    EXPECT_TRUE (host.switchToUpdater().empty());
    EXPECT_EQ (host.module->mode(), VirtualModule::Mode::updater);
    EXPECT_TRUE (host.bus.getInputNames()[0].contains ("QZTHK"));
    // Joining the list checks all the names in it at once.
    EXPECT_FALSE (host.bus.getOutputNames().joinIntoString ("|").contains ("Kp300"));

    // The old ports are dead; on the new ones the updater answers, and no longer pings.
    EXPECT_TRUE (host.identify (0).empty());
    // Opens the ports that are there now. Without it the harness would go on sending to the dead
    // ones, as in the line before.
    ASSERT_TRUE (host.connect());
    EXPECT_EQ (host.identify (0).size(), 1u);
    EXPECT_TRUE (host.ping().empty());
}

TEST (VirtualModule, AListedModelRestartsIntoItsUpdaterOnTheIdentifyQuery)
{
    HostHarness host ("regular-listed");
    // Pinged first, as the identify query ends the regular firmware.
    EXPECT_EQ (host.ping().size(), 1u);
    // A listed model takes the query itself as the order to restart, so the host gets no reply and
    // finds the updater under its new port name instead.
    EXPECT_TRUE (host.identify (0).empty());
    EXPECT_EQ (host.module->mode(), VirtualModule::Mode::updater);
    EXPECT_EQ (host.bus.getOutputNames(), juce::StringArray (portnames::updaterPortName));
}

TEST (VirtualModule, AcceptsOnlyTheDriverThatDescribesItsFlash)
{
    const auto own = preset ("qzt242").driver;
    // Each case changes one thing in the driver the module does accept, so a refusal can be traced
    // to that change.
    struct Case
    {
        const char* name;
        std::function<void (DriverSpec&)> change;
        int status;
    };
    const std::vector<Case> cases {
        { "its own driver", [] (DriverSpec&) {}, 0x00 },
        { "another chip", [] (DriverSpec& d) { d.chipName = "QZT205"; }, 0x01 },
        { "another flash type", [] (DriverSpec& d) { d.flashType = "S29GL256x2_R"; }, 0x01 },
        { "another sector list", [] (DriverSpec& d) { d.regions = { { 64, 256 } }; }, 0x01 },
        { "one sector short", [] (DriverSpec& d) { d.regions.back().second = 254; }, 0x01 },
        { "a long body over several blocks", [] (DriverSpec& d) { d.programBody = patternBytes (9000, 3); }, 0x00 },
    };
    // One module serves all the cases in turn, so this also shows that a refused driver does not
    // spoil the next upload: the last case is accepted after four refusals.
    HostHarness host ("qzt242");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh copy for each case, so the changes do not add up.
        auto spec = own;
        c.change (spec);
        const auto statuses = host.upload (makeDriverBytes (spec));
        EXPECT_EQ (statuses, std::vector<int> (statuses.size(), 0x00)); // every block taken
        // The verdict comes here and not during the upload: blocks of a driver that does not fit
        // are taken with 00 like the others.
        EXPECT_EQ (host.command05 (0), c.status);
        EXPECT_EQ (host.module->lastDriverAccepted(), c.status == 0);
    }
}

TEST (VirtualModule, EveryPresetAcceptsItsOwnDriverAndNoOtherPresetsOne)
{
    const auto names = presetNames();
    for (const auto& moduleName : names)
    {
        HostHarness host (moduleName.toRawUTF8());
        // A module running its regular firmware takes no uploads yet, so it is first switched and
        // then reached again on its new ports.
        if (host.module->mode() != VirtualModule::Mode::updater)
        {
            host.switchToUpdater();
            ASSERT_TRUE (host.connect());
        }
        for (const auto& driverName : names)
        {
            const auto driver = preset (driverName.toRawUTF8()).driver;
            const auto own = host.module->config().driver;
            // The verdict depends on regions, chip name and flash type alone. Two presets that
            // agree in all three accept each other's driver, so the expected status is worked out
            // and not taken from the preset names.
            const bool same = driver.regions == own.regions && driver.chipName == own.chipName && driver.flashType == own.flashType;
            SCOPED_TRACE (moduleName + " given the driver of " + driverName);
            EXPECT_EQ (host.runDriver (driver), same ? 0x00 : 0x01);
        }
        // Comes after the module has accepted a driver at least once, so an earlier success must
        // not carry over.
        EXPECT_EQ (host.runDriver (unfittingDriver (host.module->config())), 0x01);
    }
}

TEST (VirtualModule, RunsASupportProgramForABank)
{
    HostHarness host ("qzt242");
    // The same command without an upload before it is refused, so the 00 further down is due to
    // the program.
    EXPECT_EQ (host.command05 (0), 0x01); // nothing uploaded yet
    const auto program = patternBytes (5000, 9);
    // 5000 bytes fill one block of 4096 and part of a second, hence two statuses.
    EXPECT_EQ (host.upload (program), (std::vector<int> { 0, 0 }));
    EXPECT_EQ (host.command05 (0x400), 0x00);
    EXPECT_EQ (host.module->lastSupportBank(), 0x400);
    EXPECT_EQ (host.upload (program), (std::vector<int> { 0, 0 }));
    // Bank 0 is also the argument used for a driver, so the module has to go by what was uploaded
    // and not by the bank.
    EXPECT_EQ (host.command05 (0), 0x00); // bank 0 runs it too
    EXPECT_EQ (host.module->supportProgramRuns(), 2);
    EXPECT_EQ (host.module->lastSupportBank(), 0);
}

TEST (VirtualModule, CountsTheFramesItSees)
{
    HostHarness host ("qzt242");
    host.identify (0);
    host.upload (makeDriverBytes (host.module->config().driver));
    host.command05 (0);
    host.erase (0x20000);
    host.write (0x20000, patternBytes (8192, 1));
    host.read (0x20000, true);
    // Well-formed from F0 to F7 but with a command byte the module does not know; it is counted
    // all the same.
    host.send (Bytes { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x7F, 0xF7 });
    EXPECT_EQ (host.module->framesSeen (HostFrame::identifyQuery), 1);
    EXPECT_EQ (host.module->framesSeen (HostFrame::driverUpload), 1);
    EXPECT_EQ (host.module->framesSeen (HostFrame::writeAddress), 1);
    // One block for the driver and two for the 8192 bytes written, as 8192 / 4096 = 2.
    EXPECT_EQ (host.module->framesSeen (HostFrame::dataBlock), 3);
    EXPECT_EQ (host.module->framesSeen (HostFrame::command05), 1);
    EXPECT_EQ (host.module->framesSeen (HostFrame::sectorErase), 1);
    EXPECT_EQ (host.module->framesSeen (HostFrame::readRequest), 1);
    EXPECT_EQ (host.module->framesSeen (HostFrame::unknown), 1);
    // The sum of the counts above: 1 + 1 + 1 + 3 + 1 + 1 + 1 + 1 = 10.
    EXPECT_EQ (host.module->framesSeenTotal(), 10);
}

// Frames that are not the protocol never crash the module and get no answer, except
// a data block that does not hold 4096 bytes, which is refused with a status.
TEST (VirtualModule, MalformedFramesAreRefusedOrIgnored)
{
    HostHarness host ("qzt242");
    sysex::Frame f;
    sysex::buildWriteAddress (f, 0x20000);
    // It makes the blocks below fail for their size and not for a missing address.
    EXPECT_TRUE (host.send (f).empty()); // a write address is standing
    const std::vector<Bytes> ignored {
        { 0xF0, 0xF7 },
        { 0xF0, 0x00, 0x20, 0x55, 0x7D, 0x08, 0x00, 0xF7 },      // another manufacturer
        { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x08, 0xF7 },            // identify without pp
        { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x02, 0x00, 0x00, 0xF7 }, // address cut short
        { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x02, 0, 0, 0, 0, 0x05, 0xF7 },
        { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x08, 0x00 },            // no F7
        { 0xF0, 0x00, 0x20, 0x54, 0x05, 0x08, 0x04, 0xF7 },      // a switch to somewhere else
    };
    // The failing frame is printed in hex, since the loop alone would not tell which one was
    // answered.
    for (const auto& frame : ignored)
        EXPECT_TRUE (host.send (frame).empty()) << hexBytes (frame.data(), frame.size());

    Bytes shortBlock { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x01 };
    // Far fewer bytes than a packed block of 4096 needs, though the frame's start and end are
    // right.
    for (int i = 0; i < 100; ++i)
        shortBlock.push_back (0x11);
    shortBlock.push_back (0xF7);
    EXPECT_EQ (HostHarness::onlyStatus (host.send (shortBlock)), 0x01);

    const Bytes block (4096, 0x00);
    sysex::buildDataBlock (f, block.data());
    auto longBlock = f.toVector();
    // Inserted before the closing F7, so the frame stays well-formed and only its length is wrong.
    longBlock.insert (longBlock.end() - 1, { 0x01, 0x02, 0x03 });
    EXPECT_EQ (HostHarness::onlyStatus (host.send (longBlock)), 0x01);
    // FF is what erased flash reads as. The long block held zeros, so programming any part of it
    // from the start would show here.
    EXPECT_EQ (host.module->flashByte (0x20000), 0xFF); // nothing was programmed

    // A data block with no write address or upload announced before it.
    host.identify (0);
    // The frame is the intact block, as longBlock was a copy. It is refused because the identify
    // query before it has ended the standing write address.
    EXPECT_EQ (HostHarness::onlyStatus (host.send (f)), 0x01);
}

TEST (VirtualModule, ThreadedDeliveryRunsAWholeWriteAndRead)
{
    // The module on the bus's thread, for ThreadSanitizer: write, read back, compare.
    VirtualMidiBus bus (VirtualMidiBus::Delivery::threaded);
    auto config = preset ("qzt242");
    config.packetDataBytes = 1000;
    // Nothing in this test answers the packets, so the module must send them all without waiting
    // for an acknowledgement.
    config.packetAcknowledge = false;
    VirtualModule module (bus, config);

    struct Inbox : MidiInputHandler
    {
        std::mutex lock;
        std::vector<Bytes> messages;
        void handleIncomingSysEx (MidiInputPort*, const uint8_t* d, size_t n) override
        {
            const std::lock_guard<std::mutex> g (lock);
            messages.emplace_back (d, d + n);
        }
    } inbox;
    auto in = bus.openInput (0, inbox);
    auto out = bus.openOutput (0);
    in->start();

    // All four steps are sent without waiting for a status. This works because the bus hands them
    // over in the order they were sent.
    sysex::Frame f;
    sysex::buildSectorErase (f, 0x20000);
    out->sendSysEx (f.data(), f.size);
    const auto data = patternBytes (4096, 5);
    sysex::buildWriteAddress (f, 0x20000);
    out->sendSysEx (f.data(), f.size);
    sysex::buildDataBlock (f, data.data());
    out->sendSysEx (f.data(), f.size);
    sysex::buildReadRequest (f, 0x20000);
    out->sendSysEx (f.data(), f.size);
    ASSERT_TRUE (bus.waitUntilIdle (10000));

    // The bus is idle by now; the lock also makes the bus thread's writes visible here, which
    // ThreadSanitizer checks.
    const std::lock_guard<std::mutex> g (inbox.lock);
    ASSERT_EQ (inbox.messages.size(), 2u + 5u); // two statuses, five packets of at most 1000 bytes
    // Room for the 4096 bytes of data and four more that belong to the checksum.
    Bytes block (4100);
    int position = 0;
    // Starts at 2 to skip the statuses of the erase and the data block; the write address gets
    // none. position runs on from packet to packet, so each one is unpacked behind the last.
    for (size_t i = 2; i < inbox.messages.size(); ++i)
        sysex::unpack7in8 (sysex::packetPayload (inbox.messages[i].data()), sysex::packetPayloadSize (inbox.messages[i].size()),
                           block.data(), position, 4100);
    EXPECT_EQ (position, 4100);
    EXPECT_TRUE (sysex::blockChecksumMatches (block.data()));
    // Compares the 4096 bytes written; the four behind them were covered by the checksum.
    EXPECT_TRUE (std::equal (data.begin(), data.end(), block.begin()));
}

} // namespace
} // namespace corvane::test

namespace corvane::test
{
namespace
{
// The timing model holds replies back on the bus thread; only lower bounds are
// checked, so a slow machine cannot make this fail.
TEST (VirtualModule, ThreadedTimingModelAndLaterStatusDelayReplies)
{
    using Clock = std::chrono::steady_clock;
    VirtualMidiBus bus (VirtualMidiBus::Delivery::threaded);
    auto config = preset ("qzt242");
    config.timing.latencyMs = 10.0;
    // At a million bytes a second the link time stays small but visible: a block of 4096 bytes,
    // packed seven into eight, is close to 4700 bytes and takes about 4.7 ms.
    config.timing.hostToModuleBytesPerSecond = 1000000.0;
    config.timing.moduleToHostBytesPerSecond = 1000000.0;
    config.timing.blockProgramMs = 15.0;
    config.timing.laterStatusMs = 40.0;
    juce::String error;
    // The fault applies to the second data block, which first answers 02 and gives its real status
    // later. The faults have to be in the config before the module is made from it.
    ASSERT_TRUE (parseFaults ("status-02@2", config.faults, error));
    VirtualModule module (bus, config);

    struct Arrivals : MidiInputHandler
    {
        std::mutex lock;
        // The time is taken in the handler, on the bus's thread, so a slow test thread does not
        // distort it.
        std::vector<std::pair<int, Clock::time_point>> statuses;
        void handleIncomingSysEx (MidiInputPort*, const uint8_t* d, size_t) override
        {
            const std::lock_guard<std::mutex> g (lock);
            statuses.emplace_back (sysex::statusOf (d), Clock::now());
        }
    } arrivals;
    auto in = bus.openInput (0, arrivals);
    auto out = bus.openOutput (0);
    in->start();

    sysex::Frame f;
    // Gets no status, so the three arrivals below belong to the two data blocks.
    sysex::buildWriteAddress (f, 0x20000);
    out->sendSysEx (f.data(), f.size);
    const Bytes block (4096, 0x5A);
    sysex::buildDataBlock (f, block.data());
    // Read before the block is handed to the bus, so the measured times can come out too long but
    // not too short.
    const auto sent = Clock::now();
    out->sendSysEx (f.data(), f.size); // status 1: 10 + 4.7 + 15 + 0.008 ms
    out->sendSysEx (f.data(), f.size); // status 2: 02 at once, then 00 after 40 ms more
    ASSERT_TRUE (bus.waitUntilIdle (5000)); // the delayed status is queued already

    const std::lock_guard<std::mutex> g (arrivals.lock);
    // Two blocks, three statuses: one for the first block, the busy one and the real one for the
    // second.
    ASSERT_EQ (arrivals.statuses.size(), 3u);
    EXPECT_EQ (arrivals.statuses[0].first, 0x00);
    EXPECT_EQ (arrivals.statuses[1].first, 0x02);
    EXPECT_EQ (arrivals.statuses[2].first, 0x00);
    const auto ms = [&] (size_t i) { return std::chrono::duration<double, std::milli> (arrivals.statuses[i].second - sent).count(); };
    // Lower bounds from the moment of sending only: a loaded machine delivers late, never
    // early. The busy status waits for the link behind status 1 (about 29.7 ms); the real
    // one comes 40 ms plus the block's 15 ms of programming after it.
    EXPECT_GE (ms (0), 29.0);
    EXPECT_GE (ms (1), 29.0);
    // 29 + 40 + 15 = 84 ms at the least. The 29.0 is set a little below the worked-out 29.7 ms.
    EXPECT_GE (ms (2), 29.0 + 40.0 + 15.0);
    // The write address moves on by one block: 0x20000 + 0x1000 = 0x21000 is the first byte of the
    // second block.
    EXPECT_EQ (module.flashByte (0x21000), 0x5A); // the busy block was programmed too
}

} // namespace
} // namespace corvane::test
