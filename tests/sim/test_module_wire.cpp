// Covers: link/SysEx.cpp, sim/ModuleWire.cpp
// The module's own reading of the wire format, pinned to the format's examples and
// checked against the host's codec in both directions.
#include "HostHarness.h"
#include "sim/ModuleWire.h"

namespace corvane::test
{
namespace
{
using namespace modulewire;

// The expected bytes are written out by hand, so an error shared by the module's code and the
// host's codec would still show here.
TEST (ModuleWire, PacksAndSumsLikeTheFormatsExamples)
{
    const Bytes seven { 0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06 };
    // The low seven bits of each byte go first, then one byte with the top bits, the earliest
    // byte's highest: only 0x80 has its top bit set, so that byte is 0x40.
    EXPECT_EQ (pack (seven.data(), seven.size()), (Bytes { 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x40 }));
    const Bytes eight { 0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xFF };
    // The eighth byte starts a group of its own: 0xFF gives 0x7F, and its top bit lands in bit 0
    // because a short group's top bits are not shifted up to bit 6.
    EXPECT_EQ (pack (eight.data(), eight.size()), (Bytes { 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x40, 0x7F, 0x01 }));

    struct Case
    {
        const char* name;
        Bytes block;
        std::array<uint8_t, 4> trailer;
    };
    // The letters add up to 0x126 as plain bytes, which neither half of the expected trailer
    // holds, so a simple byte sum would not pass.
    Bytes abc (4096, 0x00);
    abc[0] = 'a';
    abc[1] = 'b';
    abc[2] = 'c';
    const Case cases[] = {
        { "zeros", Bytes (4096, 0x00), { 0x00, 0x00, 0x00, 0x00 } },
        { "FF", Bytes (4096, 0xFF), { 0x00, 0xF8, 0x00, 0xF8 } },
        { "abc", abc, { 0x31, 0x00, 0x4F, 0x01 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (trailer (c.block.data()), c.trailer) << c.name;
}

TEST (ModuleWire, AgreesWithTheHostsCodecOnRandomBlocks)
{
    for (uint32_t seed = 1; seed <= 20; ++seed)
    {
        const auto data = patternBytes (4096, seed);

        // Host to module: a data block frame.
        sysex::Frame frame;
        sysex::buildDataBlock (frame, data.data());
        const auto decoded = decode (frame.data(), frame.size);
        // Stops here on a wrong kind, since the payload is only meaningful for a data block.
        ASSERT_EQ (decoded.kind, HostFrame::dataBlock);
        Bytes unpacked (4096);
        ASSERT_TRUE (unpackBlock (decoded.payload, decoded.payloadSize, unpacked.data()));
        EXPECT_EQ (unpacked, data);

        // Module to host: a packet with the trailer, and the sums agree.
        Bytes withTrailer = data;
        const auto sums = trailer (data.data());
        // The trailer is packed together with the data as one run of 4100 bytes. The last group
        // therefore mixes the block's final byte with the four sums, and packing the two
        // separately would give different bytes.
        withTrailer.insert (withTrailer.end(), sums.begin(), sums.end());
        const auto packet = dataPacket (false, withTrailer.data(), withTrailer.size());
        ASSERT_TRUE (sysex::isUsableDataPacket (packet.data(), packet.size()));
        Bytes received (4100);
        // unpack7in8 moves this on as it writes; ending at 4100 shows that no byte was lost or
        // added.
        int position = 0;
        sysex::unpack7in8 (sysex::packetPayload (packet.data()), sysex::packetPayloadSize (packet.size()), received.data(), position, 4100);
        EXPECT_EQ (position, 4100);
        EXPECT_EQ (received, withTrailer);
        EXPECT_TRUE (sysex::blockChecksumMatches (received.data()));
    }
}

// One frame is reused for every message, so each builder has to set both contents and size anew,
// and each decode must come before the next build.
TEST (ModuleWire, DecodesEveryHostFrameWithItsArguments)
{
    sysex::Frame f;
    sysex::buildIdentifyQuery (f, 9);
    auto d = decode (f.data(), f.size);
    EXPECT_EQ (d.kind, HostFrame::identifyQuery);
    EXPECT_EQ (d.portIndex, 9);

    // Bank 1 offset 0x1F000 and bank 0x400 offset 0x20000.
    for (const int32_t address : { 0x3F000, 0x8020000, 0 })
    {
        sysex::buildWriteAddress (f, address);
        d = decode (f.data(), f.size);
        EXPECT_EQ (d.kind, HostFrame::writeAddress);
        EXPECT_EQ (d.byteAddress, (uint32_t) address);
        sysex::buildReadRequest (f, address);
        d = decode (f.data(), f.size);
        EXPECT_EQ (d.kind, HostFrame::readRequest);
        EXPECT_EQ (d.byteAddress, (uint32_t) address);
        sysex::buildSectorErase (f, address);
        d = decode (f.data(), f.size);
        EXPECT_EQ (d.kind, HostFrame::sectorErase);
        EXPECT_EQ (d.byteAddress, (uint32_t) address);
    }
    // 0x400 does not fit in one 7-bit data byte, so this also checks that the value is split and
    // joined in the same order on both sides.
    sysex::buildCommand05 (f, 0x400);
    d = decode (f.data(), f.size);
    EXPECT_EQ (d.kind, HostFrame::command05);
    EXPECT_EQ (d.value, 0x400);

    // These four are built without an argument, so the kind is all there is to compare.
    const std::pair<void (*) (sysex::Frame&), HostFrame> plain[] = {
        { sysex::buildPing, HostFrame::ping },
        { sysex::buildSwitch, HostFrame::switchCommand },
        { sysex::buildDriverUpload, HostFrame::driverUpload },
        { sysex::buildPacketAcknowledge, HostFrame::packetAck },
    };
    for (const auto& [build, kind] : plain)
    {
        build (f);
        EXPECT_EQ (decode (f.data(), f.size).kind, kind);
    }
}

} // namespace
} // namespace corvane::test
