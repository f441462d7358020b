#pragma once
// How the window says the time an update has left: whole minutes, rounded, and hours
// beyond the hour ("About 12 min left", "About 1 h 5 min left"); under half a minute
// "Less than 1 min left". Empty for a figure that is no time (negative, not finite).
#include <juce_core/juce_core.h>

namespace corvane
{
juce::String timeLeftText (double seconds);
// The same for a figure that stands on the last update's pace: "About 24 min left, at the
// last update's pace".
juce::String keptPaceTimeLeftText (double seconds);
// What the module is doing, as the label says it: "Block 1 of 64: uploading the flash driver".
juce::String activityLabelText (const juce::String& activity);
// How long a whole update takes, said before it starts, in the same steps: "The update
// takes about 24 min", "... about 1 h 5 min", "... less than 1 min".
juce::String expectedTimeText (double seconds);
}
