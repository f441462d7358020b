#include "cli/MessageLoop.h"

#include <chrono>

// JUCE's own step of its message loop: handles the next message, waiting for one
// without polling (or, asked so, returning when none waits). The public
// runDispatchLoopUntil() sleeps a millisecond whenever the queue is empty, which would
// cost a millisecond per reply of the module.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace corvane::cli
{
void dispatchNextMessage()
{
    using Clock = std::chrono::steady_clock;
    constexpr auto lookFor = std::chrono::microseconds (50);
    const auto until = Clock::now() + lookFor;
    do
    {
        if (juce::dispatchNextMessageOnSystemQueue (true))
            return;
    } while (Clock::now() < until);
    juce::dispatchNextMessageOnSystemQueue (false);
}
} // namespace corvane::cli
