#pragma once
// A long SysEx message sent to a MIDI output in pieces, one buffer at a time, each
// buffer waited for with a time-out and given back (unprepared) on every way out. The
// system's calls come through PieceOutput, so that the order of the calls and every
// way out are tested without the system (WinmmMidiPortsWindows.cpp has the real one).
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane
{
struct Piece
{
    size_t offset;
    size_t size;
};

// The pieces of a message of `messageBytes`, in order, none longer than `pieceBytes`
// (0: the whole message as one piece).
std::vector<Piece> piecesOf (size_t messageBytes, size_t pieceBytes);

// One output buffer of the system's, used for one piece after the other.
class PieceOutput
{
public:
    virtual ~PieceOutput() = default;
    // The system's calls; each returns 0 or the system's error code.
    virtual int prepare (const uint8_t* data, size_t size) = 0; // the buffer holds these bytes, made ready
    virtual int queue() = 0;                                    // handed to the driver to send
    virtual int unprepare() = 0;                                // given back; fails while the driver holds it
    virtual void reset() = 0;                                   // the driver hands back whatever it holds
    virtual bool isDone() = 0;                                  // the driver has handed the buffer back
    virtual double nowMs() = 0;
    virtual void sleepUpTo (int ms) = 0; // until the buffer's signal, or `ms`
};

struct PieceLimits
{
    size_t pieceBytes = 1024;
    // Each piece is waited for this long, plus its time on a 31,250 baud cable twice
    // over (3,125 bytes a second), however slow the output.
    double pieceFloorMs = 1000;
    // After a reset, how long the driver has to hand the buffer back.
    double resetMs = 1000;

    double limitFor (size_t bytes) const { return pieceFloorMs + 2.0 * (double) bytes / 3.125; }
};

struct SendResult
{
    enum class Outcome
    {
        sent,     // every piece went out
        timedOut, // a piece did not come back in time: the output stalls
        refused   // the system refused a call: `code` says which error
    };
    Outcome outcome = Outcome::sent;
    int code = 0;
    size_t piecesSent = 0;
    // The driver kept the buffer even after a reset: it must never be freed or used again.
    bool bufferHeld = false;
};

SendResult sendInPieces (const uint8_t* data, size_t size, const PieceLimits& limits, PieceOutput& output);

} // namespace corvane
