#pragma once
// What the run knows about a warning: its text stays exactly as the window shows it,
// and one line of context may follow it where a front end has room (the file
// concerned, the sizes that did not fit, what the link was doing).
#include "update/UpdateController.h"

namespace corvane
{
// One line, or empty when the run knows nothing to add.
juce::String warningContext (int code, UpdateController& controller);

// What the link is busy with, as words to follow "while": "uploading the flash driver".
juce::String currentActivity (UpdateController& controller);

} // namespace corvane
