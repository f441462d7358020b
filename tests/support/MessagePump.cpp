/*
 * Alternates a caller's step with message delivery until a condition holds or a round moves
 * nothing.
 */
#include "support/MessagePump.h"
#include "platform/MessagePump.h"

namespace corvane::test
{
int pumpMessages()
{
    return MessagePump::dispatchAllWaiting();
}

bool runUntil (const std::function<bool()>& done, const std::function<int()>& step, int maxRounds)
{
    for (int round = 0; round < maxRounds && ! done(); ++round)
    {
        // An empty step counts as 0, leaving messages alone to keep the loop going.
        const int moved = (step ? step() : 0) + pumpMessages();
        if (moved == 0 && ! done())
            break;
    }
    return done();
}

} // namespace corvane::test
