// Covers: platform/BoundedWait.cpp, platform/SysExPieces.cpp
// A long SysEx message sent in pieces, each buffer's return waited for with a bound,
// and every buffer given back (unprepared) on every way out, against a driver of the
// test's own whose clock the test moves: no test waits for a real time-out.
#include "platform/BoundedWait.h"
#include "platform/SysExPieces.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane
{
namespace
{
using Bytes = std::vector<uint8_t>;

Bytes frame (size_t size)
{
    Bytes b (size);
    b[0] = 0xF0;
    for (size_t i = 1; i + 1 < size; ++i)
        b[i] = (uint8_t) (i & 0x7F);
    b[size - 1] = 0xF7;
    return b;
}

// A driver that sends what it is given after `sleepsPerPiece` waits (each one slice of
// the sender's), or never, and records every call.
class FakeOutput final : public PieceOutput
{
public:
    enum class Stall
    {
        none,
        fromPiece,      // stops handing buffers back from piece `stallAt` on; a reset gets it back
        evenAfterReset  // the same, and a reset does not help either
    };
    Stall stall = Stall::none;
    size_t stallAt = 0;
    int sleepsPerPiece = 2;
    int refuseQueueAt = -1; // that piece's queue() fails with 6 (the driver is gone)
    int refusePrepareAt = -1;

    int prepare (const uint8_t* data, size_t size) override
    {
        calls += "p";
        if ((int) pieces.size() == refusePrepareAt)
            return 11;
        EXPECT_FALSE (prepared) << "a buffer prepared twice";
        prepared = true;
        current.assign (data, data + size);
        return 0;
    }
    int queue() override
    {
        calls += "q";
        if ((int) pieces.size() == refuseQueueAt)
            return 6;
        if (pieces.size() == stallAt)
            stalledSince = now;
        queued = true;
        done = false;
        sleepsLeft = sleepsPerPiece;
        return 0;
    }
    int unprepare() override
    {
        calls += "u";
        if (queued && ! done)
            return 65; // still playing: the driver holds it
        prepared = false;
        if (queued)
            pieces.push_back (current);
        queued = false;
        return 0;
    }
    void reset() override
    {
        calls += "r";
        if (stall != Stall::evenAfterReset)
            done = true;
    }
    bool isDone() override { return done; }
    double nowMs() override { return now; }
    void sleepUpTo (int ms) override
    {
        ++sleeps;
        now += ms;
        const bool stalled = stall != Stall::none && pieces.size() >= stallAt;
        if (queued && ! stalled && --sleepsLeft <= 0)
            done = true;
    }

    std::vector<Bytes> pieces; // what went out, piece by piece
    std::string calls;
    bool prepared = false;
    double now = 0, stalledSince = 0;
    int sleeps = 0;

private:
    Bytes current;
    bool queued = false, done = false;
    int sleepsLeft = 0;
};

struct PieceCount
{
    size_t message, pieceBytes;
    std::vector<size_t> sizes;
};

TEST (SysExPieces, ThePiecesCoverTheMessageInOrder)
{
    const std::vector<PieceCount> cases { { 4690, 1024, { 1024, 1024, 1024, 1024, 594 } },
                                          { 4690, 0, { 4690 } },
                                          { 1024, 1024, { 1024 } },
                                          { 1025, 1024, { 1024, 1 } },
                                          { 8, 2048, { 8 } },
                                          { 0, 1024, {} } };
    for (const auto& c : cases)
    {
        std::vector<size_t> sizes;
        size_t next = 0;
        for (const auto& p : piecesOf (c.message, c.pieceBytes))
        {
            EXPECT_EQ (p.offset, next);
            next += p.size;
            sizes.push_back (p.size);
        }
        EXPECT_EQ (sizes, c.sizes) << c.message << " in pieces of " << c.pieceBytes;
    }
}

// A write block's frame goes out in pieces of at most 1,024 bytes that, put together,
// are the frame byte for byte; each buffer prepared, queued, waited for and unprepared
// before the next.
TEST (SysExPieces, ALongFrameGoesOutWholeInPieces)
{
    const Bytes message = frame (4690);
    FakeOutput out;
    const auto result = sendInPieces (message.data(), message.size(), PieceLimits {}, out);
    EXPECT_EQ (result.outcome, SendResult::Outcome::sent);
    EXPECT_EQ (result.piecesSent, 5u);
    EXPECT_FALSE (result.bufferHeld);
    Bytes joined;
    for (const auto& p : out.pieces)
    {
        EXPECT_LE (p.size(), 1024u);
        joined.insert (joined.end(), p.begin(), p.end());
    }
    EXPECT_EQ (joined, message);
    EXPECT_EQ (out.calls, "pqupqupqupqupqu");
    EXPECT_FALSE (out.prepared);
}

struct WayOut
{
    const char* name;
    FakeOutput::Stall stall;
    int refusePrepareAt, refuseQueueAt;
    SendResult::Outcome outcome;
    size_t piecesSent;
    bool bufferHeld;
    const char* calls;
};

class SendWaysOut : public testing::TestWithParam<WayOut>
{
};

// Every way a send can end: what it says, how far it got, and that no buffer stays
// prepared unless the driver kept it. A stalled piece ends within its bound (its own
// limit, then the reset's) and is never waited for in a busy loop.
TEST_P (SendWaysOut, EndsBoundedWithTheBufferGivenBack)
{
    const auto& c = GetParam();
    const Bytes message = frame (4690);
    FakeOutput out;
    out.stall = c.stall;
    out.stallAt = 2;
    out.refusePrepareAt = c.refusePrepareAt;
    out.refuseQueueAt = c.refuseQueueAt;
    const PieceLimits limits;
    const auto result = sendInPieces (message.data(), message.size(), limits, out);
    EXPECT_EQ (result.outcome, c.outcome);
    EXPECT_EQ (result.piecesSent, c.piecesSent);
    EXPECT_EQ (result.bufferHeld, c.bufferHeld);
    EXPECT_EQ (out.prepared, c.bufferHeld) << "a buffer left prepared";
    EXPECT_EQ (out.calls, c.calls);
    if (c.stall != FakeOutput::Stall::none)
    {
        const double bound = limits.limitFor (1024) + limits.resetMs;
        EXPECT_LE (out.now - out.stalledSince, bound + 2 * 20);
        EXPECT_LE (out.sleeps, (int) (bound / 20) + 8) << "the wait looked more often than once a slice";
    }
}

INSTANTIATE_TEST_SUITE_P (
    Table, SendWaysOut,
    testing::Values (WayOut { "stalls_then_reset_gives_back", FakeOutput::Stall::fromPiece, -1, -1,
                              SendResult::Outcome::timedOut, 2, false, "pqupqupqru" },
                     WayOut { "stalls_even_after_reset", FakeOutput::Stall::evenAfterReset, -1, -1,
                              SendResult::Outcome::timedOut, 2, true, "pqupqupqr" },
                     WayOut { "gone_at_queue", FakeOutput::Stall::none, -1, 1, SendResult::Outcome::refused, 1, false,
                              "pqupqu" },
                     WayOut { "refused_at_prepare", FakeOutput::Stall::none, 3, -1, SendResult::Outcome::refused, 3,
                              false, "pqupqupqup" }),
    [] (const auto& p) { return std::string (p.param.name); });

TEST (SysExPieces, ThePieceBoundGrowsWithThePiece)
{
    const PieceLimits limits;
    EXPECT_DOUBLE_EQ (limits.limitFor (0), 1000.0);
    EXPECT_NEAR (limits.limitFor (1024), 1655.4, 0.1);  // twice its time on a MIDI cable, plus a second
    EXPECT_NEAR (limits.limitFor (4690), 4001.6, 0.1);
}

// The bounded wait itself: done in time, out of time after its limit and not before,
// and a wake that keeps returning at once with the clock standing still cannot keep it.
TEST (BoundedWait, EndsDoneOrAtItsLimit)
{
    double now = 0;
    int sleeps = 0;
    const WaitHooks advancing { [&now] { return now; }, [&now, &sleeps] (int ms) { now += ms; ++sleeps; }, 20 };

    EXPECT_TRUE (waitBounded ([&sleeps] { return sleeps >= 3; }, 1000, advancing));
    EXPECT_EQ (now, 60);

    now = 0;
    sleeps = 0;
    EXPECT_FALSE (waitBounded ([] { return false; }, 1000, advancing));
    EXPECT_GE (now, 1000);
    EXPECT_LT (now, 1020);
    EXPECT_EQ (sleeps, 50); // one look a slice: no spinning

    now = 0;
    sleeps = 0;
    const WaitHooks frozen { [] { return 0.0; }, [&sleeps] (int) { ++sleeps; }, 20 };
    EXPECT_FALSE (waitBounded ([] { return false; }, 100, frozen));
    EXPECT_LE (sleeps, 117);
}

} // namespace
} // namespace corvane
