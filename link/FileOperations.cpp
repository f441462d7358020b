// The operations the job queue starts, one per job: each loads what it needs, sets
// the engine's range and starts one engine primitive. Offsets and lengths arrive in
// 16-bit words and are doubled into bytes here.
#include "link/CommunicationImpl.h"

#include <cstring>
#include <limits>

namespace corvane
{
namespace
{
constexpr int64_t eraseScratchLength = 0x4000000; // only bounds the length of an erase
constexpr size_t compareChunk = 64 * 1024;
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

void communication::Impl::setRange (int newBank, int32_t fileOffsetBytes, int32_t startOffsetBytes, int32_t lengthBytes)
{
    bank = newBank;
    fileOffset = fileOffsetBytes;
    startOffset = startOffsetBytes;
    requestedLength = lengthBytes;
    flashAddress = sysex::byteAddress (bank, startOffset);
}

bool communication::Impl::useImageFile (const juce::File& file)
{
    pending = false; // the source a pending write read from may change now
    imageFromFile = false;
    imageLength = 0;
    if (! image.open (file))
        return false;
    imageFromFile = true;
    imageLength = image.size();
    return true;
}

//==============================================================================
void communication::Impl::loadDriverFile (const juce::File& driver)
{
    pending = false;
    std::FILE* file = openFileForReading (driver);
    if (file == nullptr)
    {
        post (event::driverUnopenable);
        return;
    }
    const bool ok = readWholeFile (file, driverData);
    std::fclose (file);
    if (! ok)
    {
        std::vector<uint8_t>().swap (driverData);
        post (event::driverUnopenable);
        return;
    }
    uploadDriver();
}

void communication::Impl::loadDriverData (const uint8_t* data, size_t size)
{
    pending = false;
    if (data == nullptr || size > (size_t) std::numeric_limits<int32_t>::max())
        size = 0;
    driverData.assign (data, data + size);
    uploadDriver();
}

// Builds the sector table from the driver's erase-region list, then uploads the driver.
void communication::Impl::uploadDriver()
{
    sectors.clear();
    auto list = readSectorList (driverData.data(), driverData.size());
    if (list.result != SectorListResult::ok || list.sectors.empty())
    {
        post (event::driverListEmpty);
        std::vector<uint8_t>().swap (driverData);
        return;
    }
    sectors = std::move (list.sectors);
    engineState = EngineState::driverUpload;
    startWrite (driverData.data(), 0, (int32_t) driverData.size(), false);
}

//==============================================================================
bool communication::Impl::programFile (const juce::File& imageFile, int newBank, int fileWords, int flashWords, int lengthWords)
{
    if (! useImageFile (imageFile))
    {
        post (event::imageUnopenable);
        return true;
    }
    engineState = EngineState::sectorErase;
    eraseOnly = false;
    restartTimer (timing::flashPeriodMs);
    setRange (newBank, wordsToBytes (fileWords), wordsToBytes (flashWords), wordsToBytes (lengthWords));
    startSectorErase();
    return false;
}

bool communication::Impl::writeFileRegion (const juce::File& imageFile, int newBank, int fileWords, int flashWords, int lengthWords)
{
    const auto fileBytes = wordsToBytes (fileWords);
    // An unopenable file, or an offset outside it, is reported as programFile reports
    // it, so the job chain does not wait for an event that never comes.
    if (! useImageFile (imageFile) || fileBytes < 0 || fileBytes > imageLength)
    {
        stopTimer();
        post (event::imageUnopenable);
        return true;
    }
    const auto lengthBytes = wordsToBytes (lengthWords);
    const int64_t available = imageLength - fileBytes;
    const int64_t length = lengthBytes != 0 ? std::min<int64_t> (lengthBytes, available) : available;

    setRange (newBank, fileBytes, wordsToBytes (flashWords), lengthBytes);
    writeLength = (int32_t) std::max<int64_t> (0, length);
    engineState = EngineState::write;
    startImageWrite (fileBytes, flashAddress, writeLength);
    return false;
}

void communication::Impl::zeroFill (int newBank, int bufferWords, int flashWords, int lengthWords)
{
    // The zero block: every byte of it is zero, so the write carries zero bytes
    // whatever part of the block it starts at.
    pending = false;
    imageFromFile = false;
    imageLength = sysex::blockSize;
    engineState = EngineState::write;
    const auto lengthBytes = wordsToBytes (lengthWords);
    setRange (newBank, wordsToBytes (bufferWords), wordsToBytes (flashWords), lengthBytes);
    writeLength = std::max<int32_t> (0, lengthBytes);
    startWrite (nullptr, flashAddress, writeLength, true);
}

void communication::Impl::eraseRegion (int newBank, int flashWords, int lengthWords)
{
    // The scratch area only bounds the length; nothing is allocated for it.
    pending = false;
    imageFromFile = false;
    imageLength = eraseScratchLength;
    engineState = EngineState::sectorErase;
    eraseOnly = true;
    restartTimer (timing::flashPeriodMs);
    setRange (newBank, 0, wordsToBytes (flashWords), wordsToBytes (lengthWords));
    startSectorErase();
}

//==============================================================================
bool communication::Impl::openReadTarget (const juce::File& target, int newBank, int flashWords, int lengthWords)
{
    closeReadTarget();
    if (target.existsAsFile())
        target.deleteFile();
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
    pending = false;
    awaitNoStatus();
    engineState = EngineState::read;
    restartTimer (timing::flashPeriodMs);
    startOffset = wordsToBytes (flashWords);
    requestedLength = wordsToBytes (lengthWords);
    bank = newBank;
    return true;
}

bool communication::Impl::verifyAgainstFile (std::FILE* reference, int32_t referenceLength, int byteOffset,
                                             const juce::File& readBack)
{
    engineState = EngineState::idle;
    pending = false;
    awaitNoStatus();
    stopTimer();

    std::FILE* copy = openFileForReading (readBack);
    if (copy == nullptr)
    {
        post (event::readBackUnopenable);
        return true;
    }
    FileStamp copyStamp;
    if (reference == nullptr || byteOffset < 0 || referenceLength < byteOffset || ! stampOf (copy, copyStamp)
        || std::fseek (reference, byteOffset, SEEK_SET) != 0)
    {
        std::fclose (copy);
        post (event::verifyOffsetBeyondImage);
        return true;
    }

    auto remaining = (size_t) std::min<int64_t> (referenceLength - byteOffset, copyStamp.size);
    std::vector<uint8_t> expected (std::min (remaining, compareChunk)), actual (expected.size());
    bool same = true;
    while (same && remaining > 0)
    {
        const auto n = std::min (remaining, compareChunk);
        // A reference that ends early differs, as a missing byte does.
        same = std::fread (expected.data(), 1, n, reference) == n && std::fread (actual.data(), 1, n, copy) == n
               && std::memcmp (expected.data(), actual.data(), n) == 0;
        remaining -= n;
    }
    std::fclose (copy);
    if (! same)
    {
        post (event::verifyDifference);
        return true;
    }
    post (event::done, 36, 0x20000);
    return false;
}

} // namespace corvane
