// Covers: platform/InputBufferQueue.cpp, platform/SysExInput.cpp, platform/SysExJoiner.cpp
// A MIDI input's buffers, as the Windows backend uses them: the driver fills the
// buffers it holds in the order they were given, hands each back when it is full or a
// message ended in it, and the program hears of each in a callback that may come late
// or out of order. The bytes must be joined in the buffers' order into whole messages,
// and a buffer given back only once its bytes were taken.
#include "platform/InputBufferQueue.h"
#include "platform/SysExInput.h"
#include "platform/SysExJoiner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <set>
#include <string>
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

// A MIDI input driver as winmm's behave: it fills the buffers it holds in the order it
// was given them, hands one back when it is full or an F7 went in, and with no buffer
// left loses what comes. It records the calls made to it.
class FakeInputDriver final : public InputDriver
{
public:
    int prepare (int slot, uint8_t* memory, size_t bytes) override
    {
        calls += "p";
        memoryOf[slot] = memory;
        bytesPerSlot = bytes;
        prepared.insert (slot);
        return 0;
    }
    int give (int slot) override
    {
        calls += "g";
        if (gone)
            return 6;
        EXPECT_TRUE (prepared.count (slot));
        EXPECT_EQ (std::count (holds.begin(), holds.end(), slot), 0) << "a buffer given twice";
        holds.push_back (slot);
        filled[slot] = 0;
        return 0;
    }
    int unprepare (int slot) override
    {
        calls += "u";
        if (std::count (holds.begin(), holds.end(), slot) != 0)
            return 65; // still with the driver
        prepared.erase (slot);
        return 0;
    }
    int close() override
    {
        calls += "c";
        return holds.empty() ? 0 : 65;
    }
    void start() override { calls += "s"; }
    void stop() override
    {
        calls += "t";
        if (! holds.empty() && filled[holds.front()] > 0)
            handBack (false);
    }
    void reset() override
    {
        calls += "r";
        while (holds.size() > keepOnReset)
            handBack (false);
    }

    void arrive (const Bytes& stream)
    {
        for (const uint8_t b : stream)
        {
            if (holds.empty())
            {
                ++lostBytes;
                continue;
            }
            const int slot = holds.front();
            memoryOf[slot][filled[slot]++] = b;
            if (filled[slot] == bytesPerSlot || b == 0xF7)
                handBack (false);
        }
    }

    // The oldest buffer back as it is, as its callback will say.
    void handBack (bool bad)
    {
        const int slot = holds.front();
        holds.pop_front();
        notes.push_back ({ slot, filled[slot], bad });
    }

    std::vector<SysExInput::Returned> notes; // callbacks not yet run
    std::string calls;
    std::set<int> prepared;
    std::deque<int> holds;
    size_t lostBytes = 0, keepOnReset = 0;
    bool gone = false;

private:
    std::map<int, uint8_t*> memoryOf;
    std::map<int, size_t> filled;
    size_t bytesPerSlot = 0;
};

// The Windows backend's input without Windows: the driver above, and the input's own
// logic fed the callbacks' notes, one after the other, as its thread may take them.
class InputRig
{
public:
    InputRig (int slotCount, size_t slotBytes) : input (slotCount, slotBytes, 65536)
    {
        EXPECT_EQ (input.open (driver), 0);
    }

    void arrive (const Bytes& stream) { driver.arrive (stream); }
    void handBack (bool bad) { driver.handBack (bad); }

    void runCallbacks (CallbackOrder order)
    {
        auto calls = driver.notes;
        driver.notes.clear();
        if (order == CallbackOrder::reversed)
            std::reverse (calls.begin(), calls.end());
        if (order == CallbackOrder::lastFirstRestInOrder && ! calls.empty())
            std::rotate (calls.begin(), calls.end() - 1, calls.end());
        for (const auto& c : calls)
            input.takeBack (
                driver, { c }, [this] (const uint8_t* d, size_t n) { messages.emplace_back (d, d + n); },
                [this] (int code) { problems.push_back (code); });
    }

    FakeInputDriver driver;
    SysExInput input;
    std::vector<Bytes> messages;
    std::vector<int> problems;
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
    EXPECT_EQ (rig.driver.lostBytes, 0u);
    EXPECT_EQ (rig.messages, sent);
    EXPECT_EQ (rig.driver.holds.size(), (size_t) c.slots); // every buffer back with the driver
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
    EXPECT_EQ (rig.driver.lostBytes, 0u);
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

// Closing in winmm's order: stop and reset, after which no buffer is given again, even
// those the reset hands back while a message was half in; then every buffer unprepared,
// then the input closed.
TEST (InputBuffers, ClosesInWinmmsOrder)
{
    InputRig rig (8, 1024);
    rig.arrive (frame (1500, 3)); // one buffer full, one half
    rig.runCallbacks (CallbackOrder::asReturned);
    rig.driver.calls.clear();
    rig.input.stopForClose (rig.driver);
    EXPECT_FALSE (rig.input.allBack()); // handed back, the callbacks not yet run
    rig.runCallbacks (CallbackOrder::reversed);
    EXPECT_TRUE (rig.input.allBack());
    EXPECT_TRUE (rig.input.release (rig.driver));
    EXPECT_EQ (rig.driver.calls, "tr" + std::string (8, 'u') + "c");
    EXPECT_TRUE (rig.driver.prepared.empty());
    rig.input.start (rig.driver); // a start after the close reaches no driver
    EXPECT_EQ (rig.driver.calls.back(), 'c');
}

// A driver that keeps a buffer after the reset: the input says it could not give
// everything back, so that the memory is never freed under the driver.
TEST (InputBuffers, ABufferTheDriverKeepsIsNotGivenUp)
{
    InputRig rig (4, 1024);
    rig.driver.keepOnReset = 1;
    rig.input.stopForClose (rig.driver);
    rig.runCallbacks (CallbackOrder::asReturned);
    EXPECT_FALSE (rig.input.allBack());
    EXPECT_FALSE (rig.input.release (rig.driver));
    EXPECT_EQ (rig.driver.prepared.size(), 1u); // only the kept one is still prepared
}

// A driver that is gone refuses the buffers given back: each refusal is said, and
// what was taken before still arrives whole.
TEST (InputBuffers, AGoneDriverRefusesTheBuffersGivenBack)
{
    InputRig rig (4, 1024);
    const Bytes reply = frame (2000, 4);
    rig.driver.gone = true;
    rig.arrive (reply);
    rig.runCallbacks (CallbackOrder::asReturned);
    EXPECT_EQ (rig.messages, std::vector<Bytes> { reply });
    EXPECT_EQ (rig.problems, (std::vector<int> { 6, 6 }));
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
