// The data packets of a read, in the protocol core: reassembling them into blocks,
// acknowledging them, checking each block and appending it to the read target.
#include "link/EventCodes.h"
#include "link/ProtocolCore.h"

namespace corvane
{
// `message` is a data packet already (receive classified it): only its size is left to tell.
void ProtocolCore::handleDataPacket (const uint8_t* message, size_t size)
{
    tickCounter = 0;
    if (! sysex::packetCarriesData (size))
        return;
    if (! readInProgress())
        return; // nobody asked for it: it must not reach a file

    const int expected = expectedBlockSize();
    // Payload beyond the block is dropped; the block is then complete.
    sysex::unpack7in8 (sysex::packetPayload (message), sysex::packetPayloadSize (size), block.data(), receivePosition,
                       expected);

    if (receivePosition >= expected)
    {
        finishReadBlock();
        readRetries = 0;
        return;
    }
    if (! sysex::packetWantsAcknowledge (message))
        return;
    sysex::buildPacketAcknowledge (frame);
    send (frame); // dropped when the output is gone
}

void ProtocolCore::finishReadBlock()
{
    if (checksumMode && ! sysex::blockChecksumMatches (block.data()))
    {
        // Fetched again at once; a block that never arrives intact ends the read as a
        // silent module does, instead of being fetched for ever.
        if (++checksumRefetches > timing::checksumRefetchLimit)
        {
            failOperation (LinkFailure::spoiledBlocks);
            return;
        }
        requestReadBlock (flashAddress + position);
        return;
    }
    checksumRefetches = 0;
    if (position + sysex::blockSize < total)
    {
        if (! appendToReadTarget (sysex::blockSize))
            return;
        position += sysex::blockSize;
        requestReadBlock (flashAddress + position);
        return;
    }
    if (! appendToReadTarget (total - position))
        return;
    const bool written = files.closeCompletedRead (total); // buffered bytes can still fail here
    post (written ? event::done : event::readTargetFailed);
    stopTimer();
}

// False when the file refuses the bytes: the read then ends with event 32, as a read
// target that cannot be created does, instead of leaving a short file behind.
bool ProtocolCore::appendToReadTarget (int count)
{
    if (count <= 0 || files.appendToReadTarget (block.data(), (size_t) count))
        return true;
    files.closeReadTarget();
    post (event::readTargetFailed);
    stopTimer();
    return false;
}

} // namespace corvane
