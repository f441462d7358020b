// Covers: platform/CallbackTargets.h
// A driver's callback reaches a port's state only while the port has it there: a number
// taken out (a refused open, a closed port) or never given finds nothing, numbers are
// never used again, and the call runs under the lock that taking out waits for.
#include "platform/CallbackTargets.h"

#include <gtest/gtest.h>

namespace corvane
{
namespace
{
struct Port
{
    int calls = 0;
};

// A lock that says whether it is held, to see that a call runs under it.
struct WatchedLock
{
    static inline bool held = false;
    std::mutex mutex;
    void lock()
    {
        mutex.lock();
        held = true;
    }
    void unlock()
    {
        held = false;
        mutex.unlock();
    }
};

using Targets = CallbackTargets<Port, WatchedLock>;

int callsThrough (Targets& targets, uintptr_t number)
{
    int seen = -1;
    targets.with (number, [&seen] (Port& port) {
        EXPECT_TRUE (WatchedLock::held);
        seen = ++port.calls;
    });
    return seen;
}

TEST (CallbackTargets, ACallReachesOnlyAPortThatIsThere)
{
    Targets targets;
    Port refused, open;
    const auto refusedNumber = targets.add (refused);
    targets.remove (refusedNumber); // its open was refused; the driver keeps the number
    const auto openNumber = targets.add (open);
    EXPECT_NE (openNumber, refusedNumber); // never given twice

    const struct
    {
        uintptr_t number;
        int seen;
    } calls[] = { { refusedNumber, -1 }, { openNumber, 1 }, { 0, -1 }, { openNumber + 1, -1 }, { openNumber, 2 } };
    for (const auto& call : calls)
        EXPECT_EQ (callsThrough (targets, call.number), call.seen) << call.number;
    EXPECT_EQ (refused.calls, 0);

    targets.remove (openNumber); // closed: the driver's late call finds nothing
    EXPECT_EQ (callsThrough (targets, openNumber), -1);
    EXPECT_EQ (open.calls, 2);
    EXPECT_FALSE (WatchedLock::held);
}

} // namespace
} // namespace corvane
