#pragma once
// The update workflow of the main screen, without widgets: start-up, the firmware
// file choice, the model selection, the UPDATE button, the handling of every event
// code, the update step machine and the update procedures. It decides; an
// UpdateView shows. Everything runs on the message thread. What it knows lives in the
// objects it wires: the chosen image (ChosenImage), the driver search (DriverSearch),
// the running update (UpdateRun) and what a resumed or changed-only one writes
// (PlannedUpdate), the read chain that runs (FlashOperationRun) and what a flash
// operation reads (FlashOperationPlan), the watch (WorkflowWatch) and the kept pace
// (KeptPaceBook).
//
// The operations are spread over a few files by concern:
//   UpdateController.cpp  start-up, buttons, model selection, key press
//   FirmwareSelection.cpp chooseFirmwareFile
//   EventHandling.cpp     handleMessage / handleEvent and the warnings
//   StepMachine.cpp       the update steps, the driver search and the route's plan
//   UpdateProcedures.cpp  a pass queued, the version read and its display, finishUpdate
//   FlashOperations.cpp   save, backup and verify-only: planned by FlashOperationPlan,
//                         started here, run by FlashOperationRun
//   RunWatching.cpp       the stops, and the one the watch (WorkflowWatch) asks for
//   UpdateModes.cpp       resuming an interrupted update, rewriting only what changed (as
//                         PlannedUpdate decides), and the time an update takes and has left
#include "link/Communication.h"
#include "link/DriverFile.h"
#include "link/EventCodes.h"
#include "update/ChosenImage.h"
#include "update/DriverSearch.h"
#include "update/FlashOperationPlan.h"
#include "update/FlashOperationRun.h"
#include "update/JobQueue.h"
#include "update/ModuleActivity.h"
#include "update/PlanFilters.h"
#include "update/PlannedUpdate.h"
#include "update/RangeLocator.h"
#include "update/RoutePlan.h"
#include "update/WorkflowWatch.h"
#include "update/ResumeRecord.h"
#include "update/KeptPaceBook.h"
#include "update/TimeEstimate.h"
#include "update/UpdateModes.h"
#include "update/UpdateOutcomes.h"
#include "update/UpdatePaths.h"
#include "update/UpdateRun.h"
#include "update/UpdateView.h"
#include "update/WorkFolderLock.h"
#include "update/WorkflowState.h"

#include <juce_events/juce_events.h>

#include <optional>
#include <set>

namespace corvane
{
// The text the screen shows when an update has completed.
extern const char* const successText;
// What the program says it is doing when it asks the system not to sleep.
extern const char* const sleepHoldReason;

class FlashChain;

// What the checks behind BROWSE made of a chosen file.
struct FileChoice
{
    enum class Verdict
    {
        refused,     // the workflow takes no file now (connecting, updating, ...): nothing changed
        rejected,    // a warning said why
        notUpdatable, // the name fits, but the notice says why UPDATE stays disabled
        accepted     // UPDATE is enabled
    };
    Verdict verdict = Verdict::refused;
    juce::String notice; // the notice shown for the file
};

// How far the link to the module has come since the search last ran.
enum class ConnectPhase : uint8_t
{
    searching, // no module answers
    connected, // a module answered: its driver is searched, then its version read
    versionRead
};

class UpdateController : public juce::MessageListener
{
public:
    // `workFolder` holds Drivers/ and QzDoc/. Constructing the link blocks for
    // 500 ms through platform.sleepMs, as the module needs after its ports appear.
    UpdateController (const juce::File& workFolder, MidiPortSystem& ports, Platform& platform, UpdateView& view);
    ~UpdateController() override;

    //==== what the front end calls
    // The start-up sequence: the Drivers check (event code 52 when it is missing),
    // the working folder's lock (a warning and a quit when another update holds it),
    // screen saver off, the port scan, the initial state of the screen. Without a MIDI
    // system there is no scan: event code 2 (no module) is posted at once.
    void start();
    // The checks of a chosen image (the front end shows the file chooser). Refused
    // (nothing changes) unless the workflow takes user actions.
    FileChoice chooseFirmwareFile (const juce::File& chosen);
    // A new model in the selector: the chosen file is forgotten. Refused, as a file choice is.
    void selectModel (int index);
    // The UPDATE button. With other programs on the module's ports nothing starts
    // (UpdateOutcomes::otherProgramsOnPorts), unless allowed for this press.
    void pressUpdate();
    // The next UPDATE starts even with other programs on the module's ports.
    void allowOtherProgramsOnPorts() { otherProgramsAllowed = true; }
    // The folders looked in for Drivers/ besides the working folder; the missing-folder
    // warning names them. Before start().
    void setFoldersLookedIn (const juce::Array<juce::File>& folders) { foldersLookedIn = folders; }
    const juce::Array<juce::File>& getFoldersLookedIn() const { return foldersLookedIn; }
    // What the platform said at start() of the MIDI system it lacks; empty when it has one.
    // Without one no port can ever appear, so the search ends before it starts.
    const juce::String& getMissingMidiSystem() const { return missingMidiSystem; }
    // Where outcomes go (none: nowhere). Before start().
    void setOutcomes (UpdateOutcomes* listener) { outcomes = listener != nullptr ? listener : &noOutcomes; }

    // An update runs: from the UPDATE press the module took until the success text or
    // a warning. Meanwhile a file choice, a model change and UPDATE are refused.
    bool isUpdating() const { return workflowState == WorkflowState::updating; }
    // An update or a flash operation runs.
    bool isBusy() const { return isUpdating() || workflowState == WorkflowState::flashOperation; }
    WorkflowState currentState() const { return workflowState; }
    // Ends a running update once the job in flight completes (an erase step, a block
    // written, read back or compared), with stopped (StopReason::asked); nothing more is
    // sent. Nothing happens when no update runs.
    void requestStop() { stopAsked = isUpdating(); }

    //==== resuming an interrupted update, rewriting only what changed
    // How the next UPDATE runs; whole by default, and again after a file choice, a model
    // change or the end of an update. Refused (false) unless the workflow takes user actions.
    bool setUpdateMode (UpdateMode mode);
    // While an update that has changed the flash runs: the share of the image its record
    // in QzDoc/ calls verified, which an update of the same image can continue from; -1
    // when there is none.
    int resumablePercent() const;
    UpdateMode updateMode() const { return mode; }
    // Once the version is read and an image accepted: what the record of an interrupted
    // update of this image says, when it matches the image, the model and the module's
    // flash driver. Hashes the image once per choice (about 1 s for 192 MiB). A record
    // that cannot be read is reported (resumeRecordIgnored) and never offered.
    std::optional<ResumeOffer> resumeOffer();
    // Where the record of the update under way is kept (in QzDoc/).
    juce::File resumeRecordFile() const;
    // The time the running update has left by its own measured rate; nothing while no
    // sound estimate can be made yet, or when no update runs.
    std::optional<double> remainingSeconds() const;
    // Whether that time still stands on the pace kept here before for work not yet measured.
    bool timeLeftFromKeptPace() const;
    // What the module is doing in the running update's pass (the job in flight).
    std::optional<ModuleActivity> moduleActivity() const;
    // Once the version is read and an image accepted: how long a whole update of it takes
    // at the pace this module kept in its last update here (QzDoc/module-pace.json);
    // nothing for a module whose pace is not kept, or with another driver or model.
    std::optional<double> expectedSeconds() const;
    juce::File paceRecordFile() const { return pace.file(); }

    //==== flash operations, once the version is read: each reads the flash in a chain
    // of its own and ends with operationEnded. Refused (false) while busy.
    // Saves `length` bytes (-1: to the end of the sector map) from flash byte `offset`.
    // A result that failed says why it could not start (an empty message: a warning or
    // a stop has said it).
    juce::Result saveFlash (int64_t offset, int64_t length, const juce::File& target);
    // Compares the flash with the chosen image, block by block, as an update would
    // verify it; nothing is written.
    juce::Result verifyFlash();
    // Saves what an update of the chosen image will overwrite, laid out as in the image.
    juce::Result backupFlash (const juce::File& target);

    //==== the watch: ends a run that the module has left without a result
    // Every RunWatch::tickMs. Without a manual watch the watch's own timer calls it.
    void watchTick();
    WorkflowWatch& runWatch() { return watcher; }
    bool hasFlashBeenTouched() const { return run.flashTouched(); }
    // A key press on the main screen; quits after a successful update. Never consumes the key.
    bool keyPressed();

    //==== events
    void handleMessage (const juce::Message& message) override;
    // The handling of one event code, run at once (the synchronous delivery).
    void handleEvent (int code, int value1 = 0, int value2 = 0);

    //==== update procedures
    void queueVersionRead();
    juce::String showDeviceVersion(); // the text shown as the version; empty when none
    void finishUpdate();

    //==== state, for the front ends and the tests
    const UpdatePaths& folders() const { return paths; }
    // The step the step machine takes next; the running update's facts.
    UpdateStep& updateStep() { return step; }
    UpdateRun& updateRun() { return run; }
    JobQueue& jobQueue() { return queue; }
    communication& link() { return queue.link(); }
    DriverInfo& driver() { return drivers.info(); }
    int32_t getImageSize() const { return image.size(); }
    int selectedModel() const { return modelIndex; }
    // The chosen image: its file, what its checks measured, its open file during a run.
    const ChosenImage& chosenImage() const { return image; }
    ChosenImage& chosenImage() { return image; }
    // The flash operation's chain while one runs, else nullptr.
    const FlashChain* runningChain() const { return flashRun.running(); }
    // The image bytes an update of the chosen image writes and compares; less than
    // its size where the route leaves a part of it out (an image of 0x40001 to
    // 0x60000 bytes is written up to 0x40000). 0 when no route takes the image.
    int64_t imageBytesCovered();
    // Puts a path into the file label without the checks (a front end restoring a
    // choice it has checked before; tests).
    void setChosenFile (const juce::File& file);
    ConnectPhase getConnectPhase() const;
    bool isQuitOnKey() const { return workflowState == WorkflowState::finished; }
    // The update ended with the success text, whether or not the program has been asked
    // to end since: the one verdict of success the front ends read.
    bool hasSucceeded() const
    {
        return workflowState == WorkflowState::finished
            || (workflowState == WorkflowState::quitting && stateBeforeQuit == WorkflowState::finished);
    }
    bool isLogoPresent() const { return logoPresent; }
    double getProgressValue() const { return run.value(); }
    int32_t getProgressDone() const { return run.done(); } // bytes; may pass the pass's range
    bool hasQuit() const { return workflowState == WorkflowState::quitting; }

private:
    struct NoOutcomes : UpdateOutcomes
    {
    };

    // EventHandling.cpp
    void showWarningFor (int code);
    void raiseWarning (WarningReport warning);
    void endUpdate();
    void moduleConnected();
    void connectionPending();
    void eraseProgress (int32_t bytes);
    void writeProgress (int32_t bytes);
    void restart();
    void showProgress (double value);
    void reportProgress (ProgressPhase phase);
    void requestQuit();

    // StepMachine.cpp
    void runStepMachine();
    void findAndUploadDriver();
    void readVersionOrStartUpdate();
    void startUpdateRoute();
    // The route for the chosen image and the accepted driver, as data.
    RoutePlan planForImage() const;
    void runNextPass();
    void finalStep();

    // UpdateProcedures.cpp
    void runPass (const PlannedPass& pass);

    // FlashOperations.cpp
    // Starts the operation's chain as planned, or says why it does not start.
    juce::Result startOperation (FlashOperation operation, OperationPlan plan, const juce::File& target);
    void endChain();
    void stopChain();

    // UpdateModes.cpp
    void beginPlannedUpdate (const RoutePlan& plan);
    void continueAfterCompare (const FlashChain& finished);
    void runPlan (RoutePlan filtered, bool afterRead);


    // RunWatching.cpp
    void stop (StopReason reason, const juce::String& text);

    // Shows the chosen image in the file label, with it as the tooltip when asked.
    void showChosenImage (ChosenImage::Shown shown, bool withTooltip);

    UpdateView& view;
    NoOutcomes noOutcomes;
    UpdateOutcomes* outcomes = &noOutcomes;
    Platform& platform;
    const UpdatePaths paths;
    WorkFolderLock folderLock;

    WorkflowState workflowState = WorkflowState::searching;
    WorkflowState stateBeforeQuit = WorkflowState::searching; // what the workflow was doing when asked to end
    bool logoPresent = false;  // QzDoc/ holds Logo.PNG: the status texts say "Module", not "QZT"
    juce::Array<juce::File> foldersLookedIn;
    juce::String missingMidiSystem;
    bool stopAsked = false; // requestStop(): end the update at the next job completion
    bool otherProgramsAllowed = false; // allowOtherProgramsOnPorts(), for one UPDATE
    UpdateMode mode = UpdateMode::whole;


    DriverSearch drivers;
    ChosenImage image;
    int modelIndex = 0;

    UpdateStep step = UpdateStep::findDriver;
    UpdateRun run;
    PlannedUpdate plannedRun { run, image, drivers.info() }; // which blocks a resumed or changed-only run writes
    KeptPaceBook pace;
    JobQueue queue; // after image: it keeps a reference to it
    FlashOperationRun flashRun { view, run, platform, { queue, image, drivers.info() } }; // a flash operation's or an update's compare chain
    WorkflowWatch watcher { queue, [this] { watchTick(); } };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateController)
};

} // namespace corvane
