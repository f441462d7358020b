#pragma once
// The pace a module kept in its last update (bytes per millisecond read, erased and
// written, as that run measured them), kept in QzDoc/ so that the next update of the same
// module can say how long it will take before it starts. Only a module that takes the
// same flash driver for the same model keeps the same pace: anything else says nothing.
#include "update/RoutePlan.h"
#include "update/TimeEstimate.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace corvane
{
struct KeptPace
{
    juce::String model;
    juce::String driverSha256;
    juce::String chip;
    juce::String flashType;
    TimeEstimate::Rates rates;

    bool sameModule (const KeptPace& o) const
    {
        return model == o.model && driverSha256 == o.driverSha256 && chip == o.chip && flashType == o.flashType;
    }
};

// Writes the pace beside `file` and renames it onto it; false leaves the old one.
bool writeKeptPace (const juce::File& file, const KeptPace& pace);
// The pace kept in `file`; nothing when there is none, or it is not a whole record
// (a broken one is never trusted: the estimate is left out, nothing else depends on it).
std::optional<KeptPace> readKeptPace (const juce::File& file);

// The work of a plan as the time estimate counts it: a compare read of `readBytes` first
// (none: 0), then each pass by its kind.
std::vector<WorkSegment> workSegmentsOf (const RoutePlan& plan, int64_t readBytes);

} // namespace corvane
