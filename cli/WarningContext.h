#pragma once
// What the command line can add to a warning: the warning's text stays exactly as
// the window shows it, and one line of context that the run knows may follow it
// (the file concerned, the sizes that did not fit, what the link was doing).
#include "update/UpdateController.h"

namespace corvane::cli
{
// The event code whose warning this text is; -1 for a text of no event.
int eventCodeOfWarning (const juce::String& text);

// One line, or empty when the run knows nothing to add.
juce::String warningContext (int code, UpdateController& controller);

// What the link is busy with, as words to follow "while": "uploading the flash driver".
juce::String currentActivity (UpdateController& controller);

} // namespace corvane::cli
