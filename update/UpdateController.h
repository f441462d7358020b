#pragma once
// The update workflow of the main screen, without widgets: start-up, the firmware
// file choice, the model selection, the UPDATE button, the handling of every event
// code, the update step machine and the update procedures. It decides; an
// UpdateView shows. Everything runs on the message thread.
//
// The operations are spread over a few files by concern:
//   UpdateController.cpp  start-up, buttons, model selection, key press
//   FirmwareSelection.cpp chooseFirmwareFile
//   EventHandling.cpp     handleMessage / handleEvent and the warnings
//   StepMachine.cpp       the update steps and the driver search
//   UpdateProcedures.cpp  locateRange and the planners, the version display, finishUpdate
#include "link/Communication.h"
#include "link/DriverFile.h"
#include "update/JobQueue.h"
#include "update/RangeLocator.h"
#include "update/UpdatePaths.h"
#include "update/UpdateState.h"
#include "update/UpdateView.h"
#include "update/WorkFolderLock.h"

#include <juce_events/juce_events.h>

namespace corvane
{
// A block that an update writes and then reads back and compares with the image.
struct VerifiedBlock
{
    Job readBack;        // the read job that fetches the block from the flash
    int32_t imageOffset; // where the block's bytes lie in the image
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
    // screen saver off, the port scan, the initial state of the screen.
    void start();
    // The checks of a chosen image (the front end shows the file chooser).
    void chooseFirmwareFile (const juce::File& chosen);
    // A new model in the selector: the chosen file is forgotten.
    void selectModel (int index);
    // The UPDATE button.
    void pressUpdate();
    // A key press on the main screen; quits after a successful update. Never consumes the key.
    bool keyPressed();

    //==== events
    void handleMessage (const juce::Message& message) override;
    // The handling of one event code, run at once (the synchronous delivery).
    void handleEvent (int code, int value1 = 0, int value2 = 0);

    //==== update procedures
    int locateRange();
    void eraseRange();
    void writeRange();
    void programSmallImage();
    void programQzt205();
    void programQzt242();
    void queueVersionRead();
    void showDeviceVersion();
    void finishUpdate();
    // The blocks an update of the chosen image would write and verify, planned by the
    // same route choice and procedures as UPDATE but with nothing queued, started or
    // sent. Raises event code 47 when the driver's sector map does not hold the image
    // and returns nothing then, as it does when no route takes the image.
    std::vector<VerifiedBlock> planVerifiedBlocks();

    //==== state, for the front ends and the tests
    const UpdatePaths& folders() const { return paths; }
    UpdateState& updateState() { return state; }
    JobQueue& jobQueue() { return queue; }
    communication& link() { return queue.link(); }
    DriverInfo& driver() { return driverInfo; }
    StepParams& params() { return stepParams; }
    int32_t getImageSize() const { return imageSize; }
    void setImageSize (int32_t size) { imageSize = size; }
    int selectedModel() const { return modelIndex; }
    const juce::String& chosenFilePath() const { return fileLabelText; }
    // Puts a path into the file label without the checks (a front end restoring a
    // choice it has checked before; tests).
    void setChosenFile (const juce::File& file) { setFileLabel (file.getFullPathName(), true); }
    void setKp3800Driver (bool set) { kp3800Driver = set ? 1 : 0; }
    bool isKp3800Driver() const { return kp3800Driver != 0; }
    int getConnectPhase() const { return connectPhase; }
    bool isQuitOnKey() const { return quitOnKey != 0; }
    bool isLogoPresent() const { return logoPresent != 0; }
    double getProgressValue() const { return progressValue; }
    int32_t getProgressDone() const { return progressDone; } // bytes; may pass driver().rangeLength
    bool hasQuit() const { return quitRequested; }

private:
    // EventHandling.cpp
    void showWarningFor (int code);
    void moduleConnected();
    void connectionPending();
    void eraseProgress (int32_t bytes);
    void writeProgress (int32_t bytes);
    void restart();
    void setProgressFrom (int32_t done);
    void requestQuit();

    // StepMachine.cpp
    void runStepMachine();
    void findAndUploadDriver();
    void readVersionOrStartUpdate();
    void startUpdateRoute();
    enum class Route { twoHalves, smallImage, qzt242, qzt205, none };
    Route chooseRoute() const;
    bool flashHoldsImage (bool twoHalves) const;
    void finalStep();
    void restartDriverSearch();
    bool advanceDriverSearch();

    // UpdateProcedures.cpp
    void programChipRoute (const juce::File& supportProgram, const juce::File& programAt40000, bool zeroSecondMarker);
    void queueBlockChain (const juce::File& image, int32_t blockOffset);
    bool blockInsideImage (int64_t imageOffset) const;
    void resetProgressAndRun();

    void setFileLabel (const juce::String& text, bool withTooltip);

    UpdateView& view;
    Platform& platform;
    const UpdatePaths paths;
    WorkFolderLock folderLock;

    int quitOnKey = 0;
    uint8_t connectPhase = 0;
    uint8_t kp3800Driver = 0;
    int logoPresent = 0;
    StepParams stepParams;
    int32_t progressDone = 0;
    double progressValue = 0.0;
    bool quitRequested = false;
    bool planningOnly = false; // the procedures queue their jobs but start nothing

    // The driver search: the Drivers listing, sorted by file name so that the
    // search is the same on every file system, and the position in it.
    juce::Array<juce::File> driverListing;
    int driverListingPosition = -1;
    bool driverListingOpen = false;
    juce::File driverFile;
    juce::File driverPath;
    DriverInfo driverInfo;

    int32_t imageSize = 0;
    int modelIndex = 0;
    juce::String fileLabelText { "No file selected" }; // the chosen path lives in the file label

    UpdateState state;
    JobQueue queue; // after state: it keeps a reference to it

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateController)
};

} // namespace corvane
