#include "platform/SysExPieces.h"
#include "platform/BoundedWait.h"

namespace corvane
{
std::vector<Piece> piecesOf (size_t messageBytes, size_t pieceBytes)
{
    std::vector<Piece> pieces;
    if (pieceBytes == 0)
        pieceBytes = messageBytes;
    for (size_t offset = 0; offset < messageBytes; offset += pieceBytes)
        pieces.push_back ({ offset, messageBytes - offset < pieceBytes ? messageBytes - offset : pieceBytes });
    return pieces;
}

namespace
{
bool waitDone (PieceOutput& output, double limitMs)
{
    const WaitHooks hooks { [&output] { return output.nowMs(); }, [&output] (int ms) { output.sleepUpTo (ms); } };
    return waitBounded ([&output] { return output.isDone(); }, limitMs, hooks);
}
} // namespace

SendResult sendInPieces (const uint8_t* data, size_t size, const PieceLimits& limits, PieceOutput& output)
{
    SendResult result;
    for (const auto& piece : piecesOf (size, limits.pieceBytes))
    {
        if (const int code = output.prepare (data + piece.offset, piece.size); code != 0)
            return { SendResult::Outcome::refused, code, result.piecesSent, false };
        if (const int code = output.queue(); code != 0)
        {
            // Never queued, so the driver does not hold it: given back at once.
            output.unprepare();
            return { SendResult::Outcome::refused, code, result.piecesSent, false };
        }
        if (! waitDone (output, limits.limitFor (piece.size)))
        {
            // The driver still holds the buffer: a reset makes it hand it back, and only
            // then may it be given back and its memory reused.
            output.reset();
            const bool back = waitDone (output, limits.resetMs);
            const bool released = back && output.unprepare() == 0;
            return { SendResult::Outcome::timedOut, 0, result.piecesSent, ! released };
        }
        if (const int code = output.unprepare(); code != 0)
            return { SendResult::Outcome::refused, code, result.piecesSent, true };
        ++result.piecesSent;
    }
    return result;
}

} // namespace corvane
