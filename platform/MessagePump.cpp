#include "platform/MessagePump.h"

#include <juce_core/juce_core.h>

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

void MessagePump::dispatchNext()
{
    using Clock = std::chrono::steady_clock;
    const bool look = lookAheadWhen == LookAhead::always || messagesComeFast;
    const auto start = Clock::now();
    const auto until = start + lookAhead;
    // A message that already waits tells nothing of how fast they come (an idle window's
    // timer tick and the repaint after it come together), so only a wait counts.
    if (dispatchWaiting())
        return;
    if (look)
    {
        while (Clock::now() < until)
            if (dispatchWaiting())
                return;
    }
    juce::dispatchNextMessageOnSystemQueue (false);
    messagesComeFast = Clock::now() - start < fastGap;
}

} // namespace corvane
