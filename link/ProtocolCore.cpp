// The protocol core's inputs (replies, ticks), the operations the link starts on it,
// and the actions it writes.
#include "link/ProtocolCore.h"
#include "link/EventCodes.h"
#include "link/FlashGeometry.h"

#include <algorithm>
#include <limits>

namespace corvane
{
namespace
{
constexpr int64_t eraseScratchLength = 0x4000000; // only bounds the length of an erase
} // namespace

ProtocolCore::ProtocolCore (TransferFiles& f, const LinkedOutput& o) : files (f), output (o) {}

//==============================================================================
// A frame for no output goes nowhere, as the link would drop it.
void ProtocolCore::send (const sysex::Frame& f)
{
    if (output.outputLinked())
        out.add (CoreAction::Kind::send).bytes.assign (f.data(), f.data() + f.size);
}

void ProtocolCore::post (int code, int value1, int value2)
{
    out.add (CoreAction::Kind::post, code, value1, value2);
}

void ProtocolCore::restartTimer (int periodMs)
{
    out.add (CoreAction::Kind::startTimer, periodMs);
}

void ProtocolCore::stopTimer()
{
    out.add (CoreAction::Kind::stopTimer);
}

//==============================================================================
sysex::ReplyKind ProtocolCore::receive (const uint8_t* message, size_t size)
{
    const auto kind = sysex::classify (message, size);
    switch (kind)
    {
        case sysex::ReplyKind::status: handleStatusReply (sysex::statusOf (message)); break;
        case sysex::ReplyKind::dataPacket: handleDataPacket (message, size); break;
        case sysex::ReplyKind::identifyReply:
        case sysex::ReplyKind::pingReply:
        case sysex::ReplyKind::ignored: break; // discovery's, or nobody's
    }
    return kind;
}

void ProtocolCore::tick()
{
    if (moduleBusy)
    {
        // Busy, then nothing that ends it within the bound: the operation fails as a
        // silent one does, and never passes for done.
        if (++busyTicks >= timing::busyTickLimit)
            failOperation (LinkFailure::busyTooLong);
        return;
    }
    if (++tickCounter > timing::silentTickLimit)
    {
        // Handled as a failure status, but said as what it is.
        timingOut = true;
        handleStatus (3);
        timingOut = false;
    }
}

//==============================================================================
void ProtocolCore::setRange (int newBank, int32_t fileOffsetBytes, int32_t startOffsetBytes, int32_t lengthBytes)
{
    bank = newBank;
    fileOffset = fileOffsetBytes;
    startOffset = startOffsetBytes;
    requestedLength = lengthBytes;
    flashAddress = sysex::byteAddress (bank, startOffset);
}

void ProtocolCore::useImage (bool open, int64_t length)
{
    pending = false; // the source a pending write read from may change now
    imageFromFile = open;
    imageLength = open ? length : 0;
}

void ProtocolCore::driverUnreadable()
{
    pending = false;
    post (event::driverUnopenable);
}

// Builds the sector table from the driver's erase-region list, then uploads the driver.
void ProtocolCore::uploadDriver (std::vector<uint8_t> driver)
{
    pending = false;
    if (driver.size() > (size_t) std::numeric_limits<int32_t>::max())
        driver.clear();
    driverData = std::move (driver);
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

void ProtocolCore::program (int newBank, int32_t fileBytes, int32_t flashBytes, int32_t lengthBytes)
{
    engineState = EngineState::sectorErase;
    eraseOnly = false;
    restartTimer (timing::flashPeriodMs);
    setRange (newBank, fileBytes, flashBytes, lengthBytes);
    startSectorErase();
}

bool ProtocolCore::writeRegion (int newBank, int32_t fileBytes, int32_t flashBytes, int32_t lengthBytes)
{
    // An offset outside the image is reported as an unopenable image, so the job
    // chain does not wait for an event that never comes.
    if (! imageFromFile || fileBytes < 0 || fileBytes > imageLength)
    {
        stopTimer();
        post (event::imageUnopenable);
        return false;
    }
    const int64_t available = imageLength - fileBytes;
    const int64_t length = lengthBytes != 0 ? std::min<int64_t> (lengthBytes, available) : available;

    setRange (newBank, fileBytes, flashBytes, lengthBytes);
    writeLength = (int32_t) std::max<int64_t> (0, length);
    engineState = EngineState::write;
    writeImage (fileBytes, flashAddress, writeLength);
    return true;
}

void ProtocolCore::zeroFill (int newBank, int32_t bufferBytes, int32_t flashBytes, int32_t lengthBytes)
{
    // The zero block: every byte of it is zero, so the write carries zero bytes
    // whatever part of the block it starts at.
    pending = false;
    imageFromFile = false;
    imageLength = sysex::blockSize;
    engineState = EngineState::write;
    setRange (newBank, bufferBytes, flashBytes, lengthBytes);
    writeLength = std::max<int32_t> (0, lengthBytes);
    startWrite (nullptr, flashAddress, writeLength, true);
}

void ProtocolCore::eraseRegion (int newBank, int32_t flashBytes, int32_t lengthBytes)
{
    // The scratch area only bounds the length; nothing is allocated for it.
    pending = false;
    imageFromFile = false;
    imageLength = eraseScratchLength;
    engineState = EngineState::sectorErase;
    eraseOnly = true;
    restartTimer (timing::flashPeriodMs);
    setRange (newBank, 0, flashBytes, lengthBytes);
    startSectorErase();
}

void ProtocolCore::prepareRead (int newBank, int32_t flashBytes, int32_t lengthBytes)
{
    pending = false;
    awaitNoStatus();
    engineState = EngineState::read;
    restartTimer (timing::flashPeriodMs);
    startOffset = flashBytes;
    requestedLength = lengthBytes;
    bank = newBank;
}

void ProtocolCore::stopForVerify()
{
    setIdle();
    stopTimer();
}

void ProtocolCore::setIdle()
{
    engineState = EngineState::idle;
    pending = false;
    awaitNoStatus();
}

} // namespace corvane
