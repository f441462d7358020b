// How long an update will take, said before it starts, and the running update's time
// left at first: at the pace the same module kept in its last update here (KeptPaceBook).
// A module not updated here before (or with another driver) gets no figure: there is
// nothing honest to reckon it from.
#include "update/UpdateController.h"

#include <cmath>

namespace corvane
{
std::optional<double> UpdateController::expectedSeconds() const
{
    if (workflowState != WorkflowState::ready || image.size() <= 0)
        return std::nullopt;
    const auto kept = pace.keptFor (drivers.info(), modelIndex);
    if (! kept)
        return std::nullopt;
    const auto planned = planForImage();
    const auto seconds = planned.ok() ? TimeEstimate::secondsAt (workSegmentsOf (planned, 0), kept->rates) : std::nullopt;
    // The rates read are each a module's pace, so the figure is sane already; this keeps
    // it so whatever the plan (never a negative or overflowing number in the log).
    if (! seconds || ! std::isfinite (*seconds) || *seconds < 0.0 || *seconds > longestExpectedSeconds)
        return std::nullopt;
    return seconds;
}

// Each kind moves over to this run's own rate as it is measured.
void UpdateController::seedEstimate()
{
    if (const auto kept = pace.keptFor (drivers.info(), modelIndex))
        run.estimate().seed (kept->rates);
}

} // namespace corvane
