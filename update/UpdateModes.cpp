// Resuming an interrupted update and rewriting only what changed: both read blocks of
// the flash first (the recorded ones, or every erase unit) and then filter the route's
// plan, as PlannedUpdate decides; the whole update stays the default. The time an
// update takes and has left, from the run's estimate.
#include "update/FlashChain.h"
#include "update/UpdateController.h"

#include <utility>

namespace corvane
{
bool UpdateController::setUpdateMode (UpdateMode newMode)
{
    if (! acceptsUserActions (workflowState))
        return false;
    mode = newMode;
    return true;
}

juce::File UpdateController::resumeRecordFile() const { return run.record(); }

std::optional<double> UpdateController::remainingSeconds() const
{
    if (! isUpdating())
        return std::nullopt;
    return run.estimate().remainingSeconds (platform.nowMs());
}

bool UpdateController::timeLeftFromKeptPace() const
{
    const auto left = isUpdating() ? run.estimate().remaining (platform.nowMs()) : std::nullopt;
    return left && left->fromKeptPace;
}

std::optional<ModuleActivity> UpdateController::moduleActivity() const
{
    if (! isUpdating() || flashRun.running() != nullptr || queue.currentJob().type == jobNone)
        return std::nullopt;
    return moduleActivityOf (queue.jobs(), queue.nextJobIndex() - 1, image.file(), juce::File (drivers.info().path));
}

std::optional<ResumeOffer> UpdateController::resumeOffer()
{
    if (workflowState != WorkflowState::ready || image.size() <= 0)
        return std::nullopt;
    const auto found = plannedRun.offer (planForImage(), modelIndex);
    if (found.ignored.isNotEmpty())
        outcomes->resumeRecordIgnored (found.ignored);
    return found.offer;
}

std::optional<double> UpdateController::expectedSeconds() const
{
    if (workflowState != WorkflowState::ready || image.size() <= 0)
        return std::nullopt;
    const auto kept = pace.keptFor (drivers.info(), modelIndex);
    return kept ? UpdateRun::expectedSeconds (planForImage(), kept->rates) : std::nullopt;
}

// The plan is made and sound: the update starts, after a compare for the modes that need one.
void UpdateController::beginPlannedUpdate (const RoutePlan& plan)
{
    // Once per update, as it starts: a kept pace that cannot be used is said, not passed over.
    if (const auto why = pace.whyUnusable(); why.isNotEmpty())
        outcomes->keptPaceIgnored ("the kept pace " + pace.file().getFullPathName() + " cannot be used: " + why);
    auto start = plannedRun.begin (plan, mode, modelIndex);
    if (start.ignored.isNotEmpty())
        outcomes->resumeRecordIgnored (start.ignored);
    if (start.compare.empty())
        runPlan (plan, false);
    else if (! flashRun.startCompare (std::move (start.compare)))
        endChain();
}

void UpdateController::continueAfterCompare (const FlashChain& finished)
{
    const auto kind = run.endCompare();
    if (stopAsked)
    {
        stopAsked = false;
        stop (StopReason::asked, "the update was stopped as asked, before anything was written.\nNothing had been erased: "
                                 "the module is as it was.");
        return;
    }
    if (finished.state() == FlashChain::State::failed)
    {
        stop (StopReason::deadEnd, "the update stopped before anything was written: " + finished.failureText()
                                       + ".\nThe module was not changed. Run the update again.");
        return;
    }
    // The compare closed the image: the writes read it again.
    if (! image.open())
    {
        handleEvent (event::imageUnreadable);
        return;
    }
    auto next = plannedRun.afterCompare (kind, finished.differingImageOffsets());
    if (next.resumed)
        outcomes->resumeChecked (*next.resumed);
    if (next.skipped)
        outcomes->unitsSkipped (*next.skipped);
    runPlan (std::move (next.plan), true);
}

void UpdateController::runPlan (RoutePlan filtered, bool afterRead)
{
    // Each kind of work moves over from the pace kept for this module to this run's own rate as it is measured.
    const auto kept = pace.keptFor (drivers.info(), modelIndex);
    run.follow (std::move (filtered), afterRead, platform.nowMs(), kept ? std::optional (kept->rates) : std::nullopt);
    runNextPass();
}

int UpdateController::resumablePercent() const { return isUpdating() ? run.resumablePercent() : -1; }

} // namespace corvane
