/*
 * Builds driver files and flash images from small specs, the same spec giving the same bytes each
 * time. Image content depends only on the spec and the offset, so fillImageBytes can make any
 * stretch without the bytes before it, then lays the fixed fields on top. The single-byte,
 * in-memory and file versions all go through it and therefore agree. Driver files are simply put
 * together front to back.
 */
#include "sim/DemoFiles.h"

#include <algorithm>
#include <array>

namespace corvane
{
namespace
{
constexpr size_t driverHeadSize = 16;
constexpr size_t driverNameSize = 16;
constexpr size_t imageChunkSize = 1 << 20;

// Always adds 16 bytes: a three-letter name is followed by thirteen 0xFF, and a longer name is cut
// without a terminator.
void appendName (std::vector<uint8_t>& out, const std::string& name)
{
    for (size_t i = 0; i < driverNameSize; ++i)
        out.push_back (i < name.size() ? static_cast<uint8_t> (name[i]) : uint8_t (0xFF));
}

// Low byte first whatever the host: 0x00020040 goes out as 40 00 02 00.
void appendWord (std::vector<uint8_t>& out, uint32_t word)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back (static_cast<uint8_t> (word >> shift));
}

// splitmix64: cheap, well mixed, and the same on every platform.
uint64_t mix (uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// The content is made eight bytes at a time, from one mixed word per aligned group.
uint64_t contentWord (uint32_t seed, int64_t wordIndex)
{
    // The seed is mixed before the index is added; otherwise seed 1 would give seed 0's words
    // shifted by one.
    return mix (static_cast<uint64_t> (wordIndex) + mix (seed));
}

struct Field
{
    int64_t offset = 0;
    std::array<uint8_t, 8> bytes {};
    size_t length = 0;
};

// The fixed fields of an image: only those that fit whole inside its size. Kept
// on the stack, since imageByteAt may be called for every byte of a large image.
struct Fields
{
    std::array<Field, 4> items {};
    size_t count = 0;

    void add (const ImageSpec& spec, int64_t offset, std::initializer_list<uint8_t> bytes)
    {
        Field f;
        f.offset = offset;
        f.length = std::min (bytes.size(), f.bytes.size());
        std::copy_n (bytes.begin(), f.length, f.bytes.begin());
        // A field that would cross the end is dropped whole: two bytes at offset 510 need a size
        // of at least 512.
        if (offset + (int64_t) f.length <= spec.size)
            items[count++] = f;
    }
};

// A marker that is switched off is still written, as zeros, so generated content can't look like
// one by chance.
Fields fieldsOf (const ImageSpec& spec)
{
    Fields fields;
    const uint8_t l0 = spec.markerLow ? 0x42 : 0x00;
    const uint8_t l1 = spec.markerLow ? 0x44 : 0x00;
    fields.add (spec, imageMarkerLowOffset, { l0, l1 });

    std::array<uint8_t, 8> text {};
    std::copy_n (spec.version.begin(), std::min<size_t> (8, spec.version.size()), text.begin());
    fields.add (spec, imageVersionOffset, { text[0], text[1], text[2], text[3], text[4], text[5], text[6], text[7] });

    const uint8_t s0 = spec.signature ? 0xAA : 0x00;
    const uint8_t s1 = spec.signature ? 0x55 : 0x00;
    fields.add (spec, imageSignatureOffset, { s0, s1 });

    const uint8_t h0 = spec.markerHigh ? 0x42 : 0x00;
    const uint8_t h1 = spec.markerHigh ? 0x44 : 0x00;
    fields.add (spec, imageMarkerHighOffset, { h0, h1 });
    return fields;
}

// Copies only the overlap: for a window of 4 bytes at 100, an 8-byte field at 102 puts its first
// two bytes in dst[2] and dst[3].
void overlayFields (const Fields& fields, int64_t offset, uint8_t* dst, size_t count)
{
    const int64_t end = offset + (int64_t) count;
    for (size_t n = 0; n < fields.count; ++n)
    {
        const auto& f = fields.items[n];
        for (size_t i = 0; i < f.length; ++i)
        {
            const int64_t at = f.offset + (int64_t) i;
            if (at >= offset && at < end)
                dst[at - offset] = f.bytes[i];
        }
    }
}
} // namespace

std::vector<uint8_t> makeDriverBytes (const DriverSpec& spec)
{
    std::vector<uint8_t> out;
    // The head belongs to the driver program; any fixed bytes will do.
    for (size_t i = 0; i < driverHeadSize; ++i)
        out.push_back (static_cast<uint8_t> (0xA0 + i));

    // Size in the low half, count in the high half: 64 and 2 give 0x00020040. A size above 65535
    // would run into the count.
    for (const auto& [kib, count] : spec.regions)
        appendWord (out, static_cast<uint32_t> (kib) | (static_cast<uint32_t> (count) << 16));
    // The zero word ends the region list, whose length is not stored.
    appendWord (out, 0);

    appendName (out, spec.chipName);
    appendName (out, spec.flashType);
    out.insert (out.end(), spec.programBody.begin(), spec.programBody.end());
    return out;
}

bool writeDriverFile (const juce::File& file, const DriverSpec& spec)
{
    const auto bytes = makeDriverBytes (spec);
    return file.replaceWithData (bytes.data(), bytes.size());
}

void fillImageBytes (const ImageSpec& spec, int64_t offset, uint8_t* dst, size_t count)
{
    size_t i = 0;
    while (i < count)
    {
        const int64_t at = offset + (int64_t) i;
        if (at < 0)
        {
            dst[i++] = 0;
            continue;
        }
        const uint64_t word = contentWord (spec.seed, at >> 3);
        // A start inside a word takes its remaining bytes first: offset 13 uses lanes 5 to 7 of
        // word 1, then word 2 from lane 0.
        for (int lane = (int) (at & 7); lane < 8 && i < count; ++lane)
            dst[i++] = static_cast<uint8_t> (word >> (8 * lane));
    }
    overlayFields (fieldsOf (spec), offset, dst, count);
}

uint8_t imageByteAt (const ImageSpec& spec, int64_t offset)
{
    uint8_t byte = 0;
    fillImageBytes (spec, offset, &byte, 1);
    return byte;
}

std::vector<uint8_t> makeImageBytes (const ImageSpec& spec)
{
    std::vector<uint8_t> out ((size_t) std::max<int64_t> (0, spec.size));
    fillImageBytes (spec, 0, out.data(), out.size());
    return out;
}

bool writeImageFile (const juce::File& file, const ImageSpec& spec)
{
    // An existing file is deleted first because FileOutputStream would append to it.
    if (spec.size < 0 || (file.exists() && ! file.deleteFile()))
        return false;

    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;

    std::vector<uint8_t> chunk (imageChunkSize);
    for (int64_t offset = 0; offset < spec.size; offset += (int64_t) chunk.size())
    {
        // The last chunk may be shorter. A field across a chunk border comes out whole, each chunk
        // writing its own part.
        const auto count = (size_t) std::min<int64_t> ((int64_t) chunk.size(), spec.size - offset);
        fillImageBytes (spec, offset, chunk.data(), count);
        if (! out.write (chunk.data(), count))
            return false;
    }
    // Flushed first so that the status covers bytes still buffered.
    out.flush();
    return out.getStatus().wasOk();
}

} // namespace corvane
