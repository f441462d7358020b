// The files around the protocol core: the operations the job queue starts open
// what they need (driver, image, read target) and start the core on it; the core's
// questions about the image and the read target are answered here. Offsets and
// lengths arrive in 16-bit words and are doubled into bytes here.
#include "link/CommunicationImpl.h"
#include "link/FlashGeometry.h"

#include <cstring>
#include <limits>

namespace corvane
{
namespace
{
constexpr size_t readTargetBufferSize = 128 * 1024;

bool readWholeFile (std::FILE* file, std::vector<uint8_t>& out)
{
    FileStamp stamp;
    if (! stampOf (file, stamp) || stamp.size < 0 || stamp.size > std::numeric_limits<int32_t>::max())
        return false;
    out.assign ((size_t) stamp.size, 0);
    return out.empty() || std::fread (out.data(), 1, out.size(), file) == out.size();
}
} // namespace

using flash::wordsToBytes;
using flash::wordsToBytes64;

bool communication::Impl::useImageFile (const juce::File& file)
{
    core.useImage (false, 0);
    if (! image.open (file))
        return false;
    core.useImage (true, image.size());
    return true;
}

bool communication::Impl::imageBytes (int64_t offset, uint8_t* dst, size_t count)
{
    return image.read (offset, dst, count);
}

bool communication::Impl::appendToReadTarget (const uint8_t* data, size_t count)
{
    if (readTarget == nullptr || std::fwrite (data, 1, count, readTarget) != count)
        return false;
    readTargetBytes += (int64_t) count;
    return true;
}

bool communication::Impl::closeReadTarget()
{
    if (readTarget == nullptr)
        return true;
    lastRead.reset(); // a read that ends here has not fetched its whole range
    const bool ok = std::fclose (readTarget) == 0;
    readTarget = nullptr;
    return ok;
}

bool communication::Impl::closeCompletedRead (int64_t bytes)
{
    if (readTarget == nullptr)
        return true;
    CompletedRead read { readTargetFile, {}, readTargetAsked };
    const bool flushed = std::fflush (readTarget) == 0;
    const bool stamped = flushed && stampOf (readTarget, read.stamp);
    const bool closed = closeReadTarget();
    // The file must hold what the read fetched, no more and no less.
    if (flushed && closed && stamped && read.stamp.size == bytes && readTargetBytes == bytes)
        lastRead = read;
    return flushed && closed;
}

// A file cut short, grown, replaced or never filled by a read would be compared only as
// far as it goes, and a block it does not hold would pass for verified. A read cut at
// the sector map's end holds less than it asked for: it stands for the image only where
// the image ends within it.
bool communication::Impl::isLastCompletedRead (const juce::File& readBack, const FileStamp& stamp, int64_t imageLeft) const
{
    if (! lastRead || lastRead->file != readBack || lastRead->stamp.device != stamp.device
        || lastRead->stamp.inode != stamp.inode || lastRead->stamp.size != stamp.size)
        return false;
    const bool cut = lastRead->asked > 0 && stamp.size < lastRead->asked;
    return ! cut || imageLeft <= stamp.size;
}

//==============================================================================
void communication::Impl::loadDriverFile (const juce::File& driver)
{
    std::vector<uint8_t> bytes;
    std::FILE* file = openFileForReading (driver);
    const bool ok = file != nullptr && readWholeFile (file, bytes);
    if (file != nullptr)
        std::fclose (file);
    if (! ok)
    {
        drive ([] (ProtocolCore& c) { c.driverUnreadable(); });
        return;
    }
    drive ([&] (ProtocolCore& c) { c.uploadDriver (std::move (bytes)); });
}

//==============================================================================
bool communication::Impl::programFile (const juce::File& imageFile, int bank, int fileWords, int flashWords, int lengthWords)
{
    if (! useImageFile (imageFile))
    {
        post (event::imageUnopenable);
        return true;
    }
    drive ([&] (ProtocolCore& c)
           { c.program (bank, wordsToBytes (fileWords), wordsToBytes (flashWords), wordsToBytes (lengthWords)); });
    return false;
}

bool communication::Impl::writeFileRegion (const juce::File& imageFile, int bank, int fileWords, int flashWords, int lengthWords)
{
    useImageFile (imageFile);
    bool started = false;
    drive ([&] (ProtocolCore& c)
           { started = c.writeRegion (bank, wordsToBytes (fileWords), wordsToBytes (flashWords), wordsToBytes (lengthWords)); });
    return ! started;
}

//==============================================================================
bool communication::Impl::openReadTarget (const juce::File& target, int bank, int flashWords, int lengthWords)
{
    closeReadTarget();
    lastRead.reset(); // its file may be the one replaced now
    if (target.existsAsFile())
        target.deleteFile();
    readTargetFile = target;
    readTargetAsked = wordsToBytes64 (lengthWords);
    readTargetBytes = 0;
    readTarget = openFileForWriting (target);
    if (readTarget == nullptr)
    {
        post (event::readTargetFailed);
        return false;
    }
    // A block of the update procedures goes to the file in one write, not one per 4 KiB
    // (the C library takes the size only with a buffer of the caller's).
    readTargetBuffer.resize (readTargetBufferSize);
    std::setvbuf (readTarget, readTargetBuffer.data(), _IOFBF, readTargetBuffer.size());
    drive ([&] (ProtocolCore& c) { c.prepareRead (bank, wordsToBytes (flashWords), wordsToBytes (lengthWords)); });
    return true;
}

} // namespace corvane
