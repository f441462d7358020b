#pragma once
// The module's side of the wire format: decoding what the host sends, unpacking the
// data blocks, packing the read packets, the block checksum and the replies.
// Written from the wire format alone; it deliberately shares no code with the host's
// codec, so a misreading on one side shows up as a disagreement between the two.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::modulewire
{
using Bytes = std::vector<uint8_t>;

constexpr size_t blockBytes = 4096;
constexpr size_t trailerBytes = 4;

enum class HostFrame
{
    identifyQuery, // 7D 08 pp
    ping,          // 05 06
    switchCommand, // 05 08 03
    writeAddress,  // 7D 02 a3 a2 a1 a0 00
    readRequest,   // 7D 02 a3 a2 a1 a0 01
    driverUpload,  // 7D 03
    sectorErase,   // 7D 04 a3 a2 a1 a0
    command05,     // 7D 05 hi lo
    dataBlock,     // 7D 01 packed...
    packetAck,     // 7D 00 00
    unknown        // anything else, malformed frames included
};

struct DecodedFrame
{
    HostFrame kind = HostFrame::unknown;
    int portIndex = 0;        // identify query
    uint32_t byteAddress = 0; // write address, read request, sector erase: the word address doubled
    int value = 0;            // command 05
    const uint8_t* payload = nullptr; // data block: bytes between the command and F7
    size_t payloadSize = 0;
};

DecodedFrame decode (const uint8_t* frame, size_t size);

// A data block's payload to its 4096 bytes; false unless it holds exactly 4096
// data bytes of 7-bit groups.
bool unpackBlock (const uint8_t* payload, size_t size, uint8_t* block4096);
// Packs `count` bytes in groups of seven, each followed by the byte that carries
// their top bits (the group's first byte in the highest used bit).
Bytes pack (const uint8_t* data, size_t count);
size_t packedSize (size_t count);
void packInto (const uint8_t* data, size_t count, uint8_t* out); // writes packedSize (count) bytes

// The two sums over 4096 bytes, as the trailer the module appends: B lo, B hi, A lo, A hi.
std::array<uint8_t, trailerBytes> trailer (const uint8_t* block4096);

Bytes statusReply (uint8_t status);
Bytes identifyReply (int portIndex, bool checksumMode);
Bytes pingReply();
Bytes dataPacket (bool wantsAcknowledge, const uint8_t* data, size_t count);

} // namespace corvane::modulewire
