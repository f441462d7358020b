#pragma once
// Writers of flash driver files and firmware images with known content, for the
// tests, the benchmarks and the command-line demo.
#include <juce_core/juce_core.h>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvane
{
// A flash driver file: 16 head bytes, the erase-region list (one little-endian word
// per region: low half KiB, high half count) ended by a zero word, the chip name and
// the flash type name (16 bytes each, padded with 0xFF, longer names cut), then the body.
struct DriverSpec
{
    std::vector<std::pair<uint16_t, uint16_t>> regions; // (sector size in KiB, sector count)
    std::string chipName;
    std::string flashType;
    std::vector<uint8_t> programBody;
};

std::vector<uint8_t> makeDriverBytes (const DriverSpec&);
bool writeDriverFile (const juce::File&, const DriverSpec&); // true when written

// Places inside a firmware image that the updater reads.
constexpr int64_t imageMarkerLowOffset = 0xFFF8;    // "BD"
constexpr int64_t imageVersionOffset = 0x1FFE0;     // 8 bytes of version text, zero padded
constexpr int64_t imageSignatureOffset = 0x1FFEE;   // AA 55
constexpr int64_t imageMarkerHighOffset = 0x3FFF8;  // "BD"

// A firmware image: pseudo-random content fixed by seed and offset, with the fields
// above where they fit inside size. A field that is switched off holds 00 00 (the
// version text is then still present, and simply does not count).
struct ImageSpec
{
    int64_t size = 0;
    bool markerLow = true;  // BD at 0xFFF8
    bool markerHigh = true; // BD at 0x3FFF8
    std::string version = "V2.00";
    bool signature = true; // AA 55 at 0x1FFEE
    uint32_t seed = 1;
};

uint8_t imageByteAt (const ImageSpec&, int64_t offset);
// Fills dst with the image bytes [offset, offset + count); the fast path of the writers.
void fillImageBytes (const ImageSpec&, int64_t offset, uint8_t* dst, size_t count);
std::vector<uint8_t> makeImageBytes (const ImageSpec&);
bool writeImageFile (const juce::File&, const ImageSpec&); // true when written, streamed in chunks

} // namespace corvane
