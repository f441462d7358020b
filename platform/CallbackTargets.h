#pragma once
// What a driver's callback may reach: each port's state by a number of its own, never
// used twice, instead of the state's address. A driver may keep the number given to an
// open it refused (Wine's ALSA driver keeps the refused open's callback and number with
// the port) or call after a port was given up: such a call finds nothing, where an
// address would reach freed memory. The call runs under the lock, so once a state is
// taken out no call is still in it, and the state may be freed.
// No Windows in it; Lock is a critical section there (only that is allowed in the
// driver's context), any BasicLockable elsewhere.
#include <cstdint>
#include <map>
#include <mutex>

namespace corvane
{
template <typename Target, typename Lock>
class CallbackTargets
{
public:
    // The number a callback names `target` by, from now until it is taken out.
    uintptr_t add (Target& target)
    {
        const std::lock_guard<Lock> hold (lock);
        const auto number = ++last;
        targets.emplace (number, &target);
        return number;
    }

    // From now on a call with `number` finds nothing; returns once no call is in it.
    void remove (uintptr_t number)
    {
        const std::lock_guard<Lock> hold (lock);
        targets.erase (number);
    }

    // In the callback: `call (target)` if `number` names one, under the lock.
    template <typename Call>
    bool with (uintptr_t number, Call&& call)
    {
        const std::lock_guard<Lock> hold (lock);
        const auto found = targets.find (number);
        if (found == targets.end())
            return false;
        call (*found->second);
        return true;
    }

private:
    Lock lock;
    uintptr_t last = 0; // 0 is never a target's number
    std::map<uintptr_t, Target*> targets;
};

} // namespace corvane
