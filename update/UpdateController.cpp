#include "update/UpdateController.h"
#include "update/FlashChain.h"

#include <utility>

namespace corvane
{
UpdateController::UpdateController (const juce::File& workFolder, MidiPortSystem& ports, Platform& platformToUse,
                                    UpdateView& viewToUse)
    : view (viewToUse), platform (platformToUse), paths (workFolder), folderLock (paths.lockFile), drivers (paths.driversFolder), run (paths.docFolder.getChildFile ("update-progress.json"), [this] { return platform.nowMs(); }), pace (paths.docFolder.getChildFile ("module-pace.json")), queue (ports, image, platformToUse, this)
{
    // The record of a run says what it has verified; a flash operation's chain counts its own blocks.
    queue.onBlockVerified ([this] (const Job& verified)
                           {
                               if (flashRun.running() == nullptr && isUpdating())
                                   run.blockVerified (verified.imageOffsetBytes());
                           });
}

UpdateController::~UpdateController()
{
    watcher.useManual (true); // no tick while the controller goes
    flashRun.finish().reset(); // an unfinished file goes with its chain
    run.settleRecord();        // a record held back says what was verified before the window went
    platform.releaseSleep();
}

void UpdateController::start()
{
    // The first model is selected as the screen comes up, which forgets any file.
    selectModel (0);
    view.setEnabled (ViewControl::updateButton, false);

    // Before any port is opened or a connection is announced: the other update keeps
    // its module to itself.
    if (paths.driversFolder.isDirectory() && ! folderLock.acquire())
    {
        WarningReport warning;
        warning.title = "warning";
        warning.text = WorkFolderLock::inUseText (paths.baseFolder);
        warning.endsProgram = true;
        outcomes->warning (warning);
        view.showWarning (warning);
        requestQuit();
        return;
    }

    logoPresent = paths.logoFile.exists();
    view.setText (ViewLabel::status, logoPresent ? "Connecting to Module" : "QZT is connecting");

    view.setEnabled (ViewControl::updateButton, false);
    view.setText (ViewLabel::devVersionLabel, {});
    view.setText (ViewLabel::fileVersionLabel, {});

    workflowState = WorkflowState::searching;
    image.close();
    view.setVisible (ViewControl::progressBar, false);
    view.setProgressText ({});

    drivers.close();
    if (paths.driversFolder.isDirectory())
    {
        drivers.restart();
        platform.setScreenSaverEnabled (false); // no blanking or sleep during an update
        view.setTextColour (ViewLabel::notice, 0xffffffff);
        if (platform.hasMidiSystem (missingMidiSystem))
            queue.startPortScan();
        else
            // No port can ever appear: the search gives up at once, and its warning says why.
            postMessage (new CCustomMessage (event::searchGivenUp, 0, 0));
        if (! watcher.isManual())
            watcher.useManual (false);
        view.setVisible (ViewControl::fileLabel, false);
        view.setVisible (ViewControl::modelBox, false);
        view.setVisible (ViewControl::browseButton, false);
        view.setVisible (ViewControl::updateButton, false);
    }
    else
    {
        handleEvent (event::noDriversFolder);
    }
}

void UpdateController::selectModel (int index)
{
    if (! acceptsUserActions (workflowState))
        return; // the running update keeps its image
    modelIndex = index;
    mode = UpdateMode::whole;
    view.setText (ViewLabel::notice, {});
    image.forget();
    showChosenImage (ChosenImage::Shown::blank, false);
    view.setText (ViewLabel::fileVersionLabel, {});
    view.setText (ViewLabel::fileVersionValue, {});
    view.setEnabled (ViewControl::updateButton, false);
}

void UpdateController::pressUpdate()
{
    const bool othersAllowed = std::exchange (otherProgramsAllowed, false); // for this press alone
    if (! acceptsUserActions (workflowState))
        return; // one update at a time, and none before the module's version is read
    if (image.shownAs() == ChosenImage::Shown::nothingYet)
    {
        handleEvent (event::noFileSelected);
        return;
    }
    // No file is chosen after a model change or a rejection.
    if (! image.file().existsAsFile())
    {
        handleEvent (event::fileMissing);
        return;
    }

    if (link().isAnswered())
    {
        // Before anything is erased: a program that sends the module clock, or holds what
        // it answers, can spoil the update.
        if (! othersAllowed)
            if (const auto others = link().otherProgramsOnLink(); others.any())
            {
                outcomes->otherProgramsOnPorts (others);
                return;
            }
        workflowState = WorkflowState::updating;
        stopAsked = false;
        run.newRun();
        view.setEnabled (ViewControl::updateButton, false);
        view.setEnabled (ViewControl::browseButton, false);
        view.setEnabled (ViewControl::modelBox, false);
        // The driver search from its first file, then the route.
        step = UpdateStep::findDriver;
        runStepMachine();
    }
}

bool UpdateController::keyPressed()
{
    if (workflowState == WorkflowState::finished)
        requestQuit();
    return false;
}

ConnectPhase UpdateController::getConnectPhase() const
{
    switch (workflowState)
    {
        case WorkflowState::searching: return ConnectPhase::searching;
        case WorkflowState::connecting: return ConnectPhase::connected;
        default: return ConnectPhase::versionRead;
    }
}

void UpdateController::setChosenFile (const juce::File& file)
{
    image.place (file);
    showChosenImage (ChosenImage::Shown::path, true);
}

void UpdateController::showChosenImage (ChosenImage::Shown shown, bool withTooltip)
{
    image.show (shown);
    const auto text = image.labelText();
    view.setText (ViewLabel::file, text);
    if (withTooltip)
        view.setTooltip (ViewLabel::file, text);
}

} // namespace corvane
