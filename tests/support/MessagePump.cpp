#include "support/MessagePump.h"
#include <juce_events/juce_events.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace corvane::test
{
int pumpMessages()
{
    int rounds = 0;
    while (juce::dispatchNextMessageOnSystemQueue (true))
        ++rounds;
    return rounds;
}

bool runUntil (const std::function<bool()>& done, const std::function<int()>& step, int maxRounds)
{
    for (int round = 0; round < maxRounds && ! done(); ++round)
    {
        const int moved = (step ? step() : 0) + pumpMessages();
        if (moved == 0 && ! done())
            break;
    }
    return done();
}

} // namespace corvane::test
