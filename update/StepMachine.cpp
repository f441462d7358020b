// The update step machine: on every completion event the queue starts its next
// job; once it has run dry, the step that updateStep names is taken.
#include "platform/Platform.h"
#include "update/UpdateController.h"

#include <algorithm>
#include <cstring>

namespace corvane
{
namespace
{
constexpr int32_t fullFlashPassBytes = 0x2000000; // one pass of "S29GL256x2_R" flash
// The second pass of split flash: the image from byte 0x2000000 to flash byte 0x8000000.
constexpr StepParams secondPassParams { 0, 0x1000000, 0, 0x400 };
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
    if (queue.runNextJob() == 0)
        return; // a job was started; its completion brings us back

    switch (state.updateStep)
    {
        case 0:
            findAndUploadDriver();
            break;
        case 1:
            readVersionOrStartUpdate();
            break;
        case 2:
            stepParams = {};
            writeRange();
            // Nothing is left for a second pass when the first one held the whole image.
            state.updateStep = imageSize <= fullFlashPassBytes ? 8 : 3;
            break;
        case 3:
            stepParams = secondPassParams;
            eraseRange();
            state.updateStep = 4;
            break;
        case 4:
            stepParams = secondPassParams;
            writeRange();
            state.updateStep = 8;
            break;
        case 10:
            queue.clearJobs();
            showDeviceVersion();
            finishUpdate();
            handleEvent (54);
            break;
        default:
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
// Event handling moves updateStep to 1 when the module accepts it; otherwise the next
// completion comes back here and the search goes on with the next file.
void UpdateController::findAndUploadDriver()
{
    if (! advanceDriverSearch())
    {
        handleEvent (10);
        return;
    }

    while (extensionOf (driverFile) != ".bin")
    {
        if (! advanceDriverSearch())
        {
            handleEvent (11);
            return;
        }
    }

    driverPath = driverFile;
    if (parseDriverFile (driverInfo, driverPath) != 0)
    {
        handleEvent (6);
        return;
    }

    state.driverSectorCount = driverInfo.sectorCount;
    queue.addLoadDriver (driverPath);
    queue.addCommand05 (0);
    queue.runNextJob();
}

void UpdateController::readVersionOrStartUpdate()
{
    if (connectPhase == 1)
    {
        // The first dry queue after a connection: the module's version. The next
        // driver search starts from the first file again.
        restartDriverSearch();
        connectPhase = 2;
        state.updateStep = 10;
        queueVersionRead();
        return;
    }

    startUpdateRoute();
}

// Step 1 of an update started with UPDATE: open the image, pick the route.
void UpdateController::startUpdateRoute()
{
    state.closeFirmwareFile();
    state.firmwareFile = juce::File::isAbsolutePath (fileLabelText) ? openFileForReading (juce::File (fileLabelText))
                                                                   : nullptr;
    // The file must still be the one the checks measured: an image that changed its
    // length since BROWSE would be planned, written and verified by the old length.
    FileStamp stamp;
    if (state.firmwareFile != nullptr && (! stampOf (state.firmwareFile, stamp) || stamp.size != (int64_t) (uint32_t) imageSize))
        state.closeFirmwareFile();
    if (state.firmwareFile == nullptr)
    {
        handleEvent (49);
        return;
    }

    state.eraseDisplay = 0;

    const auto route = chooseRoute();
    if (route == Route::none)
        return; // no route fits this driver and image: nothing is queued, the screen keeps its state

    // A route writes only what the driver's sector map covers; an image that does not
    // fit would end with the success text over a partly written flash.
    if (! flashHoldsImage (route == Route::twoHalves))
    {
        handleEvent (47);
        return;
    }

    if (route == Route::twoHalves)
    {
        state.eraseDisplay = 1;
        state.updateStep = 2;
        stepParams = {};
        eraseRange();
    }
    else if (route == Route::smallImage)
    {
        stepParams = smallImageParams;
        programSmallImage();
        state.updateStep = 8;
    }
    else if (route == Route::qzt242)
    {
        kp3800Driver = std::strstr (driverInfo.flashType, "Kp3800") != nullptr ? 1 : 0;
        stepParams = {};
        programQzt242();
        state.updateStep = 8;
    }
    else
    {
        stepParams = {};
        programQzt205();
        state.updateStep = 8;
    }
}

UpdateController::Route UpdateController::chooseRoute() const
{
    return std::strcmp (driverInfo.flashType, "S29GL256x2_R") == 0 ? Route::twoHalves
           : imageSize <= 0x60000                                  ? Route::smallImage
           : std::strcmp (driverInfo.chipName, "QZT242") == 0      ? Route::qzt242
           : std::strcmp (driverInfo.chipName, "QZT205") == 0      ? Route::qzt205
                                                                   : Route::none;
}

std::vector<VerifiedBlock> UpdateController::planVerifiedBlocks()
{
    std::vector<VerifiedBlock> blocks;
    const auto route = chooseRoute();
    if (route == Route::none)
        return blocks;
    if (! flashHoldsImage (route == Route::twoHalves))
    {
        handleEvent (47);
        return blocks;
    }

    // Each read-back job is followed by the verify job that compares it.
    auto take = [this, &blocks]
    {
        const auto& jobs = queue.jobs();
        for (size_t i = 0; i + 1 < jobs.size(); ++i)
            if (jobs[i].type == jobReadToFile && jobs[i + 1].type == jobVerify)
                blocks.push_back ({ jobs[i], jobs[i + 1].value1 });
        queue.clearJobs();
    };
    const auto savedParams = stepParams;
    const auto savedKp3800 = kp3800Driver;
    planningOnly = true;
    queue.clearJobs();
    switch (route)
    {
        case Route::twoHalves:
            stepParams = {};
            writeRange();
            take();
            if (imageSize > fullFlashPassBytes)
            {
                stepParams = secondPassParams;
                writeRange();
                take();
            }
            break;
        case Route::smallImage:
            stepParams = smallImageParams;
            programSmallImage();
            take();
            break;
        case Route::qzt242:
            kp3800Driver = std::strstr (driverInfo.flashType, "Kp3800") != nullptr ? 1 : 0;
            stepParams = {};
            programQzt242();
            take();
            break;
        case Route::qzt205:
            stepParams = {};
            programQzt205();
            take();
            break;
        case Route::none:
            break;
    }
    planningOnly = false;
    stepParams = savedParams;
    kp3800Driver = savedKp3800;
    return blocks;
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
    finishUpdate();
    quitOnKey = 1;
    view.setEnabled (ViewControl::modelBox, false);
    view.setEnabled (ViewControl::browseButton, false);
    view.setText (ViewLabel::notice, "Your firmware has been updated. Unplug your module, then switch it back on "
                                     "while holding + and -. You can now quit this app. ");
}

} // namespace corvane
