#pragma once
#include <cstdint>

namespace corvane
{
// What the workflow is doing. One value, asked by every user action: a file choice, a
// model change and UPDATE are taken only while searching or ready, never while a
// module's driver and version are being read, an update or a flash operation runs,
// after the success text or once the program is ending. The update's own progress is
// the step machine's (UpdateStep).
enum class WorkflowState : uint8_t
{
    searching,      // no module answers
    connecting,     // a module answered: its driver is uploaded, then its version read
    ready,          // "Dev Ver:" is shown: an image can be chosen and an update started
    updating,       // from the UPDATE press until the success text or a warning that ends it
    flashOperation, // a save, backup or verify-only read chain runs
    finished,       // the success text is shown: a key press quits
    quitting        // the program is asked to end: nothing more starts or is shown
};

// The user's controls are taken only in these states.
constexpr bool acceptsUserActions (WorkflowState s) { return s == WorkflowState::searching || s == WorkflowState::ready; }

} // namespace corvane
