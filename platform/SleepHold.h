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

// A hold taken once and dropped once: sleep (and the system's idle action) held off, or
// the screen kept from blanking.
class SystemHold
{
public:
    enum class What
    {
        sleep,
        screen
    };
    // `who`: the program's name, as the system lists the hold.
    SystemHold (What what, juce::String who);
    ~SystemHold();
    SystemHold (const SystemHold&) = delete;
    SystemHold& operator= (const SystemHold&) = delete;

    // Asks the system; `why` says what the program is doing. While held, asks nothing and
    // returns the result of the request that holds it.
    HoldResult take (const juce::String& why);
    // Drops the hold; false when none was held.
    bool release();
    bool isHeld() const { return held != nullptr; }

    struct Held; // what keeps the hold, made by the system's side; dropping it ends the hold

private:
    const What what;
    const juce::String who;
    std::unique_ptr<Held> held;
    HoldResult result;
};

struct SleepHold final : SystemHold
{
    explicit SleepHold (juce::String program) : SystemHold (What::sleep, std::move (program)) {}
};

struct BlankHold final : SystemHold
{
    explicit BlankHold (juce::String program) : SystemHold (What::screen, std::move (program)) {}
};

} // namespace corvane
