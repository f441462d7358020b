/*
 * Compares a block's read-back file with the image, chunk by chunk, and returns 0 or an event
 * code. compareReadBack ends the reads and opens the file; compareOpen then checks that it is the
 * link's last completed read before comparing bytes.
 */
#include "update/ReadBackCompare.h"
#include "link/EventCodes.h"

#include <cstring>
#include <vector>

namespace corvane
{
namespace
{
constexpr size_t compareChunk = 64 * 1024;

int compareOpen (communication& link, std::FILE* image, int32_t imageLength, int byteOffset, const juce::File& readBack,
                 std::FILE* copy)
{
    FileStamp copyStamp;
    if (image == nullptr || byteOffset < 0 || imageLength < byteOffset || ! stampOf (copy, copyStamp)
        || std::fseek (image, byteOffset, SEEK_SET) != 0)
        return event::verifyOffsetBeyondImage;

    const int64_t imageLeft = (int64_t) imageLength - byteOffset;
    if (! link.holdsLastCompletedRead (readBack, copyStamp, imageLeft))
        return event::verifyDifference;

    // For an image of 0x50000 bytes, a copy of 0x20000 read for offset 0x40000 is compared over
    // 0x10000 bytes only.
    auto remaining = (size_t) std::min<int64_t> (imageLeft, copyStamp.size);
    std::vector<uint8_t> expected (std::min (remaining, compareChunk)), actual (expected.size());
    while (remaining > 0)
    {
        const auto n = std::min (remaining, compareChunk);
        // An image that ends early differs, as a missing byte does.
        if (std::fread (expected.data(), 1, n, image) != n || std::fread (actual.data(), 1, n, copy) != n
            || std::memcmp (expected.data(), actual.data(), n) != 0)
            return event::verifyDifference;
        remaining -= n;
    }
    return 0;
}
} // namespace

int compareReadBack (communication& link, std::FILE* image, int32_t imageLength, int byteOffset, const juce::File& readBack)
{
    // Comes before the open, so that the file is stamped and compared as the ended reads left it.
    link.endReads();
    OwnedFile copy (openFileForReading (readBack));
    if (copy == nullptr)
        return event::readBackUnopenable;
    return compareOpen (link, image, imageLength, byteOffset, readBack, copy.get());
}

} // namespace corvane
