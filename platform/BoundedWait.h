#pragma once
// A wait for something the system signals (a MIDI buffer coming back) that always ends:
// done, or out of time. It never spins: between two looks it sleeps until woken or for
// a slice, so a wake that never comes costs one slice, not a hang.
#include <functional>

namespace corvane
{
struct WaitHooks
{
    std::function<double()> nowMs;          // a steady clock
    std::function<void (int ms)> sleepUpTo; // returns when woken, or after `ms`
    int sliceMs = 20;
};

// True once `done()` holds; false when `limitMs` passed first (by `hooks.nowMs`), or
// when the looks ran past one per millisecond of the limit (a wake that keeps firing
// with nothing done must not keep the caller busy either).
bool waitBounded (const std::function<bool()>& done, double limitMs, const WaitHooks& hooks);

} // namespace corvane
