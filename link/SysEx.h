#pragma once
// The bytes on the wire: frame builders, recognition of the module's replies,
// 7-in-8 packing and the block checksum. Pure functions on bytes: no ports,
// no threads, no allocation in the per-block paths.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::sysex
{
constexpr int blockSize = 4096;          // data always moves in blocks of this size
constexpr int checksumBlockSize = 4100;  // a block read in checksum mode: data + 4 trailer bytes
constexpr int frameBufferSize = 8192;    // the one outgoing frame buffer
constexpr int packedBlockSize = 4682;    // 4096 bytes packed 7-in-8
constexpr int dataBlockFrameSize = 4689; // F0 00 20 54 7D 01 + packed + F7
constexpr uint8_t classUpdate = 0x7D;    // the module's updater
constexpr uint8_t classNormal = 0x05;    // the module's regular firmware

// One outgoing frame, built in place.
struct Frame
{
    std::array<uint8_t, frameBufferSize> bytes {};
    size_t size = 0;

    const uint8_t* data() const { return bytes.data(); }
    std::vector<uint8_t> toVector() const { return { bytes.begin(), bytes.begin() + (std::ptrdiff_t) size }; }
};

// Numbers: 14-bit values high first, 28-bit wire addresses high first (bits above 27 dropped).
void encode14 (int value, uint8_t out[2]);
void encode28 (uint32_t wireAddress, uint8_t out[4]);
// Flash is addressed in bytes by the host and in 16-bit words on the wire.
uint32_t wireAddress (int32_t byteAddress);
// bank * 0x20000 + offset
int32_t byteAddress (int32_t bank, int32_t offset);

// Host to module.
void buildIdentifyQuery (Frame&, int outputPortIndex); // F0 00 20 54 7D 08 pp F7
void buildPing (Frame&);                               // F0 00 20 54 05 06 F7
void buildSwitch (Frame&);                             // F0 00 20 54 05 08 03 F7
void buildWriteAddress (Frame&, int32_t byteAddress);  // ... 7D 02 a3 a2 a1 a0 00 F7
void buildReadRequest (Frame&, int32_t byteAddress);   // ... 7D 02 a3 a2 a1 a0 01 F7
void buildDriverUpload (Frame&);                       // ... 7D 03 F7
void buildSectorErase (Frame&, int32_t byteAddress);   // ... 7D 04 a3 a2 a1 a0 F7
void buildCommand05 (Frame&, int value);               // ... 7D 05 hi lo F7
void buildDataBlock (Frame&, const uint8_t* block4096);// ... 7D 01 <4682 packed> F7 (4689 bytes)
void buildPacketAcknowledge (Frame&);                  // ... 7D 00 00 F7

// 7-in-8 packing; returns the bytes written (never more than dstCapacity).
size_t pack7in8 (const uint8_t* src, size_t count, uint8_t* dst, size_t dstCapacity);

// Unpacks one packet payload group by group into block at receivePosition, which
// advances by the data bytes gained. Nothing is written at or beyond capacity:
// data bytes that would go there are dropped. Returns the data bytes dropped.
size_t unpack7in8 (const uint8_t* payload, size_t count, uint8_t* block, int& receivePosition, int capacity);

// Module to host.
enum class ReplyKind
{
    ignored,       // fails the recognition rules
    identifyReply, // 7D 09 pp [cc]
    status,        // 7D 00 ss
    dataPacket,    // 7D 01 ff payload (at least 10 bytes)
    pingReply      // 05 06 00
};

// F0 first, at least 8 bytes, 00 20 54, then the kind. A data packet shorter than
// 10 bytes is recognised as a data packet by the routing but carries nothing:
// classify() reports it as dataPacket and isUsableDataPacket() tells them apart
// (packetCarriesData() for a message already classified as one).
ReplyKind classify (const uint8_t* message, size_t size);
bool isUsableDataPacket (const uint8_t* message, size_t size);
inline bool packetCarriesData (size_t size) { return size >= 10; }

struct IdentifyReply
{
    int portIndex = 0;
    bool checksumMode = false; // cc present (frame of 9 bytes or more) and equal to 01
};
IdentifyReply parseIdentifyReply (const uint8_t* message, size_t size);
inline int statusOf (const uint8_t* message) { return message[6]; }
inline bool packetWantsAcknowledge (const uint8_t* message) { return message[6] != 0x01; }
// The payload of a data packet: bytes 7 up to, not including, the last byte.
inline const uint8_t* packetPayload (const uint8_t* message) { return message + 7; }
inline size_t packetPayloadSize (size_t size) { return size > 8 ? size - 8 : 0; }

// The two-sum block checksum over 4096 data bytes; trailer is B lo, B hi, A lo, A hi.
struct BlockSums
{
    uint16_t a = 0;
    uint16_t b = 0;
};
BlockSums blockSums (const uint8_t* data4096);
std::array<uint8_t, 4> checksumTrailer (const uint8_t* data4096);
// True when bytes 4096..4099 of the block match the sums of its first 4096 bytes.
bool blockChecksumMatches (const uint8_t* block4100);

} // namespace corvane::sysex
