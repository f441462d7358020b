// The update step machine: on every completion event the queue starts its next
// job; once it has run dry, the step that updateStep names is taken.
#include "platform/Platform.h"
#include "update/FlashLayout.h"
#include "update/UpdateController.h"

#include <algorithm>
#include <cstring>

namespace corvane
{
const char* const successText = "Your firmware has been updated. Unplug your module, then switch it back on while "
                                "holding + and -. You can now quit this app. ";

namespace
{
constexpr int32_t fullFlashPassBytes = (int32_t) splitFlashPassBytes; // one pass of "S29GL256x2_R" flash
// The second pass of split flash: the image from byte 0x2000000 to flash byte 0x8000000.
constexpr StepParams secondPassParams { 0, fullFlashPassBytes / 2, 0, splitFlashSecondBank };
// The small-image route writes the first 256 KiB of the image, never more: from flash
// byte 0x40000 on the module keeps the program the chip routes put there.
constexpr StepParams smallImageParams { 0x20000, 0, 0, 0 };

// The text from the last "." of the file name, case kept; empty without a dot.
juce::String extensionOf (const juce::File& file)
{
    const auto name = file.getFileName();
    const int dot = name.lastIndexOfChar ('.');
    return dot >= 0 ? name.substring (dot) : juce::String();
}
} // namespace

void UpdateController::runStepMachine()
{
    if (stopAsked)
    {
        stopAsked = false;
        if (isUpdating())
        {
            stop (StopReason::asked, juce::String ("the update was stopped as asked, after the job in flight.\n")
                                         + (flashTouched ? "The module's flash is only partly written: a new update repairs it."
                                                         : "Nothing had been erased: the module is as it was."));
            return;
        }
    }
    if (queue.runNextJob() == 0)
        return; // a job was started; its completion brings us back

    switch (state.updateStep)
    {
        case UpdateStep::findDriver:
            findAndUploadDriver();
            break;
        case UpdateStep::startRoute:
            readVersionOrStartUpdate();
            break;
        case UpdateStep::writeFirstHalf:
            stepParams = paramsOf (RoutePass::writeFirstHalf);
            runPlan (planRoutePass (Route::twoHalves, RoutePass::writeFirstHalf));
            // Nothing is left for a second pass when the first one held the whole image.
            state.updateStep = imageSize <= fullFlashPassBytes ? UpdateStep::finish : UpdateStep::eraseSecondHalf;
            break;
        case UpdateStep::eraseSecondHalf:
            progressBase = firstPassBytes;
            stepParams = paramsOf (RoutePass::eraseSecondHalf);
            runPlan (planRoutePass (Route::twoHalves, RoutePass::eraseSecondHalf));
            state.updateStep = UpdateStep::writeSecondHalf;
            break;
        case UpdateStep::writeSecondHalf:
            stepParams = paramsOf (RoutePass::writeSecondHalf);
            runPlan (planRoutePass (Route::twoHalves, RoutePass::writeSecondHalf));
            state.updateStep = UpdateStep::finish;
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

void UpdateController::restartDriverSearch()
{
    driverListing.clear();
    driverListingPosition = -1;
    driverListingOpen = paths.driversFolder.isDirectory();
    if (! driverListingOpen)
        return;

    driverListing = paths.driversFolder.findChildFiles (juce::File::findFiles, false, "*");
    std::sort (driverListing.begin(), driverListing.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFileName().compare (b.getFileName()) < 0; });
}

bool UpdateController::advanceDriverSearch()
{
    if (! driverListingOpen || driverListingPosition + 1 >= driverListing.size())
    {
        driverListingPosition = driverListing.size();
        return false;
    }
    driverFile = driverListing.getReference (++driverListingPosition);
    return true;
}

// Step 0: the next ".bin" file of Drivers is uploaded and followed by command 05.
// Event handling moves updateStep to startRoute when the module accepts it; otherwise the next
// completion comes back here and the search goes on with the next file.
void UpdateController::findAndUploadDriver()
{
    if (! advanceDriverSearch())
    {
        handleEvent (event::noDriverLeft);
        return;
    }

    while (extensionOf (driverFile) != ".bin")
    {
        if (! advanceDriverSearch())
        {
            handleEvent (event::noBinDriver);
            return;
        }
    }

    driverPath = driverFile;
    if (parseDriverFile (driverInfo, driverPath) != 0)
    {
        handleEvent (event::driverListEmpty);
        return;
    }

    state.driverSectorCount = driverInfo.sectorCount;
    queue.addLoadDriver (driverPath);
    queue.addCommand05 (0);
    queue.runNextJob();
}

void UpdateController::readVersionOrStartUpdate()
{
    if (workflowState == WorkflowState::connecting)
    {
        // The first dry queue after a connection: the module's version. The next
        // driver search starts from the first file again.
        restartDriverSearch();
        outcomes->moduleIdentified (driverInfo);
        state.updateStep = UpdateStep::showVersion;
        queueVersionRead();
        return;
    }

    startUpdateRoute();
}

// Step 1 of an update started with UPDATE: open the image, pick the route.
void UpdateController::startUpdateRoute()
{
    if (! openChosenImage())
    {
        handleEvent (event::imageUnreadable);
        return;
    }

    state.eraseDisplay = false;

    const auto route = chooseRoute();
    if (route == Route::none)
    {
        // Nothing is queued: the update cannot start with this driver and image.
        stop (StopReason::noRoute, "the update stopped before anything was written: " + noRouteText()
                                       + "\nThe module was not changed. Check that Drivers/ holds the driver made for this "
                                         "module and that the image is meant for it.");
        return;
    }

    // A route writes only what the driver's sector map covers; an image that does not
    // fit would end with the success text over a partly written flash.
    if (! flashHoldsImage (route == Route::twoHalves))
    {
        handleEvent (event::sectorMapMismatch);
        return;
    }

    kp3800Driver = route == Route::qzt242 && isKp3800Flash();
    progressBase = progressWhole = firstPassBytes = 0;
    if (route == Route::twoHalves)
    {
        firstPassBytes = passRangeBytes (RoutePass::writeFirstHalf);
        progressWhole = firstPassBytes + (imageSize > fullFlashPassBytes ? passRangeBytes (RoutePass::writeSecondHalf) : 0);
        state.eraseDisplay = true;
        state.updateStep = UpdateStep::writeFirstHalf;
        stepParams = paramsOf (RoutePass::eraseFirstHalf);
        runPlan (planRoutePass (route, RoutePass::eraseFirstHalf));
    }
    else
    {
        stepParams = paramsOf (RoutePass::whole);
        if (route == Route::smallImage)
            stepParams = smallImageParams;
        runPlan (planRoutePass (route, RoutePass::whole));
        state.updateStep = UpdateStep::finish;
    }
}

// The image the checks accepted, opened for the verify jobs; false when it cannot be
// read or is no longer the file the checks measured (an image that changed its length
// since BROWSE would be planned, written and verified by the old length).
bool UpdateController::openChosenImage()
{
    state.firmwareFile.reset();
    state.firmwareFile.reset (juce::File::isAbsolutePath (fileLabelText) ? openFileForReading (juce::File (fileLabelText))
                                                                        : nullptr);
    FileStamp stamp;
    if (state.firmwareFile != nullptr && (! stampOf (state.firmwareFile.get(), stamp) || stamp.size != (int64_t) (uint32_t) imageSize))
        state.firmwareFile.reset();
    return state.firmwareFile != nullptr;
}

bool UpdateController::isKp3800Flash() const { return std::strstr (driverInfo.flashType, "Kp3800") != nullptr; }

UpdateController::Route UpdateController::chooseRoute() const
{
    return std::strcmp (driverInfo.flashType, "S29GL256x2_R") == 0 ? Route::twoHalves
           : imageSize <= 0x60000                                  ? Route::smallImage
           : std::strcmp (driverInfo.chipName, "QZT242") == 0      ? Route::qzt242
           : std::strcmp (driverInfo.chipName, "QZT205") == 0      ? Route::qzt205
                                                                   : Route::none;
}

StepParams UpdateController::paramsOf (RoutePass pass)
{
    return pass == RoutePass::eraseSecondHalf || pass == RoutePass::writeSecondHalf ? secondPassParams : StepParams {};
}

// The jobs of one pass of a route: what an update runs, and what a verify or a backup
// reads back of it.
UpdateController::JobPlan UpdateController::planRoutePass (Route route, RoutePass pass)
{
    switch (route)
    {
        case Route::twoHalves:
            return pass == RoutePass::eraseFirstHalf || pass == RoutePass::eraseSecondHalf ? planEraseRange (paramsOf (pass))
                                                                                           : planWriteRange (paramsOf (pass));
        case Route::smallImage: return planSmallImage (smallImageParams);
        case Route::qzt242: return planQzt242 ({}, isKp3800Flash());
        case Route::qzt205: return planQzt205 ({});
        case Route::none: break;
    }
    return {};
}

// The passes of a route, in the order an update runs them.
std::vector<UpdateController::RoutePass> UpdateController::updatePasses (Route route) const
{
    if (route != Route::twoHalves)
        return { RoutePass::whole };
    if (imageSize <= fullFlashPassBytes)
        return { RoutePass::eraseFirstHalf, RoutePass::writeFirstHalf };
    return { RoutePass::eraseFirstHalf, RoutePass::writeFirstHalf, RoutePass::eraseSecondHalf, RoutePass::writeSecondHalf };
}

// The image bytes one pass of split flash treats, as its procedure locates them.
int64_t UpdateController::passRangeBytes (RoutePass pass) const
{
    auto info = driverInfo;
    auto params = paramsOf (pass);
    return locateSectorRange (params, info, imageSize) == 0 ? info.rangeLength : 0;
}

juce::String UpdateController::noRouteText() const
{
    auto quoted = [] (const char* name) { return "\"" + juce::String (name) + "\""; };
    return "the flash driver " + juce::File (driverInfo.path).getFileName() + " (chip " + quoted (driverInfo.chipName)
         + ", flash " + quoted (driverInfo.flashType) + ") has no update route for an image of " + juce::String (imageSize)
         + " bytes.";
}

std::vector<VerifiedBlock> UpdateController::planVerifiedBlocks()
{
    // Each read-back job of the update is followed by the verify job that compares it.
    std::vector<VerifiedBlock> blocks;
    const auto jobs = planUpdateJobs();
    for (size_t i = 0; i + 1 < jobs.size(); ++i)
        if (jobs[i].type == jobReadToFile && jobs[i + 1].type == jobVerify)
            blocks.push_back ({ jobs[i], jobs[i + 1].imageOffsetBytes() });
    return blocks;
}

std::vector<Job> UpdateController::planUpdateJobs()
{
    std::vector<Job> jobs;
    const auto route = chooseRoute();
    if (route == Route::none)
        return jobs;
    if (! flashHoldsImage (route == Route::twoHalves))
    {
        handleEvent (event::sectorMapMismatch);
        return jobs;
    }
    for (const auto pass : updatePasses (route))
    {
        const auto plan = planRoutePass (route, pass);
        if (plan.failure != 0)
        {
            handleEvent (plan.failure);
            return {};
        }
        jobs.insert (jobs.end(), plan.jobs.begin(), plan.jobs.end());
    }
    return jobs;
}

bool UpdateController::flashHoldsImage (bool twoHalves) const
{
    const auto& map = driverInfo.sectorMap;
    const int64_t mapEnd = map.empty() ? 0 : (int64_t) map.back().offset + map.back().size;
    const int64_t size = imageSize;
    if (! twoHalves || size <= fullFlashPassBytes)
        return size <= mapEnd;
    // The second pass takes the image from byte 0x2000000 into the second half.
    return mapEnd >= fullFlashPassBytes && size - fullFlashPassBytes <= mapEnd;
}

void UpdateController::finalStep()
{
    workflowState = WorkflowState::finished;
    finishUpdate();
    view.setEnabled (ViewControl::modelBox, false);
    view.setEnabled (ViewControl::browseButton, false);
    view.setText (ViewLabel::notice, successText);
    outcomes->succeeded();
}

} // namespace corvane
