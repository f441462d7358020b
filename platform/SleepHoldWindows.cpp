// The holds on Windows: the execution state of the thread that asks (the message
// thread), one flag for each hold. The system keeps a thread's state until it is set
// again or the thread ends, so both holds set it together.
#include "platform/SleepHold.h"

#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace corvane
{
namespace
{
EXECUTION_STATE heldFlags = 0;

// Sets the thread's state to the holds in `flags`; false when the system refused.
bool applyFlags (EXECUTION_STATE flags)
{
    if (SetThreadExecutionState (ES_CONTINUOUS | flags) == 0)
        return false;
    heldFlags = flags;
    return true;
}

HoldResult takeFlag (EXECUTION_STATE flag, const char* how)
{
    HoldResult result;
    result.held = applyFlags (heldFlags | flag);
    if (result.held)
        result.how = how;
    else
        result.whyNot = "SetThreadExecutionState failed (error " + juce::String ((int) GetLastError()) + ")";
    return result;
}
} // namespace

struct SleepHold::Held
{
};

SleepHold::SleepHold (juce::String name) : who (std::move (name)) {}
SleepHold::~SleepHold() { release(); }

HoldResult SleepHold::take (const juce::String&)
{
    if (held != nullptr)
        return result;
    result = takeFlag (ES_SYSTEM_REQUIRED, "SetThreadExecutionState (ES_SYSTEM_REQUIRED)");
    if (result.held)
        held = std::make_unique<Held>();
    return result;
}

bool SleepHold::release()
{
    if (held == nullptr)
        return false;
    held.reset();
    applyFlags (heldFlags & ~(EXECUTION_STATE) ES_SYSTEM_REQUIRED);
    return true;
}

bool SleepHold::isHeld() const { return held != nullptr; }

struct BlankHold::Held
{
};

BlankHold::BlankHold (juce::String name) : who (std::move (name)) {}
BlankHold::~BlankHold() { release(); }

HoldResult BlankHold::take (const juce::String&)
{
    if (held != nullptr)
        return result;
    result = takeFlag (ES_DISPLAY_REQUIRED, "SetThreadExecutionState (ES_DISPLAY_REQUIRED)");
    if (result.held)
        held = std::make_unique<Held>();
    return result;
}

bool BlankHold::release()
{
    if (held == nullptr)
        return false;
    held.reset();
    applyFlags (heldFlags & ~(EXECUTION_STATE) ES_DISPLAY_REQUIRED);
    return true;
}

bool BlankHold::isHeld() const { return held != nullptr; }

} // namespace corvane
