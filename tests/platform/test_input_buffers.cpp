// A MIDI input's buffers, as the Windows backend uses them: the driver fills the
// buffers it holds in the order they were given, hands each back when it is full or a
// message ended in it, and the program hears of each in a callback that may come late
// or out of order. The bytes must be joined in the buffers' order into whole messages,
// and a buffer given back only once its bytes were taken.
#include "platform/InputBufferQueue.h"
#include "platform/SysExJoiner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <numeric>
#include <vector>

namespace corvane
{
namespace
{
using Bytes = std::vector<uint8_t>;

// A SysEx frame of `size` bytes: F0, manufacturer, command, then a pattern of data bytes.
Bytes frame (size_t size, uint8_t seed)
{
    Bytes b (size);
    b[0] = 0xF0;
    for (size_t i = 1; i + 1 < size; ++i)
        b[i] = (uint8_t) ((i * 7 + seed) & 0x7F);
    b[size - 1] = 0xF7;
    return b;
}

// How the callbacks of the buffers a driver handed back reach the program.
enum class CallbackOrder
{
    asReturned,
    reversed,    // the last buffer's callback first
    lastFirstRestInOrder
};

// The driver's side as winmm's drivers behave, and the program's side as the Windows
// backend does it: callbacks only noted; the port's thread then takes the buffers in
// their order, joins and gives each back.
class InputRig
{
public:
    InputRig (int slotCount, size_t slotBytes)
        : queue (slotCount), memory ((size_t) slotCount * slotBytes), bytesPerSlot (slotBytes), joiner (65536)
    {
        for (int s = 0; s < slotCount; ++s)
            give (s);
    }

    // The driver receives `stream`: it fills its oldest buffer, hands it back when full
    // or when an F7 went in; with no buffer left it loses the rest (as a driver does).
    void arrive (const Bytes& stream)
    {
        for (const uint8_t b : stream)
        {
            if (driverHolds.empty())
            {
                ++lostBytes;
                continue;
            }
            const int slot = driverHolds.front();
            memory[(size_t) slot * bytesPerSlot + filled[slot]] = b;
            ++filled[slot];
            if (filled[slot] == bytesPerSlot || b == 0xF7)
                handBack (false);
        }
    }

    // The driver hands back its oldest buffer as it is (midiInStop, a reset), or as bad.
    void handBack (bool bad)
    {
        const int slot = driverHolds.front();
        driverHolds.pop_front();
        pendingCallbacks.push_back ({ slot, filled[slot], bad });
    }

    // The callbacks run, in the given order, and the port's thread takes what it can
    // after each.
    void runCallbacks (CallbackOrder order)
    {
        auto calls = pendingCallbacks;
        pendingCallbacks.clear();
        if (order == CallbackOrder::reversed)
            std::reverse (calls.begin(), calls.end());
        if (order == CallbackOrder::lastFirstRestInOrder && ! calls.empty())
            std::rotate (calls.begin(), calls.end() - 1, calls.end());
        for (const auto& c : calls)
        {
            EXPECT_TRUE (queue.cameBack (c.slot, c.bytes, c.bad));
            takeAll();
        }
    }

    void takeAll()
    {
        while (const auto f = queue.takeNext())
        {
            if (f->bad)
                joiner.abandon();
            else
                joiner.take (&memory[(size_t) f->slot * bytesPerSlot], f->bytes,
                             [this] (const uint8_t* d, size_t n) { messages.emplace_back (d, d + n); });
            give (f->slot);
        }
    }

    std::vector<Bytes> messages;
    size_t lostBytes = 0;
    InputBufferQueue queue;

private:
    struct Callback
    {
        int slot;
        size_t bytes;
        bool bad;
    };

    void give (int slot)
    {
        // What the driver writes into must be free: never a buffer whose bytes are not yet taken.
        ASSERT_TRUE (queue.isFree (slot));
        filled[slot] = 0;
        queue.given (slot);
        driverHolds.push_back (slot);
    }

    Bytes memory;
    size_t bytesPerSlot;
    SysExJoiner joiner;
    std::deque<int> driverHolds;
    std::map<int, size_t> filled;
    std::vector<Callback> pendingCallbacks;
};

struct JoinCase
{
    const char* name;
    int slots;
    size_t slotBytes;
    CallbackOrder order;
};

class JoinedReplies : public testing::TestWithParam<JoinCase>
{
};

// Read replies (4,694 bytes with checksums, 4,690 without) between short status replies,
// every reply's buffers handed back before any of their callbacks runs: each arrives
// whole and in its order, whatever order the callbacks come in.
TEST_P (JoinedReplies, EveryReplyArrivesWholeInOrder)
{
    const auto& c = GetParam();
    InputRig rig (c.slots, c.slotBytes);
    const std::vector<Bytes> sent { frame (4694, 1), frame (8, 2), frame (4690, 3), frame (4694, 4), frame (9, 5) };
    for (const auto& m : sent)
    {
        rig.arrive (m);
        rig.runCallbacks (c.order);
    }
    EXPECT_EQ (rig.lostBytes, 0u);
    EXPECT_EQ (rig.messages, sent);
    EXPECT_EQ (rig.queue.outstanding(), c.slots); // every buffer back with the driver
}

INSTANTIATE_TEST_SUITE_P (BufferSizesAndCallbackOrders, JoinedReplies,
                          testing::Values (JoinCase { "small_in_order", 32, 256, CallbackOrder::asReturned },
                                           JoinCase { "small_reversed", 32, 256, CallbackOrder::reversed },
                                           JoinCase { "product_reversed", 32, 1024, CallbackOrder::reversed },
                                           JoinCase { "product_last_first", 32, 1024, CallbackOrder::lastFirstRestInOrder },
                                           JoinCase { "one_buffer_per_reply", 4, 8192, CallbackOrder::asReturned }),
                          [] (const auto& p) { return std::string (p.param.name); });

// The product's ring holds several of the longest replies: two replies that arrive before
// the port's thread takes anything are both kept whole.
TEST (InputBuffers, TheRingHoldsTwoRepliesBeforeAnyIsTaken)
{
    InputRig rig (32, 1024);
    const Bytes first = frame (4694, 7), second = frame (4694, 8);
    rig.arrive (first);
    rig.arrive (second);
    rig.runCallbacks (CallbackOrder::reversed);
    EXPECT_EQ (rig.lostBytes, 0u);
    EXPECT_EQ (rig.messages, (std::vector<Bytes> { first, second }));
}

// A buffer that comes back short (the input was stopped while a message came) or bad
// (MIM_LONGERROR): a short one's bytes go on in the next buffer; a bad one drops the
// message it belonged to, and the next message arrives whole.
TEST (InputBuffers, ShortAndBadBuffers)
{
    const Bytes reply = frame (3000, 9), next = frame (4694, 10);
    {
        InputRig rig (8, 1024);
        rig.arrive (Bytes (reply.begin(), reply.begin() + 1500)); // one full buffer, one half
        rig.handBack (false);                                    // stopped: the half one comes back
        rig.runCallbacks (CallbackOrder::reversed);
        rig.arrive (Bytes (reply.begin() + 1500, reply.end()));
        rig.runCallbacks (CallbackOrder::asReturned);
        EXPECT_EQ (rig.messages, std::vector<Bytes> { reply });
    }
    {
        InputRig rig (8, 1024);
        rig.arrive (Bytes (reply.begin(), reply.begin() + 1500));
        rig.handBack (true); // the driver reports the half buffer as a broken message
        rig.runCallbacks (CallbackOrder::asReturned);
        rig.arrive (Bytes (reply.begin() + 1500, reply.end())); // its rest: no F0, skipped
        rig.arrive (next);
        rig.runCallbacks (CallbackOrder::reversed);
        EXPECT_EQ (rig.messages, std::vector<Bytes> { next });
    }
}

TEST (InputBuffers, AReportForABufferTheDriverDoesNotHoldIsIgnored)
{
    InputBufferQueue queue (3);
    queue.given (0);
    queue.given (1);
    EXPECT_FALSE (queue.cameBack (2, 10, false)); // never given
    EXPECT_FALSE (queue.cameBack (7, 10, false)); // no such slot
    EXPECT_TRUE (queue.cameBack (1, 10, false));
    EXPECT_FALSE (queue.cameBack (1, 10, false)); // reported twice
    EXPECT_FALSE (queue.takeNext());              // slot 0, the older, is still out
    EXPECT_TRUE (queue.cameBack (0, 4, false));
    const auto a = queue.takeNext(), b = queue.takeNext();
    ASSERT_TRUE (a && b);
    EXPECT_EQ (a->slot, 0);
    EXPECT_EQ (a->bytes, 4u);
    EXPECT_EQ (b->slot, 1);
    EXPECT_FALSE (queue.takeNext());
    EXPECT_TRUE (queue.isFree (0) && queue.isFree (1));
}

struct StreamCase
{
    const char* name;
    Bytes stream;
    std::vector<Bytes> joined;
};

class JoinerStreams : public testing::TestWithParam<StreamCase>
{
};

// The joiner fed the stream one byte at a time and whole gives the same messages.
TEST_P (JoinerStreams, GiveTheWholeMessagesOnly)
{
    const auto& c = GetParam();
    for (const bool byteByByte : { false, true })
    {
        SysExJoiner joiner (16);
        std::vector<Bytes> got;
        const auto sink = [&got] (const uint8_t* d, size_t n) { got.emplace_back (d, d + n); };
        if (byteByByte)
            for (const auto b : c.stream)
                joiner.take (&b, 1, sink);
        else
            joiner.take (c.stream.data(), c.stream.size(), sink);
        EXPECT_EQ (got, c.joined) << (byteByByte ? "byte by byte" : "whole");
    }
}

INSTANTIATE_TEST_SUITE_P (
    Streams, JoinerStreams,
    testing::Values (StreamCase { "plain", { 0xF0, 1, 2, 0xF7 }, { { 0xF0, 1, 2, 0xF7 } } },
                     StreamCase { "bytes_before_and_after_skipped", { 5, 0x90, 0xF0, 1, 0xF7, 3, 0xF7 }, { { 0xF0, 1, 0xF7 } } },
                     StreamCase { "real_time_inside_skipped", { 0xF0, 1, 0xF8, 2, 0xFE, 0xF7 }, { { 0xF0, 1, 2, 0xF7 } } },
                     StreamCase { "status_byte_cuts_the_message", { 0xF0, 1, 0x90, 2, 0xF7, 0xF0, 3, 0xF7 }, { { 0xF0, 3, 0xF7 } } },
                     StreamCase { "a_new_start_drops_the_unfinished", { 0xF0, 1, 2, 0xF0, 4, 0xF7 }, { { 0xF0, 4, 0xF7 } } },
                     StreamCase { "longest_kept_one_more_dropped",
                                  { 0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xF7,
                                    0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0xF7, 0xF0, 0xF7 },
                                  { { 0xF0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xF7 }, { 0xF0, 0xF7 } } }),
    [] (const auto& p) { return std::string (p.param.name); });

} // namespace
} // namespace corvane
