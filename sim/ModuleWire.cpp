#include "sim/ModuleWire.h"
#include <algorithm>
#include <cstring>

namespace corvane::modulewire
{
namespace
{
constexpr uint8_t head[] = { 0xF0, 0x00, 0x20, 0x54 };

Bytes reply (std::initializer_list<uint8_t> body)
{
    Bytes bytes;
    bytes.reserve (sizeof (head) + body.size() + 1);
    for (const auto b : head)
        bytes.push_back (b);
    for (const auto b : body)
        bytes.push_back (b);
    bytes.push_back (0xF7);
    return bytes;
}

// Joins four 7-bit groups, highest first, into a 28-bit word address. 00 01 00 00 gives 1 << 14 =
// 16384, which decode doubles to byte 32768; the doubled value still fits 32 bits. The groups
// cannot overlap because decode has already refused bytes with a top bit.
uint32_t wordAddress (const uint8_t* four)
{
    return ((uint32_t) four[0] << 21) | ((uint32_t) four[1] << 14) | ((uint32_t) four[2] << 7) | four[3];
}

// Whether any of the bytes has its top bit set, gathered eight at a time without a
// branch per byte (a data block's frame has 4682 of them).
bool anyTopBit (const uint8_t* bytes, size_t count)
{
    uint64_t seen = 0;
    size_t i = 0;
    for (; i + 8 <= count; i += 8)
    {
        uint64_t word;
        std::memcpy (&word, bytes + i, sizeof word);
        seen |= word;
    }
    for (; i < count; ++i)
        seen |= bytes[i];
    return (seen & 0x8080808080808080ull) != 0;
}

uint8_t rotateLeft (uint8_t value, int by)
{
    by &= 7;
    // The second mask turns a right shift of 8 into 0, so a rotation by 0 returns the value
    // itself. 0x81 rotated by 1 gives 0x02 | 0x01 = 0x03.
    return (uint8_t) ((value << by) | (value >> ((8 - by) & 7)));
}
} // namespace

DecodedFrame decode (const uint8_t* frame, size_t size)
{
    DecodedFrame d;
    if (frame == nullptr || size < 7 || frame[0] != 0xF0 || frame[1] != 0x00 || frame[2] != 0x20 || frame[3] != 0x54
        || frame[size - 1] != 0xF7)
        return d;
    if (anyTopBit (frame + 1, size - 2))
        return d; // a status byte inside SysEx: not a frame the module can read

    const uint8_t family = frame[4];
    const uint8_t command = frame[5];
    const size_t args = size - 7; // bytes between the command and F7

    if (family == 0x05)
    {
        if (command == 0x06 && args == 0)
            d.kind = HostFrame::ping;
        else if (command == 0x08 && args == 1 && frame[6] == 0x03)
            d.kind = HostFrame::switchCommand;
        return d;
    }
    if (family != 0x7D)
        return d;

    switch (command)
    {
        case 0x08:
            if (args == 1)
            {
                d.kind = HostFrame::identifyQuery;
                d.portIndex = frame[6];
            }
            break;
        case 0x02:
            if (args == 5 && frame[10] <= 1)
            {
                d.kind = frame[10] == 0 ? HostFrame::writeAddress : HostFrame::readRequest;
                d.byteAddress = wordAddress (frame + 6) * 2;
            }
            break;
        case 0x03:
            if (args == 0)
                d.kind = HostFrame::driverUpload;
            break;
        case 0x04:
            if (args == 4)
            {
                d.kind = HostFrame::sectorErase;
                d.byteAddress = wordAddress (frame + 6) * 2;
            }
            break;
        case 0x05:
            if (args == 2)
            {
                d.kind = HostFrame::command05;
                d.value = (frame[6] << 7) | frame[7];
            }
            break;
        case 0x01:
            d.kind = HostFrame::dataBlock;
            d.payload = frame + 6;
            d.payloadSize = args;
            break;
        case 0x00:
            if (args == 1 && frame[6] == 0x00)
                d.kind = HostFrame::packetAck;
            break;
        default:
            break;
    }
    return d;
}

// A full block is 585 groups of 7 + 1 bytes and a last group of 1 + 1, 4682 bytes in all. On false
// the output may already hold the groups before the bad one.
bool unpackBlock (const uint8_t* payload, size_t size, uint8_t* block4096)
{
    size_t written = 0;
    for (size_t at = 0; at < size; at += 8)
    {
        const size_t groupSize = std::min<size_t> (8, size - at);
        if (groupSize < 2)
            return false; // a lone byte cannot be data and its top bits
        const size_t dataCount = groupSize - 1;
        const uint8_t topBits = payload[at + dataCount];
        // Tested before the group is copied, so nothing is written past the block.
        if (written + dataCount > blockBytes)
            return false;
        for (size_t j = 0; j < dataCount; ++j)
        {
            const bool top = (topBits >> (dataCount - 1 - j)) & 1;
            block4096[written++] = (uint8_t) (payload[at + j] | (top ? 0x80 : 0x00));
        }
    }
    return written == blockBytes;
}

size_t packedSize (size_t count)
{
    return count + (count + 6) / 7;
}

void packInto (const uint8_t* data, size_t count, uint8_t* out)
{
    for (size_t at = 0; at < count; at += 7)
    {
        const size_t groupCount = std::min<size_t> (7, count - at);
        uint8_t topBits = 0;
        for (size_t j = 0; j < groupCount; ++j)
        {
            *out++ = data[at + j] & 0x7F;
            // Shifting in from the right leaves a short group's bits at the bottom, where
            // unpackBlock looks for them: 80 01 packs to 00 01 02.
            topBits = (uint8_t) ((topBits << 1) | (data[at + j] >> 7));
        }
        *out++ = topBits;
    }
}

Bytes pack (const uint8_t* data, size_t count)
{
    Bytes out (packedSize (count));
    packInto (data, count, out.data());
    return out;
}

std::array<uint8_t, trailerBytes> trailer (const uint8_t* block)
{
    // Both sums wrap at 16 bits. A block of all FF adds 522240 to each, which leaves 0xF800, so
    // its trailer is 00 F8 00 F8.
    uint16_t a = 0, b = 0;
    for (size_t row = 0; row < blockBytes; row += 16)
    {
        const uint8_t* d = block + row;
        // Even bytes go to a, rotated by 1 up to 7; odd bytes go to b, rotated by 7 down to 1. The
        // row's last pair is added unrotated.
        for (int k = 0; k < 7; ++k)
        {
            a = (uint16_t) (a + rotateLeft (d[2 * k], k + 1));
            b = (uint16_t) (b + rotateLeft (d[2 * k + 1], 7 - k));
        }
        a = (uint16_t) (a + d[14]);
        b = (uint16_t) (b + d[15]);
    }
    return { (uint8_t) (b & 0xFF), (uint8_t) (b >> 8), (uint8_t) (a & 0xFF), (uint8_t) (a >> 8) };
}

// The mask keeps the status a legal SysEx data byte; a top bit in it is lost.
Bytes statusReply (uint8_t status) { return reply ({ 0x7D, 0x00, (uint8_t) (status & 0x7F) }); }

Bytes identifyReply (int portIndex, bool checksumMode)
{
    const auto pp = (uint8_t) (portIndex & 0x7F);
    return checksumMode ? reply ({ 0x7D, 0x09, pp, 0x01 }) : reply ({ 0x7D, 0x09, pp });
}

Bytes pingReply() { return reply ({ 0x05, 0x06, 0x00 }); }

Bytes dataPacket (bool wantsAcknowledge, const uint8_t* data, size_t count)
{
    // The size is exact before anything is written: a 4096-byte block takes 7 + 4682 + 1 = 4690
    // bytes.
    constexpr size_t headSize = sizeof (head) + 3; // F0 00 20 54 7D 01 ff
    Bytes bytes (headSize + packedSize (count) + 1);
    std::copy (std::begin (head), std::end (head), bytes.begin());
    bytes[4] = 0x7D;
    bytes[5] = 0x01;
    bytes[6] = wantsAcknowledge ? 0x00 : 0x01;
    packInto (data, count, bytes.data() + headSize);
    bytes.back() = 0xF7;
    return bytes;
}

} // namespace corvane::modulewire
