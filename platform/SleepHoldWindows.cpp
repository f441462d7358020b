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
} // namespace

// A hold's flag in the thread's state, cleared as the hold goes.
struct SystemHold::Held
{
    explicit Held (EXECUTION_STATE f) : flag (f) {}
    ~Held() { applyFlags (heldFlags & ~flag); }
    const EXECUTION_STATE flag;
};

SystemHold::SystemHold (What w, juce::String name) : what (w), who (std::move (name)) {}
SystemHold::~SystemHold() = default;

HoldResult SystemHold::take (const juce::String&)
{
    if (held != nullptr)
        return result;
    const EXECUTION_STATE flag = what == What::sleep ? ES_SYSTEM_REQUIRED : ES_DISPLAY_REQUIRED;
    result = {};
    if (applyFlags (heldFlags | flag))
    {
        held = std::make_unique<Held> (flag);
        result.held = true;
        result.how = what == What::sleep ? "SetThreadExecutionState (ES_SYSTEM_REQUIRED)" : "SetThreadExecutionState (ES_DISPLAY_REQUIRED)";
    }
    else
        result.whyNot = "SetThreadExecutionState failed (error " + juce::String ((int) GetLastError()) + ")";
    return result;
}

bool SystemHold::release()
{
    const bool was = held != nullptr;
    held.reset();
    return was;
}

} // namespace corvane
