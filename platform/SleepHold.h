#pragma once
// Keeps the computer awake while the module's flash is being changed, and its screen lit
// while the window asks for it. On Linux sleep is held off by a logind inhibitor on the
// system bus and blanking by the desktop's screen saver service on the session bus; on
// Windows both by the thread's execution state. A hold ends with release(), with its
// object, and with the process: logind's inhibitor is a descriptor that closes with it,
// and the screen saver service forgets a client that leaves the bus.
#include <juce_core/juce_core.h>

#include <memory>

namespace corvane
{
// What became of a request for a hold.
struct HoldResult
{
    bool held = false;
    juce::String how;    // held: what holds it, for the log
    juce::String whyNot; // not held: what the system said, in a few words
};

// Sleep (and the system's idle action) held off.
class SleepHold
{
public:
    // `who`: the program's name, as the system lists the hold.
    explicit SleepHold (juce::String who);
    ~SleepHold();
    SleepHold (const SleepHold&) = delete;
    SleepHold& operator= (const SleepHold&) = delete;

    // Asks the system; `why` says what the program is doing. While held, asks nothing and
    // returns the result of the request that holds it.
    HoldResult take (const juce::String& why);
    // Drops the hold; false when none was held.
    bool release();
    bool isHeld() const;

private:
    struct Held;
    juce::String who;
    std::unique_ptr<Held> held;
    HoldResult result;
};

// The screen kept from blanking.
class BlankHold
{
public:
    explicit BlankHold (juce::String who);
    ~BlankHold();
    BlankHold (const BlankHold&) = delete;
    BlankHold& operator= (const BlankHold&) = delete;

    HoldResult take (const juce::String& why);
    bool release();
    bool isHeld() const;

private:
    struct Held;
    juce::String who;
    std::unique_ptr<Held> held;
    HoldResult result;
};

} // namespace corvane
