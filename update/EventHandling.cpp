// handleMessage: every event code becomes a status text, progress, a warning, a
// quit or restart, or the next step of the update.
#include "link/CCustomMessage.h"
#include "link/EventCodes.h"
#include "update/EventCodes.h"
#include "update/FlashChain.h"
#include "update/UpdateController.h"
#include "update/WarningContext.h"

#include <algorithm>

namespace corvane
{
namespace
{
const EventWarning warnings[] = {
    { event::searchGivenUp, "No module detected", "Please launch the app again or connect the module.", true },
    { event::moreThanOneModule, "warning", "There are more than one Flash connected!", true },
    { event::driverUnopenable, "warning", "There is somgthing wrong with the file5!", true },
    { event::driverListEmpty, "warning", "Flash driver has error2,please contact with engineer!", true },
    { event::noLinkedOutput, "warning", "Please check whether device is connected or not!", true },
    { event::noDriverLeft, "warning", "There is no suitable driver! ", false },
    { event::noBinDriver, "warning", "There is no suitable driver or device!", false },
    { event::rangeNotAtSector, "warning", "There is error1 when erasing!", true },
    { event::rangeWithoutSector, "warning", "There is error2 when erasing!", true },
    { event::imageUnopenable, "warning", "There is error1 when writing!", true },
    { event::readTargetFailed, "warning", "There is somgthing wrong with the Versiontemp file!", true },
    { event::verifyOffsetBeyondImage, "warning", "There is somgthing wrong with the file4!", true },
    { event::verifyDifference, "warning", "There is somgthing wrong when writing!", true },
    { event::noResponse, "warning", "Device has no response!", true },
    { event::noFileSelected, "warning", "Please select file!", false },
    { event::fileMissing, "warning", "The file you selected is not existed!", false },
    { event::fileIncorrect, "warning", "The file you selected is incorrect!", false },
    { event::sectorMapMismatch, "warning", "lash driver has error1,please contact with engineer!", true },
    { event::readBackUnopenable, "warning", "There is somgthing wrong with the file2!", true },
    { event::imageUnreadable, "warning", "There is somgthing wrong with the file3!", true },
    { event::supportProgramMissing, "warning", "Miss driver!", true },
    { event::noDriversFolder, "warning", "Please put 'Drivers' and 'app' in the same directory ", true },
};

constexpr juce::uint32 eraseColour = 0xffff0000;
constexpr juce::uint32 writeColour = 0xffbce9fe;

bool changesFlash (int32_t jobType)
{
    return jobType == jobProgramFile || jobType == jobZeroFill || jobType == jobEraseRegion || jobType == jobWriteFileRegion;
}
} // namespace

const EventWarning* warningForEvent (int code)
{
    for (const auto& w : warnings)
        if (w.code == code)
            return &w;
    return nullptr;
}

std::vector<EventWarning> eventWarnings() { return { std::begin (warnings), std::end (warnings) }; }

void UpdateController::handleMessage (const juce::Message& message)
{
    watcher.noteEvent();
    auto* posted = dynamic_cast<const CCustomMessage*> (&message);
    if (posted == nullptr)
        return;
    // A flash operation's chain takes its jobs' completions; everything else, warnings
    // included, is handled as always.
    if (! flashRun.take (posted->code))
        handleEvent (posted->code, posted->value1, posted->value2);
    if (flashRun.hasEnded())
        endChain();
    else if (flashRun.running() != nullptr)
        flashRun.showProgress (*outcomes);
    if (changesFlash (queue.currentJob().type))
        run.flashChanges (isUpdating());
}

void UpdateController::handleEvent (int code, int value1, int value2)
{
    // Once the program is asked to end, nothing more is started or shown.
    if (workflowState == WorkflowState::quitting)
        return;

    if (warningForEvent (code) != nullptr)
    {
        showWarningFor (code);
        return;
    }

    switch (code)
    {
        case event::done:
        case event::stepDone:
            if (value1 == event::writeProgressTag)
                writeProgress (value2); // the verified block's own length
            // The module took the driver: a fresh update goes on to step 1, unless the
            // route rules refuse the driver for the image.
            if (code == event::stepDone && value2 == event::driverAccepted && step == UpdateStep::findDriver
                && driverTakesImage (drivers.info(), image.size()))
                step = UpdateStep::startRoute;
            runStepMachine();
            break;
        case event::identified:
            moduleConnected();
            break;
        case event::searchAttempt:
            connectionPending();
            break;
        case event::sectorErased:
            eraseProgress (value1);
            break;
        case event::scanPortsRequested:
            queue.startPortScan();
            break;
        case event::regularFirmwareConfirmed:
            restart();
            break;
        case event::versionShown:
            // A new connection has read the version anew: whatever ran before it is over,
            // and the controls held back while it was read are usable.
            if (workflowState == WorkflowState::connecting || workflowState == WorkflowState::updating)
                endUpdate();
            view.setEnabled (ViewControl::updateButton, true);
            break;
        default:
            break; // every other code is ignored
    }
}

void UpdateController::showWarningFor (int code)
{
    const auto* known = warningForEvent (code);
    WarningReport warning;
    warning.code = code;
    warning.title = known->title;
    warning.text = known->text;
    if (code == event::noDriverLeft)
        warning.text += paths.driversFolder.getFullPathName();
    else if (code == event::noDriversFolder)
        warning.text += paths.baseFolder.getFullPathName();
    warning.context = warningContext (code, *this);
    warning.endsProgram = known->quits;
    run.settleRecord();
    warning.resumablePercent = resumablePercent();
    raiseWarning (std::move (warning));
}

void UpdateController::raiseWarning (WarningReport warning)
{
    const bool wasUpdating = isUpdating();
    if (wasUpdating)
        workflowState = WorkflowState::ready;
    platform.releaseSleep(); // the run is over: not held while the dialog waits for its OK
    outcomes->warning (warning);
    view.showWarning (warning);
    // A flash operation ends with the warning: its unfinished file goes now.
    if (flashRun.running() != nullptr)
        stopChain();
    // The dialog's nested loop may have handled an event that ended the program.
    if (workflowState == WorkflowState::quitting)
        return;
    finishUpdate();
    if (warning.endsProgram)
        requestQuit();
    else if (wasUpdating)
        endUpdate();
}

// The controls an update locked are usable again.
void UpdateController::endUpdate()
{
    platform.releaseSleep();
    workflowState = WorkflowState::ready;
    mode = UpdateMode::whole;
    pace.remember (run.estimate(), drivers.info(), modelIndex, image.size());
    run.end();
    view.setEnabled (ViewControl::browseButton, true);
    view.setEnabled (ViewControl::modelBox, true);
}

void UpdateController::moduleConnected()
{
    drivers.moduleAnswered();
    view.setText (ViewLabel::status, logoPresent ? "Module Connected" : "QZT connected!");

    if (workflowState == WorkflowState::searching)
    {
        // Until "Dev Ver:" the file controls show but take nothing: a file or an UPDATE
        // now would meet the driver upload or the version read in flight.
        workflowState = WorkflowState::connecting;
        view.setEnabled (ViewControl::browseButton, false);
        view.setEnabled (ViewControl::modelBox, false);
        step = UpdateStep::findDriver;
        outcomes->connected (link().linkedInputName(), link().checksumMode());
        handleEvent (event::stepDone, 1, 0); // the driver search, and through it the version read
    }

    view.setVisible (ViewControl::fileLabel, true);
    view.setVisible (ViewControl::modelBox, true);
    view.setVisible (ViewControl::browseButton, true);
    view.setVisible (ViewControl::statusLabel, true);
    view.setVisible (ViewControl::updateButton, true);
}

void UpdateController::connectionPending()
{
    // A module lost before or after its version was read is searched anew; a running
    // update, a flash operation and the success text keep their state.
    if (workflowState == WorkflowState::connecting || workflowState == WorkflowState::ready)
        workflowState = WorkflowState::searching;
    outcomes->searching (drivers.searchAttempt() * timing::searchPeriodMs / 1000,
                         (timing::searchTickLimit + 1) * timing::searchPeriodMs / 1000);
    view.setText (ViewLabel::devVersionValue, {});
    view.setText (ViewLabel::devVersionLabel, {});
    view.setText (ViewLabel::status, logoPresent ? "Connecting to Module" : "QZT is connecting");
}

void UpdateController::eraseProgress (int32_t bytes)
{
    if (! run.showsErase())
        return;
    view.setProgressColour (eraseColour);
    view.setProgressText ("Erasing...");
    showProgress (run.advance (bytes));
    view.setVisible (ViewControl::progressBar, true);
    reportProgress (ProgressPhase::erasing);
}

void UpdateController::writeProgress (int32_t bytes)
{
    view.setProgressColour (writeColour);
    showProgress (run.advance (bytes));
    view.setProgressText ("Writing...." + juce::String ((int) (run.value() * 100.0)) + "%");
    view.setVisible (ViewControl::progressBar, true);
    reportProgress (ProgressPhase::writing);
}

void UpdateController::reportProgress (ProgressPhase phase)
{
    if (run.hasStartedPass())
        run.feedEstimate (run.runningPass(), std::min (run.done(), run.passTotal()), platform.nowMs());
    const auto [done, total] = run.runBytes();
    outcomes->progress (phase, done, total);
}

void UpdateController::showProgress (double value) { view.setProgress (value); }

void UpdateController::restart()
{
    view.setEnabled (ViewControl::updateButton, false);
    link().broadcastSwitch();
    // The new program starts while this one is still ending: it needs the folder.
    folderLock.release();
    // The one way a relaunch goes: the platform starts the program anew (the window's
    // virtual module restarts the screen in place), and this one ends.
    platform.relaunch();
    requestQuit();
}

void UpdateController::requestQuit()
{
    if (workflowState != WorkflowState::quitting)
        stateBeforeQuit = workflowState;
    workflowState = WorkflowState::quitting;
    view.quit();
}

} // namespace corvane
