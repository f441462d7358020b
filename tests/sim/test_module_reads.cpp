// Covers: link/SysEx.cpp, sim/ModuleFaults.cpp, sim/ModulePresets.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp
// Reads: one block in one packet or in many, with and without packet acknowledges.
#include "HostHarness.h"

namespace corvane::test
{
namespace
{
// Each case programs one block and reads it twice: first with a bare request, to see what the
// module sends unprompted, then through host.read, which acknowledges packets until the block is
// complete.
TEST (VirtualModule, ReadsInOneOrManyPacketsInBothAcknowledgeModes)
{
    struct Case
    {
        bool checksumMode;
        int packetDataBytes;
        bool acknowledge;
        int packets;
    };
    // A block is 4100 bytes with its trailer in checksum mode and 4096 without, and the packet
    // count is that length divided by the packet size, rounded up: 4100 / 700 gives 6, 4096 / 1000
    // gives 5, 4100 / 4099 gives 2. A size of 0 puts the whole block in one packet.
    const Case cases[] = {
        { true, 0, false, 1 },     { false, 0, false, 1 },    { true, 0, true, 1 },
        { true, 700, false, 6 },   { true, 700, true, 6 },    { false, 1024, true, 4 },
        { false, 1000, false, 5 }, { true, 1, true, 4100 },   { true, 4099, true, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("checksum ") + (c.checksumMode ? "on" : "off") + ", packet " + juce::String (c.packetDataBytes)
                      + (c.acknowledge ? ", ff 00" : ", ff 01"));
        auto config = preset (c.checksumMode ? "qzt242" : "plain-blocks");
        config.packetDataBytes = c.packetDataBytes;
        config.packetAcknowledge = c.acknowledge;
        HostHarness host (config);
        const auto data = patternBytes (4096, 11);
        host.erase (0x50000);
        host.write (0x50000, data);

        // Each packet says whether it waits for the acknowledge.
        sysex::Frame request;
        sysex::buildReadRequest (request, 0x50000);
        const auto first = host.send (request);
        ASSERT_FALSE (first.empty());
        EXPECT_EQ (first.size(), c.acknowledge ? 1u : (size_t) c.packets);
        for (const auto& packet : first)
            EXPECT_EQ (sysex::packetWantsAcknowledge (packet.data()), c.acknowledge);

        // With acknowledges and several packets, the bare request above is still waiting after its
        // first packet. This new request has to start again from the first one, or the packet
        // count and the data would be off.
        const auto r = host.read (0x50000, c.checksumMode);
        ASSERT_TRUE (r.complete);
        EXPECT_EQ (r.packets, c.packets);
        // The last packet needs no acknowledge to bring another, hence one fewer than the packets.
        EXPECT_EQ (r.acknowledges, c.acknowledge ? c.packets - 1 : 0);
        EXPECT_TRUE (std::equal (data.begin(), data.end(), r.block.begin()));
        EXPECT_TRUE (! c.checksumMode || sysex::blockChecksumMatches (r.block.data()));
    }
}

TEST (VirtualModule, AOnePacketBlockHasTheLengthsTheHostExpects)
{
    // Seven bytes travel as eight, and a shorter rest takes one extra byte. 4100 bytes are 585
    // groups and 5 over, 4680 + 6 = 4686; 4096 are 585 groups and 1 over, 4680 + 2 = 4682. The
    // other 8 bytes of each length are framing.
    for (const auto& [name, length] : { std::pair { "qzt242", 4694u }, std::pair { "plain-blocks", 4690u } })
    {
        HostHarness host (name);
        sysex::Frame request;
        sysex::buildReadRequest (request, 0);
        const auto packets = host.send (request);
        ASSERT_EQ (packets.size(), 1u);
        EXPECT_EQ (packets[0].size(), length) << name;
    }
}

TEST (VirtualModule, ErasedFlashReadsWithTheErasedTrailer)
{
    HostHarness host ("qzt242");
    const auto r = host.read (0x100000, true);
    ASSERT_TRUE (r.complete);
    EXPECT_EQ (Bytes (r.block.begin() + 4096, r.block.end()), (Bytes { 0x00, 0xF8, 0x00, 0xF8 }));
}

TEST (VirtualModule, ANewRequestEndsTheReadInProgress)
{
    auto config = preset ("qzt242");
    // Five packets for 4100 bytes, so after the first one four are still owed when the erase
    // arrives.
    config.packetDataBytes = 1000;
    config.packetAcknowledge = true;
    HostHarness host (config);
    sysex::Frame f;
    sysex::buildReadRequest (f, 0);
    EXPECT_EQ (host.send (f).size(), 1u);
    sysex::buildSectorErase (f, 0x20000);
    EXPECT_EQ (HostHarness::onlyStatus (host.send (f)), 0x00);
    sysex::buildPacketAcknowledge (f);
    EXPECT_TRUE (host.send (f).empty()); // nothing left to send
}

// The module packs the block after the one it answered while the host works; that
// answer must still be the flash as it is when the host asks, faults included.
TEST (VirtualModule, ABlockReadAfterTheOneBeforeShowsTheFlashAndTheFaultsOfItsOwnTime)
{
    struct Case
    {
        const char* name;
        // The occurrence counts reads, so "@2" falls on the read of 0x61000 and the first read
        // uses up number 1.
        const char* faults;
        bool rewriteBetween; // the next block is erased and written anew between the reads
        bool checksumGood;
    };
    const Case cases[] = {
        { "unchanged flash", "", false, true },
        { "rewritten between the reads", "", true, true },
        { "bad checksum on the second read", "bad-checksum@2", false, false },
        { "bad block at the second read", "bad-block@2", false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto config = preset ("qzt242");
        juce::String error;
        ASSERT_TRUE (parseFaults (c.faults, config.faults, error)) << error;
        HostHarness host (config);
        const auto before = patternBytes (8192, 31), after = patternBytes (4096, 47);
        host.erase (0x60000);
        host.write (0x60000, before);

        ASSERT_TRUE (host.read (0x60000, true).complete);
        if (c.rewriteBetween)
        {
            // Erasing at 0x60000 clears the whole 64 KiB sector, 0x61000 included. A block packed
            // ahead during the first read would still hold the old bytes and fail the comparison.
            host.erase (0x60000);
            host.write (0x61000, after);
        }
        const auto r = host.read (0x61000, true);
        ASSERT_TRUE (r.complete);
        const auto& expected = c.rewriteBetween ? after : Bytes (before.begin() + 4096, before.end());
        EXPECT_TRUE (std::equal (expected.begin(), expected.end(), r.block.begin()));
        EXPECT_EQ (sysex::blockChecksumMatches (r.block.data()), c.checksumGood);
    }
}

} // namespace
} // namespace corvane::test
