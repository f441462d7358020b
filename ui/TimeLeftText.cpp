#include "ui/TimeLeftText.h"

#include <algorithm>
#include <cmath>

namespace corvane
{
juce::String timeLeftText (double seconds)
{
    if (! std::isfinite (seconds) || seconds < 0.0)
        return {};
    // An estimate of days is no estimate anyone reads closer than that: capped at 99 h.
    const auto minutes = (int64_t) std::llround (std::min (seconds, 99.0 * 3600.0) / 60.0);
    if (minutes < 1)
        return "Less than 1 min left";
    if (minutes < 60)
        return "About " + juce::String (minutes) + " min left";
    const auto hours = minutes / 60, rest = minutes % 60;
    return "About " + juce::String (hours) + " h" + (rest > 0 ? " " + juce::String (rest) + " min" : juce::String()) + " left";
}
} // namespace corvane
