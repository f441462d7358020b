#pragma once
// Steps of the message thread's loop, for the loops that the programs and the tests run
// themselves instead of JUCE's own. The only place that calls JUCE's internal dispatch
// step.
#include <atomic>
#include <chrono>
#include <climits>
#include <functional>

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
    // sleeps at once and the look costs it nothing. A look also answers a MessageDoorbell
    // rung meanwhile, after what JUCE's queue held then.
    void dispatchNext();

    static constexpr std::chrono::microseconds lookAhead { 50 };
    static constexpr std::chrono::microseconds fastGap { 1000 };

private:
    // Watches for a doorbell's ring and JUCE's queue until `until`; true once it handled one.
    bool lookFor (std::chrono::steady_clock::time_point until);
    // The first doorbell rung while the pump looked is answered; false when none was.
    static bool answerRung();
    // Doorbells rung while the pump looked and not answered go through JUCE's queue.
    static void postRung();

    const LookAhead lookAheadWhen;
    bool messagesComeFast = false;
};

// Another thread's word that the message thread has work, such as a MIDI input's message
// for the link. Posted through JUCE's queue, each costs a system call on both threads;
// while MessagePump looks for its next message, a ring is seen without one. Made and
// destroyed on the message thread, rung from any.
class MessageDoorbell
{
public:
    // `answer` runs on the message thread once for one or more rings; `post` asks for it
    // through JUCE's queue (any thread), when the pump is not looking.
    MessageDoorbell (std::function<void()> answer, std::function<void()> post);
    ~MessageDoorbell();

    MessageDoorbell (const MessageDoorbell&) = delete;
    MessageDoorbell& operator= (const MessageDoorbell&) = delete;

    void ring();

private:
    friend class MessagePump;
    std::function<void()> answer, post;
    std::atomic<bool> rung { false }; // a ring that nothing was posted for, not yet answered
};

} // namespace corvane
