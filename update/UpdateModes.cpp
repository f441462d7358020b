// Resuming an interrupted update and rewriting only what changed: both filter the
// route's plan; the whole update stays the default.
#include "update/UpdateController.h"

namespace corvane
{
bool UpdateController::setUpdateMode (UpdateMode newMode)
{
    if (! acceptsUserActions (workflowState))
        return false;
    mode = newMode;
    return true;
}

std::optional<ResumeOffer> UpdateController::resumeOffer() { return std::nullopt; }

juce::File UpdateController::resumeRecordFile() const { return paths.docFolder.getChildFile ("update-progress.json"); }

std::optional<double> UpdateController::remainingSeconds() const
{
    if (! isUpdating())
        return std::nullopt;
    return estimate.remainingSeconds (platform.nowMs());
}

} // namespace corvane
