#include "ui/TimeLeftText.h"

#include <algorithm>
#include <cmath>

namespace corvane
{
namespace
{
// "about 12 min", "about 1 h 5 min", "less than 1 min"; empty for no time.
juce::String roughDuration (double seconds)
{
    if (! std::isfinite (seconds) || seconds < 0.0)
        return {};
    // An estimate of days is no estimate anyone reads closer than that: capped at 99 h.
    const auto minutes = (int64_t) std::llround (std::min (seconds, 99.0 * 3600.0) / 60.0);
    if (minutes < 1)
        return "less than 1 min";
    if (minutes < 60)
        return "about " + juce::String (minutes) + " min";
    const auto hours = minutes / 60, rest = minutes % 60;
    return "about " + juce::String (hours) + " h" + (rest > 0 ? " " + juce::String (rest) + " min" : juce::String());
}
} // namespace

juce::String timeLeftText (double seconds)
{
    const auto rough = roughDuration (seconds);
    return rough.isEmpty() ? rough : rough.substring (0, 1).toUpperCase() + rough.substring (1) + " left";
}

juce::String keptPaceTimeLeftText (double seconds)
{
    const auto left = timeLeftText (seconds);
    return left.isEmpty() ? left : left + ", at the last update's pace";
}

juce::String activityLabelText (const juce::String& activity)
{
    return activity.substring (0, 1).toUpperCase() + activity.substring (1);
}

juce::String expectedTimeText (double seconds)
{
    const auto rough = roughDuration (seconds);
    return rough.isEmpty() ? rough : "The update takes " + rough;
}
} // namespace corvane
