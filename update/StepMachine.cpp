// The update step machine: on every completion event the queue starts its next
// job; once it has run dry, the step that `step` names is taken.
#include "platform/Platform.h"
#include "update/FlashLayout.h"
#include "update/UpdateController.h"

#include <algorithm>
#include <cstring>

namespace corvane
{
const char* const successText = "Your firmware has been updated. Unplug your module, then switch it back on while "
                                "holding + and -. You can now quit this app. ";

void UpdateController::runStepMachine()
{
    if (stopAsked)
    {
        stopAsked = false;
        if (isUpdating())
        {
            stop (StopReason::asked, juce::String ("the update was stopped as asked, after the job in flight.\n")
                                         + (run.flashTouched() ? "The module's flash is only partly written: a new update repairs it."
                                                         : "Nothing had been erased: the module is as it was."));
            return;
        }
    }
    if (queue.runNextJob() == 0)
        return; // a job was started; its completion brings us back

    switch (step)
    {
        case UpdateStep::findDriver:
            findAndUploadDriver();
            break;
        case UpdateStep::startRoute:
            readVersionOrStartUpdate();
            break;
        case UpdateStep::nextPass:
            runNextPass();
            break;
        case UpdateStep::showVersion:
        {
            queue.clearJobs();
            const auto version = showDeviceVersion();
            finishUpdate();
            handleEvent (event::versionShown);
            outcomes->versionRead (version);
            break;
        }
        case UpdateStep::finish:
            finalStep();
            break;
    }
}

// Step 0: the next ".bin" file of Drivers is uploaded and followed by command 05.
// Event handling moves the step to startRoute when the module accepts it; otherwise the next
// completion comes back here and the search goes on with the next file.
void UpdateController::findAndUploadDriver()
{
    if (const auto failure = drivers.next(); failure != 0)
    {
        handleEvent (failure);
        return;
    }
    queue.addLoadDriver (drivers.driverFile());
    queue.addCommand05 (0);
    queue.runNextJob();
}

void UpdateController::readVersionOrStartUpdate()
{
    if (workflowState == WorkflowState::connecting)
    {
        // The first dry queue after a connection: the module's version. The next
        // driver search starts from the first file again.
        drivers.restart();
        outcomes->moduleIdentified (drivers.info());
        step = UpdateStep::showVersion;
        queueVersionRead();
        return;
    }

    startUpdateRoute();
}

// Step 1 of an update started with UPDATE: open the image, pick the route.
void UpdateController::startUpdateRoute()
{
    if (! image.open())
    {
        handleEvent (event::imageUnreadable);
        return;
    }

    run.showEraseProgress (false);

    const auto plan = planForImage();
    if (plan.route == Route::none)
    {
        // Nothing is queued: the update cannot start with this driver and image.
        stop (StopReason::noRoute, "the update stopped before anything was written: " + noRouteText (drivers.info(), image.size())
                                       + "\nThe module was not changed. Check that Drivers/ holds the driver made for this "
                                         "module and that the image is meant for it.");
        return;
    }
    if (plan.failure != 0)
    {
        handleEvent (plan.failure);
        return;
    }

    beginPlannedUpdate (plan);
}

// Runs the plan's next pass; the step that runs the one after it, or the final step.
void UpdateController::runNextPass()
{
    const auto* pass = run.takePass();
    if (pass == nullptr)
    {
        finalStep();
        return;
    }
    step = run.stepAfterPass();
    runPass (*pass);
}

RoutePlan UpdateController::planForImage() const
{
    return planRoute (drivers.info(), image.size(), image.file(), paths);
}

void UpdateController::finalStep()
{
    workflowState = WorkflowState::finished;
    platform.releaseSleep();
    mode = UpdateMode::whole;
    pace.remember (run.estimate(), drivers.info(), modelIndex, image.size());
    run.end();
    run.forgetRecord(); // the flash holds the image: nothing is left to continue
    finishUpdate();
    view.setEnabled (ViewControl::modelBox, false);
    view.setEnabled (ViewControl::browseButton, false);
    view.setText (ViewLabel::notice, successText);
    outcomes->succeeded();
}

} // namespace corvane
