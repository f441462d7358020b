// Covers: link/SysEx.cpp
// The bytes on the wire: frames, recognition, 7-in-8 packing and the block checksum.
#include "link/SysEx.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

using namespace corvane::sysex;
using Bytes = std::vector<uint8_t>;

namespace
{
// Starts from a fresh Frame so that no bytes of an earlier message can show up in the result.
// Taking a function lets one table hold builders with different arguments.
Bytes built (const std::function<void (Frame&)>& build)
{
    Frame frame;
    build (frame);
    return frame.toVector();
}

// The generator is passed by reference and advances with each call, so successive blocks differ.
// mt19937 output is fixed by the C++ standard, so a fixed seed gives the same bytes on each run.
Bytes randomBytes (std::mt19937& rng, size_t count)
{
    Bytes out (count);
    for (auto& b : out)
        b = static_cast<uint8_t> (rng());
    return out;
}

// Packing n bytes takes n plus one collector per started group of seven, so twice the size plus 8
// is always enough room and the result is cut only by the resize to the returned length.
Bytes packed (const Bytes& src)
{
    Bytes out (src.size() * 2 + 8);
    out.resize (pack7in8 (src.data(), src.size(), out.data(), out.size()));
    return out;
}

// A data packet as the module sends it: F0 00 20 54 7D 01 ff <payload> F7.
Bytes modulePacket (const uint8_t* payload, size_t count, uint8_t flag = 0x01)
{
    // Seven bytes before the payload and one after it. The host's own data frame has no flag byte,
    // so its payload starts one byte earlier, at index 6.
    Bytes m { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x01, flag };
    m.insert (m.end(), payload, payload + count);
    m.push_back (0xF7);
    return m;
}
} // namespace

//==============================================================================
TEST (SysExFrames, EachHostFrameHasItsExactBytes)
{
    struct Case
    {
        const char* name;
        std::function<void (Frame&)> build;
        Bytes expected;
    };
    // Bank 1 offset 0x1F000 and bank 0 offset 0x3F000 are the same byte address, 0x3F000, hence
    // the same bytes. Halved it is 0x1F800, which splits into the 7-bit groups 00 07 70 00,
    // highest first. The byte after the address is 00 for a write and 01 for a read. The value of
    // command 05 is not halved: 0x1234 splits into 0x24 and 0x34.
    const Case cases[] = {
        { "identify query", [] (Frame& f) { buildIdentifyQuery (f, 3); }, { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x08, 0x03, 0xF7 } },
        { "ping", [] (Frame& f) { buildPing (f); }, { 0xF0, 0x00, 0x20, 0x54, 0x05, 0x06, 0xF7 } },
        { "switch", [] (Frame& f) { buildSwitch (f); }, { 0xF0, 0x00, 0x20, 0x54, 0x05, 0x08, 0x03, 0xF7 } },
        { "write address bank 1 offset 0x1F000", [] (Frame& f) { buildWriteAddress (f, byteAddress (1, 0x1F000)); },
          { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x02, 0x00, 0x07, 0x70, 0x00, 0x00, 0xF7 } },
        { "read request bank 1 offset 0x1F000", [] (Frame& f) { buildReadRequest (f, byteAddress (1, 0x1F000)); },
          { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x02, 0x00, 0x07, 0x70, 0x00, 0x01, 0xF7 } },
        { "read request bank 0 offset 0x3F000", [] (Frame& f) { buildReadRequest (f, byteAddress (0, 0x3F000)); },
          { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x02, 0x00, 0x07, 0x70, 0x00, 0x01, 0xF7 } },
        { "driver upload", [] (Frame& f) { buildDriverUpload (f); }, { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x03, 0xF7 } },
        { "sector erase bank 0 offset 0xF000", [] (Frame& f) { buildSectorErase (f, byteAddress (0, 0xF000)); },
          { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x04, 0x00, 0x01, 0x70, 0x00, 0xF7 } },
        { "sector erase at 0x1000000", [] (Frame& f) { buildSectorErase (f, 0x1000000); },
          { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x04, 0x04, 0x00, 0x00, 0x00, 0xF7 } },
        { "command 05 value 0x1234", [] (Frame& f) { buildCommand05 (f, 0x1234); },
          { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x05, 0x24, 0x34, 0xF7 } },
        { "command 05 value 1", [] (Frame& f) { buildCommand05 (f, 1); }, { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x05, 0x00, 0x01, 0xF7 } },
        { "packet acknowledge", [] (Frame& f) { buildPacketAcknowledge (f); }, { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x00, 0x00, 0xF7 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (built (c.build), c.expected) << c.name;
}

TEST (SysExFrames, AddressesAreHalvedOnTheWireAndCutTo28Bits)
{
    // A bank spans 0x20000 bytes, so bank 1 adds 0x20000 to the offset.
    EXPECT_EQ (byteAddress (1, 0x1F000), 0x3F000);
    EXPECT_EQ (wireAddress (0x3F000), 0x1F800u);
    // In halved units a bank is 0x10000 and the offset 0x100 becomes 0x80.
    EXPECT_EQ (wireAddress (byteAddress (3, 0x100)), 3u * 0x10000u + 0x80u);

    uint8_t out[4] {};
    // Four groups of seven bits hold 28 bits, so the top four bits of the word are lost without an
    // error.
    encode28 (0xFFFFFFFFu, out);
    EXPECT_EQ (Bytes (out, out + 4), (Bytes { 0x7F, 0x7F, 0x7F, 0x7F }));
    encode28 (0x10000000u | 0x1F800u, out); // bit 28 is dropped
    EXPECT_EQ (Bytes (out, out + 4), (Bytes { 0x00, 0x07, 0x70, 0x00 }));

    uint8_t v[2] {};
    // The largest value that two 7-bit bytes can hold.
    encode14 (0x3FFF, v);
    EXPECT_EQ (Bytes (v, v + 2), (Bytes { 0x7F, 0x7F }));
}

TEST (SysExFrames, DataBlockFrameIs4689BytesOfSevenBitData)
{
    std::mt19937 rng (7);
    const auto block = randomBytes (rng, blockSize);
    Frame frame;
    buildDataBlock (frame, block.data());

    // 6 header bytes, 4682 packed bytes and the closing F7. Fatal, because the checks below index
    // into the frame by this layout.
    ASSERT_EQ (frame.size, size_t (dataBlockFrameSize));
    EXPECT_EQ (Bytes (frame.bytes.begin(), frame.bytes.begin() + 6), (Bytes { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x01 }));
    EXPECT_EQ (frame.bytes[frame.size - 1], 0xF7);
    // Leaves out the first and last byte, since F0 and F7 are the only ones allowed to have the
    // top bit set. Any other such byte would break the message, as MIDI reserves those values for
    // status bytes.
    for (size_t i = 1; i + 1 < frame.size; ++i)
        ASSERT_LT (frame.bytes[i], 0x80) << "byte " << i;

    // 585 full groups, then the last data byte and its collector (top bit in bit 0).
    EXPECT_EQ (frame.bytes[6 + 585 * 8], block[4095] & 0x7F);
    // 4096 is 585 * 7 + 1, so a single byte is left for the last group. It sits at 4686, its
    // collector at 4687 and F7 at 4688.
    EXPECT_EQ (frame.bytes[6 + 585 * 8 + 1], block[4095] >> 7);
}

//==============================================================================
TEST (SysExPacking, PacksTheDescribedExamples)
{
    // The eighth byte of a group collects the top bits of the seven before it, the first one in
    // bit 6. Only 0x80 has its top bit set here, so the collector is 0x40.
    EXPECT_EQ (packed ({ 0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06 }),
               (Bytes { 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x40 }));
    EXPECT_EQ (packed ({ 0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xFF }),
               (Bytes { 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x40, 0x7F, 0x01 }));
    // A short group still ends with a collector, and its last data byte always uses bit 0. With
    // two bytes the top bits go to bits 1 and 0, giving 0x03.
    EXPECT_EQ (packed ({ 0x81, 0x82 }), (Bytes { 0x01, 0x02, 0x03 }));
    // No input gives no output, not even a collector.
    EXPECT_EQ (packed ({}), Bytes {});
    EXPECT_EQ (packed (Bytes (blockSize, 0xAA)).size(), size_t (packedBlockSize));
}

TEST (SysExPacking, NeverWritesPastTheGivenCapacity)
{
    const Bytes src (100, 0xFF);
    // 100 bytes pack to 115, so all these capacities cut the output short and the return value
    // equals the capacity. 7 stops just before the first collector, 8 just after it, and 9 one
    // byte into the second group.
    for (size_t capacity : { size_t (0), size_t (1), size_t (7), size_t (8), size_t (9), size_t (50) })
    {
        // Four spare bytes act as a guard. Packed 0xFF bytes come out as 0x7F, so an overrun
        // cannot look like the 0x55 fill.
        Bytes dst (capacity + 4, 0x55);
        EXPECT_EQ (pack7in8 (src.data(), src.size(), dst.data(), capacity), capacity);
        for (size_t i = capacity; i < dst.size(); ++i)
            EXPECT_EQ (dst[i], 0x55) << "capacity " << capacity;
    }
}

TEST (SysExPacking, ModulePacketLengthsForPlainAndChecksumBlocks)
{
    // One packet carrying a whole block: 4690 bytes plain, 4694 bytes with the checksum.
    const Bytes plain (blockSize, 0x11);
    const Bytes withSums (checksumBlockSize, 0x11);
    const auto p1 = packed (plain);
    const auto p2 = packed (withSums);
    // 4096 bytes pack to 4682, and 4100 bytes to 585 full groups plus a group of five with its
    // collector, 4686. The packet adds 8 to both.
    EXPECT_EQ (modulePacket (p1.data(), p1.size()).size(), 4690u);
    EXPECT_EQ (modulePacket (p2.data(), p2.size()).size(), 4694u);
}

TEST (SysExPacking, RandomBlocksSurvivePackingAndUnpackingInOneOrManyPackets)
{
    std::mt19937 rng (2024);
    // Even rounds use the plain block size and odd rounds the size with checksum. The last four
    // bytes are random here, because packing treats them like other data and does not verify them.
    for (int round = 0; round < 40; ++round)
    {
        const bool withChecksum = round % 2 == 1;
        const int capacity = withChecksum ? checksumBlockSize : blockSize;
        auto source = randomBytes (rng, (size_t) capacity);
        // With all bytes 0xFF the collectors have all their bits in use as well.
        if (round == 0)
            std::fill (source.begin(), source.end(), 0xFF);

        const auto payload = packed (source);

        // Cut the payload into packets at random group boundaries (one packet in the first rounds).
        std::vector<size_t> cuts { 0 };
        if (round >= 2)
        {
            // Rounded up so that a short last group counts too. Cuts fall only on multiples of 8
            // because each unpack call starts a new group: a cut inside a group would make a data
            // byte pass for the collector.
            const size_t groups = (payload.size() + 7) / 8;
            // Starts at 1 and stops before the count, so no packet is empty and the last one
            // always keeps the short final group.
            for (size_t g = 1; g < groups; ++g)
                if (rng() % 40 == 0)
                    cuts.push_back (g * 8);
        }
        // The end of the payload closes the final packet, since the loop below works on pairs of
        // neighbouring cuts.
        cuts.push_back (payload.size());

        Bytes block (checksumBlockSize, 0);
        // Carried from packet to packet: unpack7in8 moves it on by the bytes it stored, and the
        // next call continues from there.
        int position = 0;
        for (size_t i = 0; i + 1 < cuts.size(); ++i)
        {
            const auto message = modulePacket (payload.data() + cuts[i], cuts[i + 1] - cuts[i]);
            ASSERT_EQ (classify (message.data(), message.size()), ReplyKind::dataPacket);
            EXPECT_EQ (unpack7in8 (packetPayload (message.data()), packetPayloadSize (message.size()),
                                   block.data(), position, capacity),
                       0u);
        }

        // Must hold before the contents are compared. A position short of the capacity means that
        // bytes were lost between packets.
        ASSERT_EQ (position, capacity) << "round " << round;
        EXPECT_TRUE (std::equal (source.begin(), source.end(), block.begin())) << "round " << round;
    }
}

TEST (SysExPacking, UnpacksShortGroupsAndSkipsALoneTrailingByte)
{
    struct Case
    {
        const char* name;
        Bytes payload;
        Bytes expected;
    };
    // The last byte of a group is its collector whatever the group's length. In 01 02 02 the
    // collector has bit 1 set, which belongs to the first of two data bytes, so the result is 81
    // 02. A lone byte could only be a collector without data, so it yields nothing.
    const Case cases[] = {
        { "two-byte group", { 0x7F, 0x01 }, { 0xFF } },
        { "three-byte group", { 0x01, 0x02, 0x02 }, { 0x81, 0x02 } },
        { "full group then lone byte", { 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x40, 0x33 }, { 0x80, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06 } },
        { "lone byte only", { 0x12 }, {} },
        { "empty", {}, {} },
    };
    for (const auto& c : cases)
    {
        Bytes block (16, 0xEE);
        int position = 0;
        unpack7in8 (c.payload.data(), c.payload.size(), block.data(), position, 16);
        EXPECT_EQ (position, (int) c.expected.size()) << c.name;
        EXPECT_EQ (Bytes (block.begin(), block.begin() + position), c.expected) << c.name;
        // The byte after the last one stored must keep its fill, which shows that the lone byte
        // was not written. The longest result is 7 bytes, so the index stays inside the 16.
        EXPECT_EQ (block[(size_t) position], 0xEE) << c.name;
    }
}

TEST (SysExPacking, UnpackingNeverWritesPastTheBlockBuffer)
{
    // Whatever the packets hold, no byte lands at or beyond the capacity.
    constexpr size_t guard = 64;
    std::mt19937 rng (99);

    struct Case
    {
        const char* name;
        int startPosition;
        size_t payloadBytes;
    };
    // The starts cover both sides of the valid range. A negative start or one beyond the end must
    // store nothing and leave the position as it was.
    const Case cases[] = {
        { "one packet of twice a block", 0, 2 * 4690 },
        { "start at the end", checksumBlockSize, 800 },
        { "start just before the end", checksumBlockSize - 3, 80 },
        { "start beyond the end", checksumBlockSize + 50, 80 },
        { "negative start", -5, 80 },
        { "odd-sized payload", 4000, 4001 },
    };

    for (const auto& c : cases)
    {
        // The buffer is longer than the capacity given to unpack7in8, so a write just past the
        // limit lands in memory the test owns and can examine.
        Bytes buffer (checksumBlockSize + guard, 0xA5);
        const auto payload = randomBytes (rng, c.payloadBytes);
        int position = c.startPosition;
        const auto dropped = unpack7in8 (payload.data(), payload.size(), buffer.data(), position, checksumBlockSize);

        for (size_t i = checksumBlockSize; i < buffer.size(); ++i)
            ASSERT_EQ (buffer[i], 0xA5) << c.name << ": byte " << i << " written";

        const size_t groups = payload.size() / 8;
        const size_t tail = payload.size() % 8;
        // Seven data bytes per full group, and the tail less its collector. For 4001 bytes that is
        // 500 groups, 3500 data bytes, with a lone byte that counts as neither kept nor dropped.
        const size_t dataBytes = groups * 7 + (tail >= 2 ? tail - 1 : 0);
        // A negative start needs its own case, because the subtraction would report more room than
        // the whole block: 4100 + 5.
        const int room = c.startPosition < 0 ? 0 : std::max (0, checksumBlockSize - c.startPosition);
        const size_t kept = std::min (dataBytes, (size_t) room);
        // Starting 3 bytes before the end, 80 payload bytes hold 70 data bytes, so 3 are kept, 67
        // are reported as dropped and the position stops at 4100.
        EXPECT_EQ (dropped, dataBytes - kept) << c.name;
        EXPECT_EQ (position, c.startPosition + (int) kept) << c.name;
    }
}

//==============================================================================
TEST (SysExRecognition, ClassifiesByTheRulesInOrder)
{
    struct Case
    {
        const char* name;
        Bytes message;
        ReplyKind kind;
        // Separate from the kind: a message can be a data packet by its header and still be too
        // short to carry a data byte and its collector, which takes 10 bytes in all.
        bool usablePacket;
    };
    // Eight bytes is the least that is recognised, and the empty row makes sure the length is
    // tested before a byte is read. An echoed ping is told from a reply by byte 6, which is F7 in
    // the echo and 00 in the reply. Direction is not part of the bytes: the host's packet
    // acknowledge is identical to the status row.
    const Case cases[] = {
        { "identify reply", { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x09, 0x02, 0xF7 }, ReplyKind::identifyReply, false },
        { "identify reply with cc", { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x09, 0x02, 0x01, 0xF7 }, ReplyKind::identifyReply, false },
        { "status", { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x00, 0x00, 0xF7 }, ReplyKind::status, false },
        { "status with trailing bytes", { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x00, 0x02, 0x11, 0x22, 0xF7 }, ReplyKind::status, false },
        { "data packet of 10 bytes", { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x01, 0x01, 0x7F, 0x01, 0xF7 }, ReplyKind::dataPacket, true },
        { "data packet of 9 bytes", { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x01, 0x01, 0x7F, 0xF7 }, ReplyKind::dataPacket, false },
        { "data packet of 8 bytes", { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x01, 0x01, 0xF7 }, ReplyKind::dataPacket, false },
        { "ping reply", { 0xF0, 0x00, 0x20, 0x54, 0x05, 0x06, 0x00, 0xF7 }, ReplyKind::pingReply, false },
        { "ping reply with trailing bytes", { 0xF0, 0x00, 0x20, 0x54, 0x05, 0x06, 0x00, 0x01, 0x02, 0xF7 }, ReplyKind::pingReply, false },
        { "ping echo (byte 6 not 00)", { 0xF0, 0x00, 0x20, 0x54, 0x05, 0x06, 0xF7, 0xF7 }, ReplyKind::ignored, false },
        { "seven bytes", { 0xF0, 0x00, 0x20, 0x54, 0x05, 0x06, 0x00 }, ReplyKind::ignored, false },
        { "no F0", { 0xF1, 0x00, 0x20, 0x54, 0x7D, 0x00, 0x00, 0xF7 }, ReplyKind::ignored, false },
        { "other manufacturer", { 0xF0, 0x00, 0x20, 0x55, 0x7D, 0x00, 0x00, 0xF7 }, ReplyKind::ignored, false },
        { "one-byte manufacturer", { 0xF0, 0x43, 0x20, 0x54, 0x7D, 0x00, 0x00, 0xF7 }, ReplyKind::ignored, false },
        { "unknown update command", { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x08, 0x00, 0xF7 }, ReplyKind::ignored, false },
        { "normal class, not a ping", { 0xF0, 0x00, 0x20, 0x54, 0x05, 0x09, 0x00, 0xF7 }, ReplyKind::ignored, false },
        { "unknown class", { 0xF0, 0x00, 0x20, 0x54, 0x06, 0x00, 0x00, 0xF7 }, ReplyKind::ignored, false },
        { "F7 not examined", { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x00, 0x00, 0x00 }, ReplyKind::status, false },
        { "empty", {}, ReplyKind::ignored, false },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (classify (c.message.data(), c.message.size()), c.kind) << c.name;
        EXPECT_EQ (isUsableDataPacket (c.message.data(), c.message.size()), c.usablePacket) << c.name;
    }
}

TEST (SysExRecognition, ReadsIdentifyRepliesAndPacketFlags)
{
    struct Case
    {
        Bytes message;
        int port;
        bool checksumMode;
    };
    // Byte 6 is the port and byte 7 selects checksum mode only if it is exactly 01. In the short
    // reply byte 7 is the closing F7, so it reads as no checksum, and 02 does not count either.
    const Case cases[] = {
        { { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x09, 0x04, 0xF7 }, 4, false },
        { { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x09, 0x04, 0x01, 0xF7 }, 4, true },
        { { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x09, 0x00, 0x02, 0xF7 }, 0, false },
        { { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x09, 0x7F, 0x01, 0x00, 0xF7 }, 127, true },
    };
    for (const auto& c : cases)
    {
        const auto reply = parseIdentifyReply (c.message.data(), c.message.size());
        EXPECT_EQ (reply.portIndex, c.port);
        EXPECT_EQ (reply.checksumMode, c.checksumMode);
    }

    const Bytes status { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0x00, 0x03, 0xF7 };
    EXPECT_EQ (statusOf (status.data()), 3);

    const uint8_t payload[] = { 0x7F, 0x01 };
    // Flag 01 is the one value here that needs no acknowledge; both 00 and 02 ask for one. The
    // temporary vector lives until the end of the full expression, so its data pointer is valid
    // during the call.
    EXPECT_FALSE (packetWantsAcknowledge (modulePacket (payload, 2, 0x01).data()));
    EXPECT_TRUE (packetWantsAcknowledge (modulePacket (payload, 2, 0x00).data()));
    EXPECT_TRUE (packetWantsAcknowledge (modulePacket (payload, 2, 0x02).data()));
    EXPECT_EQ (packetPayloadSize (10), 2u);
    EXPECT_EQ (packetPayloadSize (8), 0u);
}

//==============================================================================
TEST (SysExChecksum, GivesTheDescribedTrailers)
{
    struct Case
    {
        const char* name;
        std::function<void (Bytes&)> fill;
        uint16_t a, b;
        std::array<uint8_t, 4> trailer;
    };
    // The trailer stores B before A, low byte first. For abc, bytes are rotated left within 8 bits
    // and then added: A = 0xC2 + 0x8D = 0x014F from a and c, B = 0x31 from b. With all FF each sum
    // adds 2048 times 0xFF, 0x7F800, of which 16 bits remain: 0xF800.
    const Case cases[] = {
        { "zeros", [] (Bytes&) {}, 0x0000, 0x0000, { 0x00, 0x00, 0x00, 0x00 } },
        { "all FF", [] (Bytes& d) { std::fill (d.begin(), d.end(), 0xFF); }, 0xF800, 0xF800, { 0x00, 0xF8, 0x00, 0xF8 } },
        { "abc", [] (Bytes& d) { d[0] = 'a'; d[1] = 'b'; d[2] = 'c'; }, 0x014F, 0x0031, { 0x31, 0x00, 0x4F, 0x01 } },
    };
    for (const auto& c : cases)
    {
        Bytes data (blockSize, 0);
        c.fill (data);
        const auto sums = blockSums (data.data());
        EXPECT_EQ (sums.a, c.a) << c.name;
        EXPECT_EQ (sums.b, c.b) << c.name;
        EXPECT_EQ (checksumTrailer (data.data()), c.trailer) << c.name;

        // blockChecksumMatches takes only a pointer, so the trailer has to stand directly behind
        // the 4096 data bytes.
        data.insert (data.end(), c.trailer.begin(), c.trailer.end());
        EXPECT_TRUE (blockChecksumMatches (data.data())) << c.name;
    }
}

TEST (SysExChecksum, EachRowPositionRotatesByItsOwnAmount)
{
    // A single 01 at each position of a row lands as 1 << rotation in A or B.
    for (int pos = 0; pos < 16; ++pos)
    {
        Bytes data (blockSize, 0);
        // Byte pos of row 37. Using a row other than the first also shows that the pattern repeats
        // every 16 bytes.
        data[(size_t) (16 * 37 + pos)] = 0x01;
        const auto sums = blockSums (data.data());
        const int k = pos / 2;
        // Even positions 0 to 12 rotate by 1 to 7, odd positions 1 to 13 by 7 down to 1, and the
        // last two not at all. Position 5 has k = 2 and rotates by 5, so B becomes 0x20.
        const int rotation = pos >= 14 ? 0 : (pos % 2 == 0 ? k + 1 : 7 - k);
        const uint16_t expected = static_cast<uint16_t> (1 << rotation);
        EXPECT_EQ (pos % 2 == 0 ? sums.a : sums.b, expected) << "position " << pos;
        // Even positions feed only A and odd ones only B, so the other sum must stay zero.
        EXPECT_EQ (pos % 2 == 0 ? sums.b : sums.a, 0) << "position " << pos;
    }
}

TEST (SysExChecksum, EverySingleBitCorruptionIsCaught)
{
    std::mt19937 rng (5);
    auto block = randomBytes (rng, blockSize);
    const auto trailer = checksumTrailer (block.data());
    block.insert (block.end(), trailer.begin(), trailer.end());
    ASSERT_TRUE (blockChecksumMatches (block.data()));

    // Runs over the trailer as well as the data. A flipped data bit changes one sum by a power of
    // two no larger than 128, which cannot vanish in 16 bits, and a flipped trailer bit changes a
    // stored sum.
    for (size_t i = 0; i < block.size(); ++i)
    {
        for (int bit = 0; bit < 8; ++bit)
        {
            block[i] ^= static_cast<uint8_t> (1 << bit);
            ASSERT_FALSE (blockChecksumMatches (block.data())) << "byte " << i << " bit " << bit;
            // The same XOR again restores the bit, so each trial has exactly one wrong bit.
            block[i] ^= static_cast<uint8_t> (1 << bit);
        }
    }
}
