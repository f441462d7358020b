// Covers: link/Communication.cpp, link/Discovery.cpp, link/FileOperations.cpp, link/PortSharing.cpp, sim/DemoFiles.cpp, sim/ModulePresets.cpp, sim/ModuleWire.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, platform/MessagePump.cpp
// Reads into a file end to end: packets, acknowledges, checksums, time-outs and retries.
#include "LinkFixture.h"

namespace corvane::test
{
namespace
{
// A small flash of four 8 KiB sectors, so that reads to the table's end stay short.
ModuleConfig smallFlash (bool checksum, int packetBytes, bool acknowledge, std::vector<ModuleFault> faults = {})
{
    auto c = presetConfig ("qzt242", std::move (faults));
    // The simulated chip and the driver's region list must describe the same sectors: reads are
    // cut at the end of the driver's table, and the flash content has to reach that far. Four
    // times 8 KiB is 0x8000 bytes.
    c.chips = { { 0, { { 8, 4 } } } };
    c.driver.regions = { { 8, 4 } };
    c.checksumMode = checksum;
    // 0 sends each block as a single packet; any other value here is the most data bytes one
    // packet carries.
    c.packetDataBytes = packetBytes;
    c.packetAcknowledge = acknowledge;
    return c;
}

struct Reader : LinkFixture
{
    // Members are initialised in the order they are declared, so config is copied from c before c
    // is moved into the module. Swapping the two declarations would copy an emptied configuration.
    explicit Reader (ModuleConfig c) : config (c), module (addModule (std::move (c)))
    {
        linkUp();
        uploadDriver (config);
        module.loadFlash (0, content.data(), content.size());
    }

    // Starts a read of `lengthWords` from `flashWords` into target.bin.
    void startRead (int flashWords, int lengthWords)
    {
        // A failed assertion leaves only this method, not the test that called it. The period goes
        // from 500 to 80 ms when the read starts, so a time-out of 26 ticks lasts about two
        // seconds instead of thirteen.
        ASSERT_TRUE (link->openReadTarget (target, 0, flashWords, lengthWords));
        EXPECT_EQ (link->timerPeriod(), 500);
        link->startRead();
        EXPECT_EQ (link->timerPeriod(), 80);
    }

    // Ticks in time-outs of 26 until an event arrives (or the limit).
    void timeOutsUntilEvent (int limit)
    {
        // Each round is one full time-out, and the events are looked at only between rounds. The
        // limit keeps a read that never ends from looping forever.
        for (int i = 0; i < limit && events.events.empty(); ++i)
            ticks (26);
    }

    ModuleConfig config;
    VirtualModule& module;
    Bytes content = patternBytes (0x8000, 21);
    juce::File target = scratch.file ("target.bin");
};
} // namespace

TEST (Reads, BlocksArriveInOneOrManyPacketsAndTheFileHoldsExactlyTheRange)
{
    struct Case
    {
        const char* name;
        bool checksum;
        int packetBytes;
        bool acknowledge;
        int flashWords, lengthWords;
        int64_t expectedBytes;
        int requests, acknowledges;
    };
    // Offsets and lengths are in words of two bytes, so 0x1800 words are 0x3000 bytes or three
    // blocks. A block of 4096 bytes in packets of 1000 takes five, and all but the last are
    // acknowledged: 4 per block. In packets of 700 it takes six, so 5. The last range starts at
    // byte 0x6000, which leaves 0x2000 bytes before the table ends.
    const Case cases[] = {
        { "checksum, one packet per block", true, 0, false, 0, 0x1800, 0x3000, 3, 0 },
        { "plain blocks, one packet per block", false, 0, false, 0, 0x1800, 0x3000, 3, 0 },
        { "checksum, packets with acknowledges", true, 1000, true, 0, 0x1800, 0x3000, 3, 3 * 4 },
        { "plain, packets sent without waiting", false, 1000, false, 0, 0x1800, 0x3000, 3, 0 },
        { "6000 bytes: a whole block and 1904 bytes", true, 0, false, 0x800, 3000, 6000, 2, 0 },
        { "length 0 reads to the end of the table", true, 0, false, 0x1000, 0, 0x6000, 6, 0 },
        { "a range past the table is cut at its end", false, 700, true, 0x3000, 0x4000, 0x2000, 2, 2 * 5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Reader f (smallFlash (c.checksum, c.packetBytes, c.acknowledge));
        ASSERT_EQ (f.link->checksumMode(), c.checksum);
        f.startRead (c.flashWords, c.lengthWords);
        f.settle();

        EXPECT_EQ (f.events.codes(), std::vector<int> { 0 });
        EXPECT_FALSE (f.link->timerActive());
        const auto from = (size_t) c.flashWords * 2;
        EXPECT_EQ (fileBytes (f.target), Bytes (f.content.begin() + (std::ptrdiff_t) from,
                                                f.content.begin() + (std::ptrdiff_t) (from + (size_t) c.expectedBytes)));
        EXPECT_EQ (f.module.framesSeen (HostFrame::readRequest), c.requests);
        EXPECT_EQ (f.module.framesSeen (HostFrame::packetAck), c.acknowledges);
    }
}

TEST (Reads, AnExistingTargetIsReplaced)
{
    Reader f (smallFlash (true, 0, false));
    // 30000 bytes of old text, far longer than the 4096 read, so a target that was overwritten
    // without being cut would keep a tail and fail the comparison.
    f.target.replaceWithText (juce::String::repeatedString ("old", 10000));
    f.startRead (0, 0x800);
    f.settle();
    EXPECT_EQ (fileBytes (f.target), Bytes (f.content.begin(), f.content.begin() + 4096));
}

TEST (Reads, TheTwentySixthSilentTickFiresAndABlockFailsOnItsEleventhTimeOut)
{
    // Frames: identify, driver upload, one driver block; silent from the read request on.
    Reader f (smallFlash (true, 0, false, { { FaultKind::silence, 4 } }));
    f.startRead (0, 0x800);
    f.settle();

    f.ticks (25);
    EXPECT_EQ (f.module.framesSeen (HostFrame::readRequest), 1);
    f.ticks (1);
    EXPECT_EQ (f.module.framesSeen (HostFrame::readRequest), 2);
    // The first time-out has already brought the second request. Time-outs 2 to 10 add nine more,
    // which makes eleven: the original and ten repeats.
    for (int timeOut = 2; timeOut <= 10; ++timeOut)
        f.ticks (26);
    EXPECT_EQ (f.module.framesSeen (HostFrame::readRequest), 11);
    EXPECT_TRUE (f.events.events.empty());
    EXPECT_TRUE (f.platform.sleeps.size() == 1); // only the construction pause so far

    f.ticks (26);
    EXPECT_EQ (f.events.codes(), std::vector<int> { 42 });
    EXPECT_EQ (f.module.framesSeen (HostFrame::readRequest), 11);
    EXPECT_FALSE (f.link->timerActive());
    EXPECT_EQ (f.link->engineState(), EngineState::idle);
    // 500 is the pause at construction and 10 the one taken when the link is given up.
    EXPECT_EQ (f.platform.sleeps, (std::vector<int> { 500, 10 }));

    // The failure closed the linked pair.
    f.link->sendCommand05 (1);
    f.settle();
    EXPECT_EQ (f.events.codes(), (std::vector<int> { 42, 8 }));
}

TEST (Reads, AWriteFailsOnItsFirstTimeOut)
{
    // Frames: identify, driver upload, one driver block, then the first sector erase goes unanswered.
    Reader f (smallFlash (true, 0, false, { { FaultKind::silence, 4 } }));
    const auto file = f.scratch.file ("image.bin");
    writeBytes (file, patternBytes (0x2000, 1));
    f.link->programFile (file, 0, 0, 0, 0x1000);
    f.ticks (25);
    EXPECT_TRUE (f.events.events.empty());
    f.ticks (1);
    EXPECT_EQ (f.events.codes(), std::vector<int> { 42 });
    EXPECT_EQ (f.module.framesSeen (HostFrame::sectorErase), 1);
}

TEST (Reads, BadChecksumsAreFetchedAgainAtOnceOutsideTheRetryCount)
{
    // Nine lost packets, a bad checksum, nine more lost packets: eighteen time-outs in
    // all, but never more than nine in a row for the block, so the read succeeds.
    std::vector<ModuleFault> faults;
    for (int n = 1; n <= 19; ++n)
        faults.push_back ({ n == 10 ? FaultKind::badChecksum : FaultKind::dropPacket, n });
    // With one packet per block each fault number stands for one copy of the block, so 19 faults
    // spoil the first 19 copies and the twentieth is intact.
    Reader f (smallFlash (true, 0, false, faults));
    f.startRead (0, 0x800);
    f.settle();
    f.timeOutsUntilEvent (30);

    EXPECT_EQ (f.events.codes(), std::vector<int> { 0 });
    // One original request, 18 repeats after time-outs and one after the bad checksum.
    EXPECT_EQ (f.module.framesSeen (HostFrame::readRequest), 20);
    EXPECT_EQ (fileBytes (f.target), Bytes (f.content.begin(), f.content.begin() + 4096));
}

// Bad copies of one block are fetched again at once, ten times in a row at most: the
// eleventh ends the read with no response, without waiting for any tick.
TEST (Reads, ABlockIsFetchedAgainTenTimesAtMostForItsChecksum)
{
    struct Case
    {
        const char* name;
        std::vector<ModuleFault> faults;
        std::vector<int> events;
        int requests;
    };
    std::vector<ModuleFault> tenBad, tenBadOfEachBlock;
    for (int n = 1; n <= 10; ++n)
        tenBad.push_back ({ FaultKind::badChecksum, n });
    // Copy 11 is left intact and completes the first block. Copies 12 to 21 spoil the second block
    // ten times, and copy 22 completes it. A count carried over from the first block would fail at
    // copy 12.
    for (int n = 1; n <= 21; ++n)
        if (n != 11)
            tenBadOfEachBlock.push_back ({ FaultKind::badChecksum, n });
    const Case cases[] = {
        { "ten bad copies, then an intact one", tenBad, { 0 }, 11 + 1 },
        { "the count starts again with each block", tenBadOfEachBlock, { 0 }, 22 },
        { "a block that never arrives intact", { { FaultKind::badBlock, 2 } }, { 42 }, 1 + 11 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Reader f (smallFlash (true, 1000, true, c.faults));
        f.startRead (0, 0x1000);
        f.settle();
        EXPECT_EQ (f.events.codes(), c.events);
        EXPECT_EQ (f.module.framesSeen (HostFrame::readRequest), c.requests);
        EXPECT_FALSE (f.link->timerActive());
        // The content is compared only after a success. After a failure the file may end anywhere,
        // so the idle engine is checked instead.
        if (c.events == std::vector<int> { 0 })
            EXPECT_EQ (fileBytes (f.target), Bytes (f.content.begin(), f.content.begin() + 0x2000));
        else
            EXPECT_EQ (f.link->engineState(), EngineState::idle);
    }
}

TEST (Reads, ABadChecksumNeedsNoTick)
{
    Reader f (smallFlash (true, 1000, true, { { FaultKind::badChecksum, 2 } }));
    f.startRead (0, 0x1800);
    f.settle();
    EXPECT_EQ (f.events.codes(), std::vector<int> { 0 });
    // Three blocks and one repeat of the second, all before the first tick because settle alone
    // carries the read to its end.
    EXPECT_EQ (f.module.framesSeen (HostFrame::readRequest), 4);
    EXPECT_EQ (fileBytes (f.target), Bytes (f.content.begin(), f.content.begin() + 0x3000));
}

TEST (Reads, ALostPacketIsRecoveredByTheTimeOut)
{
    Reader f (smallFlash (false, 1000, true, { { FaultKind::dropPacket, 3 } }));
    f.startRead (0, 0x1000);
    f.settle();
    // The module waits for an acknowledge that the lost third packet cannot bring, so nothing
    // moves until a time-out.
    EXPECT_TRUE (f.events.events.empty());
    f.ticks (26);
    EXPECT_EQ (f.events.codes(), std::vector<int> { 0 });
    // The repeated block starts from its beginning. Had the two packets received before the loss
    // been kept, their bytes would stand in the file twice.
    EXPECT_EQ (fileBytes (f.target), Bytes (f.content.begin(), f.content.begin() + 0x2000));
}

} // namespace corvane::test
