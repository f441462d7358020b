// handleMessage: every event code becomes a status text, progress, a warning, a
// quit or restart, or the next step of the update.
#include "link/CCustomMessage.h"
#include "link/EventCodes.h"
#include "update/EventCodes.h"
#include "update/UpdateController.h"

#include <algorithm>

namespace corvane
{
namespace
{
const EventWarning warnings[] = {
    { 2, "No module detected", "Please launch the app again or connect the module.", true },
    { 4, "warning", "There are more than one Flash connected!", true },
    { 5, "warning", "There is somgthing wrong with the file5!", true },
    { 6, "warning", "Flash driver has error2,please contact with engineer!", true },
    { 8, "warning", "Please check whether device is connected or not!", true },
    { 10, "warning", "There is no suitable driver! ", false },
    { 11, "warning", "There is no suitable driver or device!", false },
    { 14, "warning", "There is error1 when erasing!", true },
    { 15, "warning", "There is error2 when erasing!", true },
    { 23, "warning", "There is error1 when writing!", true },
    { 32, "warning", "There is somgthing wrong with the Versiontemp file!", true },
    { 33, "warning", "There is somgthing wrong with the file4!", true },
    { 34, "warning", "There is somgthing wrong when writing!", true },
    { 42, "warning", "Device has no response!", true },
    { 44, "warning", "Please select file!", false },
    { 45, "warning", "The file you selected is not existed!", false },
    { 46, "warning", "The file you selected is incorrect!", false },
    { 47, "warning", "lash driver has error1,please contact with engineer!", true },
    { 48, "warning", "There is somgthing wrong with the file2!", true },
    { 49, "warning", "There is somgthing wrong with the file3!", true },
    { 51, "warning", "Miss driver!", true },
    { 52, "warning", "Please put 'Drivers' and 'app' in the same directory ", true },
};

constexpr juce::uint32 eraseColour = 0xffff0000;
constexpr juce::uint32 writeColour = 0xffbce9fe;
constexpr int writeProgressTag = 36;
} // namespace

const EventWarning* warningForEvent (int code)
{
    for (const auto& w : warnings)
        if (w.code == code)
            return &w;
    return nullptr;
}

void UpdateController::handleMessage (const juce::Message& message)
{
    if (auto* event = dynamic_cast<const CCustomMessage*> (&message))
        handleEvent (event->code, event->value1, event->value2);
}

void UpdateController::handleEvent (int code, int value1, int value2)
{
    // Once the program is asked to end, nothing more is started or shown.
    if (quitRequested)
        return;

    if (warningForEvent (code) != nullptr)
    {
        showWarningFor (code);
        return;
    }

    switch (code)
    {
        case 0:
        case 43:
            if (value1 == writeProgressTag)
                writeProgress (value2);
            // The module took the driver: a fresh update goes on to step 1, unless a
            // full-size image meets a driver that is not of 0x600 sectors.
            if (code == event::stepDone && value2 == event::driverAccepted && state.updateStep == 0
                && (state.fullSizeImage == 0 || state.driverSectorCount == 0x600))
                state.updateStep = 1;
            runStepMachine();
            break;
        case 1:
            moduleConnected();
            break;
        case 3:
            connectionPending();
            break;
        case 38:
            eraseProgress (value1);
            break;
        case 41:
            queue.startPortScan();
            break;
        case 53:
            restart();
            break;
        case 54:
            view.setEnabled (ViewControl::updateButton, true);
            break;
        default:
            break; // every other code is ignored
    }
}

void UpdateController::showWarningFor (int code)
{
    const auto* warning = warningForEvent (code);
    juce::String text (warning->text);
    if (code == 10)
        text += paths.driversFolder.getFullPathName();
    else if (code == 52)
        text += paths.baseFolder.getFullPathName();

    view.showWarning (warning->title, text);
    // The dialog's nested loop may have handled an event that ended the program.
    if (quitRequested)
        return;
    finishUpdate();
    if (warning->quits)
        requestQuit();
}

void UpdateController::moduleConnected()
{
    view.setEnabled (ViewControl::browseButton, true);
    view.setText (ViewLabel::status, logoPresent != 0 ? "Module Connected" : "QZT connected!");

    if (connectPhase == 0)
    {
        connectPhase = 1;
        state.updateStep = 0;
        handleEvent (43, 1, 0); // the driver search, and through it the version read
    }

    view.setVisible (ViewControl::fileLabel, true);
    view.setVisible (ViewControl::modelBox, true);
    view.setVisible (ViewControl::browseButton, true);
    view.setVisible (ViewControl::statusLabel, true);
    view.setVisible (ViewControl::updateButton, true);
}

void UpdateController::connectionPending()
{
    connectPhase = 0;
    view.setText (ViewLabel::devVersionValue, {});
    view.setText (ViewLabel::devVersionLabel, {});
    view.setText (ViewLabel::status, logoPresent != 0 ? "Connecting to Module" : "QZT is connecting");
}

void UpdateController::eraseProgress (int32_t bytes)
{
    if (state.eraseDisplay == 0)
        return;
    view.setProgressColour (eraseColour);
    view.setProgressText ("Erasing...");
    setProgressFrom (progressDone + bytes);
    view.setVisible (ViewControl::progressBar, true);
}

void UpdateController::writeProgress (int32_t bytes)
{
    view.setProgressColour (writeColour);
    setProgressFrom (progressDone + bytes);
    view.setProgressText ("Writing...." + juce::String ((int) (progressValue * 100.0)) + "%");
    view.setVisible (ViewControl::progressBar, true);
}

void UpdateController::setProgressFrom (int32_t done)
{
    progressDone = done;
    const auto total = driverInfo.rangeLength;
    // A last block shorter than 128 KiB and whole sectors past the image's end are
    // counted in full, so the sum can pass the total: the bar stops at 100 %.
    progressValue = total > 0 ? std::clamp ((double) progressDone / (double) total, 0.0, 1.0) : 0.0;
    view.setProgress (progressValue);
}

void UpdateController::restart()
{
    view.setEnabled (ViewControl::updateButton, false);
    link().broadcastSwitch();
    // The new program starts while this one is still ending: it needs the folder.
    folderLock.release();
    view.relaunch();
    requestQuit();
}

void UpdateController::requestQuit()
{
    quitRequested = true;
    view.quit();
}

} // namespace corvane
