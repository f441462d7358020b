// The transfer engine of the protocol core: one flash operation at a time over the
// linked pair, one request in flight, advanced by the module's status replies and
// guarded by the reply time-out.
#include "link/EventCodes.h"
#include "link/FlashGeometry.h"
#include "link/ProtocolCore.h"

#include <algorithm>
#include <cstring>

namespace corvane
{
void ProtocolCore::startWrite (const uint8_t* data, int32_t byteAddr, int32_t length, bool withAddress)
{
    writeFromImage = false;
    writeMemory = data;
    beginWrite (byteAddr, length, withAddress);
}

void ProtocolCore::writeImage (int64_t imageOffset, int32_t byteAddr, int32_t length)
{
    writeFromImage = true;
    writeImageOffset = imageOffset;
    writeMemory = nullptr;
    beginWrite (byteAddr, length, true);
}

void ProtocolCore::beginWrite (int32_t byteAddr, int32_t length, bool withAddress)
{
    if (! output.outputLinked())
    {
        post (event::noLinkedOutput);
        return;
    }
    position = 0;
    total = std::max<int32_t> (0, length);
    preparedPosition = -1;

    if (total == 0)
    {
        // Nothing to carry: complete at once instead of sending a block of stale bytes.
        pending = false;
        handleStatus (0);
        return;
    }

    // The first block is read before anything goes out, so an image that cannot
    // give it leaves the module untouched.
    if (! fillBlockFromSource())
    {
        failImageRead();
        return;
    }
    if (withAddress)
        sysex::buildWriteAddress (frame, byteAddr);
    else
        sysex::buildDriverUpload (frame);
    send (frame);

    pending = true;
    sendDataBlock();
    awaitReply();
}

// Every request the module must answer runs the reply timer, whatever ran before it
// (the search, a verify that stopped the timer, an erase-only run that ended): a
// module that falls silent then always ends in a time-out. The driver upload and
// command 05 too, on purpose: on the search's timer, which the search stops while a job
// waits, they could wait with no end (docs/architecture.md).
void ProtocolCore::awaitReply()
{
    tickCounter = 0;
    restartTimer (timing::flashPeriodMs);
}

void ProtocolCore::awaitStatus()
{
    statusAwaited = true;
    moduleBusy = false; // each request's busy wait starts afresh
}

// Nothing out is answered by a status: one that comes completes nothing, and a busy
// one starts no wait.
void ProtocolCore::awaitNoStatus()
{
    statusAwaited = false;
    moduleBusy = false;
}

// Status 02 to the request out: the module is still at work (a sector erase can take
// seconds). The silence count stops; the real status is awaited up to the busy bound,
// counted from this first busy reply, a whole flash period to each tick. A busy reply
// that answers nothing the link asked (during a read, or a second copy) changes nothing.
void ProtocolCore::startBusyWait()
{
    if (! statusAwaited || moduleBusy)
        return;
    moduleBusy = true;
    busyTicks = 0;
    restartTimer (timing::flashPeriodMs);
}

// The next min(4096, total - position) bytes of the write into the block buffer;
// the rest of the buffer keeps what it held, as the module expects whole blocks.
// False when the image file no longer holds them.
bool ProtocolCore::fillBlockFromSource()
{
    const auto count = (size_t) std::min<int32_t> (sysex::blockSize, total - position);
    if (writeFromImage)
        return files.imageBytes (writeImageOffset + position, block.data(), count);
    if (writeMemory != nullptr)
        std::memcpy (block.data(), writeMemory + position, count);
    else
        std::memset (block.data(), 0, count);
    return true;
}

// The image file shrank or became unreadable since its job opened it: the write ends
// as one whose image cannot be opened, with nothing more sent.
void ProtocolCore::failImageRead()
{
    post (event::imageUnopenable);
    stopTimer();
    pending = false;
    engineState = EngineState::idle;
    out.add (CoreAction::Kind::closeImage);
    imageFromFile = false;
}

void ProtocolCore::sendDataBlock()
{
    sysex::buildDataBlock (frame, block.data());
    sendBuiltDataBlock();
}

void ProtocolCore::sendBuiltDataBlock()
{
    send (frame);
    awaitStatus();
    tickCounter = 0;
    prepareNextBlock();
}

// Reads and packs the block after the one just sent while the module programs that
// one, so that its status is answered without delay. The block buffer moves on now,
// not when the status comes: nothing reads it in between, and a failure status ends
// the write. Whether the image gave the bytes counts only when the block is due.
void ProtocolCore::prepareNextBlock()
{
    preparedPosition = -1;
    const int32_t next = position + sysex::blockSize;
    if (! pending || next >= total)
        return;
    const int32_t current = position;
    position = next;
    preparedReadable = fillBlockFromSource();
    position = current;
    if (preparedReadable)
        sysex::buildDataBlock (preparedFrame, block.data());
    preparedPosition = next;
}

// Status reply 7D 00 ss: the write and erase cycle.
void ProtocolCore::handleStatusReply (int status)
{
    if (status == 2)
    {
        startBusyWait(); // not an answer: the silence count is left alone
        return;
    }
    tickCounter = 0;
    // A status that answers nothing the link asked (a second copy, or one from another
    // port the link listens to) must not complete an operation again: the job list would
    // move on before the module is done and verify a read-back that is not there yet.
    // A failure status keeps its meaning.
    if (status != 3 && ! statusAwaited)
        return;
    statusAwaited = false;
    moduleBusy = false; // the real status has come
    if (status != 0)
    {
        handleStatus (status);
        return;
    }
    if (! pending)
    {
        handleStatus (0);
        return;
    }
    position += sysex::blockSize;
    if (position >= total)
    {
        pending = false;
        handleStatus (0);
        return;
    }
    const bool prepared = preparedPosition == position;
    preparedPosition = -1;
    if (! (prepared ? preparedReadable : fillBlockFromSource()))
    {
        failImageRead();
        return;
    }
    if (engineState == EngineState::idle)
        return;
    if (prepared) // built while the module programmed the block before
    {
        std::memcpy (frame.bytes.data(), preparedFrame.bytes.data(), preparedFrame.size);
        frame.size = preparedFrame.size;
    }
    else
        sysex::buildDataBlock (frame, block.data());
    sendBuiltDataBlock();
}

void ProtocolCore::startSectorErase()
{
    pending = false;
    const auto count = (int) sectors.size();
    int first = 0;
    while (first < count && sectors[(size_t) first].offset != startOffset)
        ++first;
    if (first == count) // also an empty table
    {
        post (event::rangeNotAtSector);
        stopTimer();
        return;
    }

    // Data the image holds from the file offset on; nothing when the offset lies outside it.
    const int64_t available = (fileOffset >= 0 && fileOffset <= imageLength) ? imageLength - fileOffset : 0;
    int64_t length = (requestedLength != 0 && requestedLength <= available) ? requestedLength : available;
    length = std::max<int64_t> (0, length);

    const int64_t end = (int64_t) startOffset + length;
    int last = first;
    while (last < count && sectors[(size_t) last].offset < end)
        ++last;
    const int64_t boundary = last < count ? sectors[(size_t) last].offset : std::min (flash::mapEnd (sectors), end);
    // The write covers whole sectors, but never more than the image holds.
    if (boundary - startOffset != length)
        length = boundary - startOffset;
    length = std::min (length, available);
    writeLength = (int32_t) length;

    firstSector = first;
    endSector = last;
    engineState = EngineState::sectorErase;
    // A range of no bytes (a file offset past the image's end): split flash's second
    // chip with an image that ends in the first would come here, so its passes are not
    // planned then and the update ends in success after the first chip (docs/architecture.md).
    if (endSector == firstSector)
    {
        post (event::rangeWithoutSector);
        stopTimer();
        return;
    }
    currentSector = firstSector;
    eraseNextSector();
}

bool ProtocolCore::eraseNextSector()
{
    if (currentSector >= endSector || currentSector >= (int) sectors.size() || currentSector < 0)
        return false;
    const auto& sector = sectors[(size_t) currentSector];
    if (eraseOnly)
        post (event::sectorErased, sector.size);
    sysex::buildSectorErase (frame, sysex::byteAddress (bank, sector.offset));
    send (frame);
    awaitStatus();
    ++currentSector;
    awaitReply();
    return true;
}

void ProtocolCore::sendCommand05 (int value)
{
    if (! output.outputLinked())
    {
        // As a write does: otherwise the chain would wait for a status that never comes.
        post (event::noLinkedOutput);
        return;
    }
    pending = false;
    engineState = EngineState::command05;
    sysex::buildCommand05 (frame, value);
    send (frame);
    awaitStatus();
    awaitReply();
}

void ProtocolCore::startRead()
{
    pending = false;
    awaitNoStatus(); // a read is answered by data packets
    if (! files.readTargetOpen())
    {
        post (event::readTargetFailed);
        stopTimer();
        return;
    }

    const int64_t end = flash::mapEnd (sectors);
    int64_t length = requestedLength;
    if (requestedLength == 0 || end < (int64_t) startOffset + requestedLength)
        length = end - startOffset;
    if (sectors.empty() || length < 0)
    {
        // No table, or a range that starts beyond it: nothing of it lies in the flash.
        files.closeReadTarget();
        post (event::rangeNotAtSector);
        stopTimer();
        return;
    }

    total = (int32_t) length;
    position = 0;
    flashAddress = sysex::byteAddress (bank, startOffset);
    engineState = EngineState::read;
    readRetries = 0;
    checksumRefetches = 0;
    restartTimer (timing::readPeriodMs);
    if (total == 0)
    {
        // An empty range: the file is complete as it is.
        files.closeCompletedRead (0);
        post (event::done);
        stopTimer();
        return;
    }
    requestReadBlock (flashAddress + position);
}

void ProtocolCore::requestReadBlock (int32_t byteAddr)
{
    receivePosition = 0;
    sysex::buildReadRequest (frame, byteAddr);
    send (frame);
}

void ProtocolCore::handleStatus (int status)
{
    if (status == 2)
    {
        startBusyWait();
        return;
    }
    if (status == 3)
    {
        tickCounter = 0;
        if (engineState == EngineState::read && readRetries < timing::readRetryLimit)
        {
            ++readRetries;
            requestReadBlock (flashAddress + position);
            return;
        }
        failOperation (timingOut ? LinkFailure::silence : LinkFailure::failureStatus);
        return;
    }

    switch (engineState)
    {
        // Each operation that has its answer stops the reply timer: nothing is awaited
        // until the next request, and a chain that ends here is not taken for silence.
        case EngineState::driverUpload:
            std::vector<uint8_t>().swap (driverData);
            writeMemory = nullptr;
            post (event::done);
            stopTimer();
            break;
        case EngineState::command05:
            // Whether the module took the driver is reported; what follows from it is
            // the workflow's to decide.
            post (event::stepDone, 0, status == 0 ? event::driverAccepted : 0);
            stopTimer();
            break;
        case EngineState::sectorErase:
            if (eraseNextSector())
                return;
            if (eraseOnly)
            {
                stopTimer();
                post (event::stepDone);
            }
            else
            {
                engineState = EngineState::write;
                const auto address = sysex::byteAddress (bank, startOffset);
                if (imageFromFile)
                    writeImage (fileOffset, address, writeLength);
                else
                    startWrite (nullptr, address, writeLength, true);
            }
            break;
        case EngineState::write:
            post (event::done);
            stopTimer();
            break;
        default: break;
    }
}

// No response: the operation ends, the pair is closed and the buffers are freed.
void ProtocolCore::failOperation (LinkFailure cause)
{
    failure = cause;
    post (event::noResponse);
    stopTimer();
    out.add (CoreAction::Kind::sleep, timing::failureSleepMs);
    out.add (CoreAction::Kind::closeLink);
    files.closeReadTarget();
    freeBuffers();
    pending = false;
    awaitNoStatus();
    preparedPosition = -1;
    engineState = EngineState::idle;
}

void ProtocolCore::freeBuffers()
{
    out.add (CoreAction::Kind::closeImage);
    imageFromFile = false;
    imageLength = 0;
    std::vector<uint8_t>().swap (driverData);
    writeFromImage = false;
    writeMemory = nullptr;
}

} // namespace corvane
