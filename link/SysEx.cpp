#include "link/SysEx.h"

#include <algorithm>
#include <cstring>

namespace corvane::sysex
{
namespace
{
constexpr uint8_t sysexStart = 0xF0;
constexpr uint8_t sysexEnd = 0xF7;
constexpr uint8_t manufacturer[3] = { 0x00, 0x20, 0x54 };

// Writes F0 00 20 54 <cls> <command> and returns the position after it.
size_t beginFrame (Frame& frame, uint8_t cls, uint8_t command)
{
    auto& b = frame.bytes;
    b[0] = sysexStart;
    b[1] = manufacturer[0];
    b[2] = manufacturer[1];
    b[3] = manufacturer[2];
    b[4] = cls;
    b[5] = command;
    return 6;
}

// Sets the length as well as the end byte. A reused frame keeps older bytes beyond size, so only
// the first size bytes belong to the message. pos must be below the buffer size.
void endFrame (Frame& frame, size_t pos)
{
    frame.bytes[pos++] = sysexEnd;
    frame.size = pos;
}

// The 7D 02 address frame shared by write address and read request; they differ
// only in the direction byte.
void buildAddressFrame (Frame& frame, int32_t byteAddr, uint8_t direction)
{
    auto pos = beginFrame (frame, classUpdate, 0x02);
    encode28 (wireAddress (byteAddr), frame.bytes.data() + pos);
    pos += 4;
    frame.bytes[pos++] = direction;
    endFrame (frame, pos);
}

uint8_t rotl8 (uint8_t x, int r)
{
    return static_cast<uint8_t> ((x << r) | (x >> (8 - r)));
}

constexpr uint64_t low7Bytes = 0x00FFFFFFFFFFFFFFull;
constexpr uint64_t sevenBitsEach = 0x007F7F7F7F7F7F7Full;

// A group of the wire as one 64-bit word, its first byte lowest, whatever the
// processor's byte order.
uint64_t inWireOrder (uint64_t w)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return __builtin_bswap64 (w);
#else
    return w;
#endif
}

uint64_t loadWord (const uint8_t* p)
{
    uint64_t w;
    std::memcpy (&w, p, sizeof w);
    return inWireOrder (w);
}

// The seven bytes a group packs, from `p` with `left` bytes left (at least seven).
uint64_t loadGroup (const uint8_t* p, size_t left)
{
    if (left >= 8)
        return loadWord (p) & low7Bytes;
    uint8_t bytes[8] = {};
    std::memcpy (bytes, p, 7);
    return loadWord (bytes);
}

void storeWord (uint8_t* p, uint64_t w)
{
    w = inWireOrder (w);
    std::memcpy (p, &w, sizeof w);
}

void storeSeven (uint8_t* p, uint64_t w)
{
    uint8_t bytes[8];
    storeWord (bytes, w);
    std::memcpy (p, bytes, 7);
}

// Seven data bytes (the word's low seven) to their group of eight: the low seven bits
// of each, then the byte of their top bits, the first byte's in bit 6. The multiplier
// moves byte j's top bit (at bit 8j after the shift) to bit 62 - j; every other product
// lands below bit 56 or above bit 63, without carries into the byte between.
uint64_t packGroup (uint64_t seven)
{
    const uint64_t tops = (seven >> 7) & 0x0001010101010101ull;
    const uint64_t gathered = tops * 0x4020100804020100ull;
    return (seven & sevenBitsEach) | (gathered & 0x7F00000000000000ull);
}

// A group of eight to its seven data bytes: byte j takes bit 6 - j of the last byte as
// its top bit. The last byte is copied into every byte; each keeps its own bit, and
// adding 7F to it carries that bit, where set, into bit 7 of the same byte only.
uint64_t unpackGroup (uint64_t group)
{
    const uint64_t collector = group >> 56;
    const uint64_t own = (collector * 0x0101010101010101ull) & 0x0001020408102040ull;
    const uint64_t tops = (own + sevenBitsEach) & 0x0080808080808080ull;
    return (group & sevenBitsEach) | tops;
}
} // namespace

void encode14 (int value, uint8_t out[2])
{
    // Seven bits go into each byte so that none has its top bit set, which SysEx reserves for
    // status bytes. 300 is 2 * 128 + 44 and becomes 02 2C.
    out[0] = static_cast<uint8_t> ((value >> 7) & 0x7F);
    out[1] = static_cast<uint8_t> (value & 0x7F);
}

void encode28 (uint32_t wire, uint8_t out[4])
{
    // Byte address 0x20000 is wire address 0x10000, which goes out as 00 04 00 00.
    out[0] = static_cast<uint8_t> ((wire >> 21) & 0x7F);
    out[1] = static_cast<uint8_t> ((wire >> 14) & 0x7F);
    out[2] = static_cast<uint8_t> ((wire >> 7) & 0x7F);
    out[3] = static_cast<uint8_t> (wire & 0x7F);
}

uint32_t wireAddress (int32_t byteAddr)
{
    // Signed division truncating toward zero; byte addresses are even in every use.
    return static_cast<uint32_t> (byteAddr / 2);
}

int32_t byteAddress (int32_t bank, int32_t offset)
{
    // Wrapping arithmetic: an absurd bank must not be undefined behaviour.
    return static_cast<int32_t> (static_cast<uint32_t> (bank) * 0x20000u + static_cast<uint32_t> (offset));
}

void buildIdentifyQuery (Frame& frame, int outputPortIndex)
{
    auto pos = beginFrame (frame, classUpdate, 0x08);
    frame.bytes[pos++] = static_cast<uint8_t> (outputPortIndex);
    endFrame (frame, pos);
}

void buildPing (Frame& frame)
{
    endFrame (frame, beginFrame (frame, classNormal, 0x06));
}

void buildSwitch (Frame& frame)
{
    auto pos = beginFrame (frame, classNormal, 0x08);
    frame.bytes[pos++] = 0x03;
    endFrame (frame, pos);
}

void buildWriteAddress (Frame& frame, int32_t byteAddr)
{
    buildAddressFrame (frame, byteAddr, 0x00);
}

void buildReadRequest (Frame& frame, int32_t byteAddr)
{
    buildAddressFrame (frame, byteAddr, 0x01);
}

void buildDriverUpload (Frame& frame)
{
    endFrame (frame, beginFrame (frame, classUpdate, 0x03));
}

void buildSectorErase (Frame& frame, int32_t byteAddr)
{
    auto pos = beginFrame (frame, classUpdate, 0x04);
    encode28 (wireAddress (byteAddr), frame.bytes.data() + pos);
    endFrame (frame, pos + 4);
}

void buildCommand05 (Frame& frame, int value)
{
    auto pos = beginFrame (frame, classUpdate, 0x05);
    encode14 (value, frame.bytes.data() + pos);
    endFrame (frame, pos + 2);
}

void buildDataBlock (Frame& frame, const uint8_t* block4096)
{
    // A full block takes 585 groups of seven plus one byte, so 585 * 8 + 2 = 4682 packed bytes;
    // with six header bytes and the end byte the frame is 4689 long, well inside the buffer.
    auto pos = beginFrame (frame, classUpdate, 0x01);
    // Leave room for the closing F7.
    pos += pack7in8 (block4096, blockSize, frame.bytes.data() + pos, frame.bytes.size() - pos - 1);
    endFrame (frame, pos);
}

void buildPacketAcknowledge (Frame& frame)
{
    auto pos = beginFrame (frame, classUpdate, 0x00);
    frame.bytes[pos++] = 0x00;
    endFrame (frame, pos);
}

size_t pack7in8 (const uint8_t* src, size_t count, uint8_t* dst, size_t dstCapacity)
{
    size_t written = 0;
    size_t i = 0;

    // Whole groups of seven a word at a time while the output has room for them.
    for (; i + 7 <= count && written + 8 <= dstCapacity; i += 7, written += 8)
        storeWord (dst + written, packGroup (loadGroup (src + i, count - i)));

    unsigned collector = 0;
    int inGroup = 0;
    for (; i < count; ++i)
    {
        if (written == dstCapacity)
            return written;

        dst[written++] = static_cast<uint8_t> (src[i] & 0x7F);
        collector = (collector << 1) | (src[i] >> 7u);

        // The collector closes a group of seven, and also the short last group.
        if (++inGroup == 7 || i + 1 == count)
        {
            if (written == dstCapacity)
                return written;

            dst[written++] = static_cast<uint8_t> (collector);
            collector = 0;
            inGroup = 0;
        }
    }
    return written;
}

size_t unpack7in8 (const uint8_t* payload, size_t count, uint8_t* block, int& receivePosition, int capacity)
{
    size_t dropped = 0;
    size_t groupStart = 0;

    // The whole groups whose seven bytes all fit, a word at a time.
    if (receivePosition >= 0 && receivePosition < capacity)
    {
        const size_t fitting = std::min (count / 8, (size_t) (capacity - receivePosition) / 7);
        uint8_t* out = block + receivePosition;
        for (size_t g = 0; g < fitting; ++g, out += 7)
            storeSeven (out, unpackGroup (loadWord (payload + 8 * g)));
        groupStart = 8 * fitting;
        receivePosition += (int) (7 * fitting);
    }

    for (; groupStart < count; groupStart += 8)
    {
        const size_t k = std::min<size_t> (8, count - groupStart);
        if (k < 2)
            break; // a trailing group of one byte carries nothing

        const uint8_t* group = payload + groupStart;
        const unsigned collector = group[k - 1];

        for (size_t j = 0; j + 1 < k; ++j)
        {
            // A position outside [0, capacity) never receives a byte.
            if (receivePosition < 0 || receivePosition >= capacity)
            {
                ++dropped;
                continue;
            }

            const auto topBit = static_cast<uint8_t> (((collector >> (k - 2 - j)) & 1u) << 7);
            block[receivePosition++] = static_cast<uint8_t> ((group[j] & 0x7F) | topBit);
        }
    }
    return dropped;
}

ReplyKind classify (const uint8_t* message, size_t size)
{
    // Eight bytes cover the header, one field and the end byte, so index 6 can be read below and
    // by statusOf without a further length check.
    if (message == nullptr || size < 8 || message[0] != sysexStart)
        return ReplyKind::ignored;

    if (message[1] != manufacturer[0] || message[2] != manufacturer[1] || message[3] != manufacturer[2])
        return ReplyKind::ignored;

    const uint8_t cls = message[4];
    const uint8_t command = message[5];

    if (cls == classUpdate)
    {
        switch (command)
        {
            case 0x09: return ReplyKind::identifyReply;
            case 0x00: return ReplyKind::status;
            case 0x01: return ReplyKind::dataPacket;
            default: return ReplyKind::ignored;
        }
    }

    if (cls == classNormal && command == 0x06 && message[6] == 0x00)
        return ReplyKind::pingReply;

    return ReplyKind::ignored;
}

bool isUsableDataPacket (const uint8_t* message, size_t size)
{
    return packetCarriesData (size) && classify (message, size) == ReplyKind::dataPacket;
}

IdentifyReply parseIdentifyReply (const uint8_t* message, size_t size)
{
    IdentifyReply reply;
    if (message == nullptr || size < 8)
        return reply;

    reply.portIndex = message[6];
    // In an eight-byte reply index 7 is already the last byte of the message, so the mode byte
    // counts only from nine bytes on.
    reply.checksumMode = size >= 9 && message[7] == 0x01;
    return reply;
}

BlockSums blockSums (const uint8_t* data)
{
    // Each sum adds 2048 bytes, at most 522240, so it cannot overflow before being cut to 16 bits.
    // A block that is zero except for a first byte of 0x81 gives a = 3 and b = 0.
    unsigned a = 0;
    unsigned b = 0;

    for (int row = 0; row < blockSize; row += 16)
    {
        const uint8_t* d = data + row;
        // Even positions 2k rotate by k + 1, odd positions 2k + 1 by 7 - k;
        // the last two bytes of a row go in unrotated.
        for (int k = 0; k < 7; ++k)
        {
            a += rotl8 (d[2 * k], k + 1);
            b += rotl8 (d[2 * k + 1], 7 - k);
        }
        a += d[14];
        b += d[15];
    }
    return { static_cast<uint16_t> (a & 0xFFFF), static_cast<uint16_t> (b & 0xFFFF) };
}

std::array<uint8_t, 4> checksumTrailer (const uint8_t* data4096)
{
    // Sums of a = 0x1234 and b = 0xABCD give the trailer CD AB 34 12.
    const auto sums = blockSums (data4096);
    return { static_cast<uint8_t> (sums.b & 0xFF), static_cast<uint8_t> (sums.b >> 8),
             static_cast<uint8_t> (sums.a & 0xFF), static_cast<uint8_t> (sums.a >> 8) };
}

bool blockChecksumMatches (const uint8_t* block4100)
{
    // Reads 4100 bytes, so the block must have been received with its trailer; a plain 4096-byte
    // read has nothing to compare.
    const auto trailer = checksumTrailer (block4100);
    for (size_t i = 0; i < trailer.size(); ++i)
        if (block4100[blockSize + i] != trailer[i])
            return false;
    return true;
}

} // namespace corvane::sysex
