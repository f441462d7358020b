#pragma once
// How the window says the time an update has left: whole minutes, rounded, and hours
// beyond the hour ("About 12 min left", "About 1 h 5 min left"); under half a minute
// "Less than 1 min left". Empty for a figure that is no time (negative, not finite).
#include <juce_core/juce_core.h>

namespace corvane
{
juce::String timeLeftText (double seconds);
// How long a whole update takes, said before it starts, in the same steps: "The update
// takes about 24 min", "... about 1 h 5 min", "... less than 1 min".
juce::String expectedTimeText (double seconds);
}
