#pragma once
// Steps of the message thread's loop, for the loops that the programs and the tests run
// themselves instead of JUCE's own. The only place that calls JUCE's internal dispatch
// step.
#include <chrono>
#include <climits>

namespace corvane
{
class MessagePump
{
public:
    // When dispatchNext() looks for the next message before it sleeps: always (a program
    // that exists to run one update, and whose output shows each step its messages make),
    // or only while messages come fast (a window that mostly waits for its user).
    enum class LookAhead
    {
        always,
        whileFast
    };
    explicit MessagePump (LookAhead when) : lookAheadWhen (when) {}

    // Handles the next message if one waits; false when none did.
    static bool dispatchWaiting();

    // Handles the messages already waiting, up to `limit` rounds, without waiting for
    // more. Returns the number of rounds that found work.
    static int dispatchAllWaiting (int limit = INT_MAX);

    // Handles the next message, waiting for one without polling. It first looks for one
    // for `lookAhead` before it sleeps, always or while messages come fast (the last one
    // it waited for came within `fastGap`): during an update the module's next reply often
    // comes that soon, and putting the thread to sleep and waking it costs more than that
    // on some systems (24 µs per round trip measured on a virtual machine, against the
    // 4 KiB of byte work a reply takes). An idle window's messages come seldom, so it
    // sleeps at once and the look costs it nothing.
    void dispatchNext();

    static constexpr std::chrono::microseconds lookAhead { 50 };
    static constexpr std::chrono::microseconds fastGap { 1000 };

private:
    const LookAhead lookAheadWhen;
    bool messagesComeFast = false;
};

} // namespace corvane
