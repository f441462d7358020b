#include "platform/MessagePump.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <vector>

// JUCE's own step of its message loop, which its headers do not declare: handles the
// next message, waiting for one without polling (or, asked so, returning false when none
// waits). The public runDispatchLoopUntil() sleeps a millisecond whenever the queue is
// empty, which would cost a millisecond per reply of the module. The declaration and
// its meaning are those of the JUCE named below; any other JUCE stops the build, so
// that the step is checked against that JUCE's sources before it is called.
#if ! (JUCE_MAJOR_VERSION == 7 && JUCE_MINOR_VERSION == 0 && JUCE_BUILDNUMBER == 5)
 #error "platform/MessagePump.cpp declares JUCE 7.0.5's internal juce::dispatchNextMessageOnSystemQueue (bool) by hand: check it against this JUCE's juce_events/native/*_Messaging.cpp, then change the version checked here"
#endif
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace corvane
{
namespace
{
using Clock = std::chrono::steady_clock;

// Set while the pump looks for its next message and handles none: a ring then needs no
// message, the pump sees it. Cleared before the pump handles anything, so that a ring
// while a message is handled goes behind what that message posts, as it always did.
std::atomic<bool> looking { false };
std::atomic<bool> someRung { false }; // a doorbell may be rung: the pump's look watches this one word

// Made, destroyed and looked at on the message thread only.
std::vector<MessageDoorbell*>& doorbells()
{
    static std::vector<MessageDoorbell*> list;
    return list;
}

// How long a look watches for a ring between two looks at JUCE's queue (a system call),
// and how often it looks at the word between two clock readings (each costs more).
constexpr std::chrono::microseconds queueLookGap { 5 };
constexpr int loadsPerClockReading = 1024;
} // namespace

MessageDoorbell::MessageDoorbell (std::function<void()> a, std::function<void()> p) : answer (std::move (a)), post (std::move (p))
{
    doorbells().push_back (this);
}

MessageDoorbell::~MessageDoorbell()
{
    auto& list = doorbells();
    list.erase (std::remove (list.begin(), list.end(), this), list.end());
}

void MessageDoorbell::ring()
{
    rung.store (true);
    someRung.store (true);
    // Nobody looks: the ring goes through JUCE's queue, unless the pump took it meanwhile.
    if (! looking.load() && rung.exchange (false))
        post();
}

void MessagePump::postRung()
{
    if (! someRung.exchange (false))
        return;
    for (auto* doorbell : doorbells())
        if (doorbell->rung.exchange (false))
            doorbell->post();
}

bool MessagePump::answerRung()
{
    if (! someRung.exchange (false))
        return false;
    const auto& list = doorbells();
    const auto first = std::find_if (list.begin(), list.end(), [] (MessageDoorbell* d) { return d->rung.exchange (false); });
    if (first == list.end())
        return false;
    someRung.store (true); // others may be rung too: they are posted after this answer
    (*first)->answer();
    postRung(); // the list as it is now: the answer may have destroyed a doorbell
    return true;
}

bool MessagePump::dispatchWaiting()
{
    return juce::dispatchNextMessageOnSystemQueue (true);
}

int MessagePump::dispatchAllWaiting (int limit)
{
    int rounds = 0;
    while (rounds < limit && dispatchWaiting())
        ++rounds;
    return rounds;
}

bool MessagePump::lookFor (Clock::time_point until)
{
    for (;;)
    {
        looking.store (true);
        const auto queueAt = std::min (until, Clock::now() + queueLookGap);
        bool rung = false;
        do
        {
            for (int i = 0; i < loadsPerClockReading && ! rung; ++i)
                rung = someRung.load (std::memory_order_acquire);
        } while (! rung && Clock::now() < queueAt);
        looking.store (false);
        // What JUCE's queue held when the ring came is handled first; a ring not answered
        // then goes through the queue behind it, as a ring posted late would.
        if (dispatchWaiting())
        {
            postRung();
            return true;
        }
        if (answerRung())
            return true;
        if (Clock::now() >= until)
            return false;
    }
}

void MessagePump::dispatchNext()
{
    const bool look = lookAheadWhen == LookAhead::always || messagesComeFast;
    const auto start = Clock::now();
    // A message that already waits tells nothing of how fast they come (an idle window's
    // timer tick and the repaint after it come together), so only a wait counts.
    if (dispatchWaiting())
        return;
    if (look && lookFor (start + lookAhead))
        return;
    juce::dispatchNextMessageOnSystemQueue (false);
    messagesComeFast = Clock::now() - start < fastGap;
}

} // namespace corvane
