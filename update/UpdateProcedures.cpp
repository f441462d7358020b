// The update procedures: each plans one route of an update as a job chain, starts
// it and returns; the completion events run the rest.
#include "update/FirmwareChecks.h"
#include "update/UpdateController.h"

namespace corvane
{
namespace
{
constexpr int32_t blockWords = bankBytes / 2;
constexpr int64_t smallImageBlocksFrom = 0x60000; // the chip routes' ascending blocks start here
constexpr int64_t versionBlockOffset = 0xFE0;     // in the version read's file (flash byte 0x1FFE0)
} // namespace

int UpdateController::locateRange()
{
    return locateSectorRange (stepParams, driverInfo, imageSize);
}

// A block whose first image byte lies at or beyond the image's end would program
// or write from past the file and fail its verify: such blocks are not queued.
bool UpdateController::blockInsideImage (int64_t imageOffset) const
{
    return imageOffset < (int64_t) imageSize;
}

void UpdateController::queueBlockChain (const juce::File& image, int32_t b)
{
    if (! blockInsideImage (b))
        return;
    const int32_t bank = stepParams.bank;
    queue.addLoadDriver (driverInfo.path);
    queue.addProgramFile (image, bank, b / 2, b / 2, blockWords);
    queue.addReadToFile (paths.compareTempFile, bank, b / 2, blockWords);
    queue.addVerify (image, b, paths.compareTempFile);
}

void UpdateController::resetProgressAndRun()
{
    if (planningOnly)
        return;
    progressDone = 0;
    progressValue = 0.0;
    view.setProgress (progressValue);
    queue.runNextJob();
}

void UpdateController::eraseRange()
{
    if (locateRange() != 0)
    {
        handleEvent (47);
        return;
    }

    queue.clearJobs();
    queue.addLoadDriver (driverInfo.path);
    const auto end = locatedRangeEnd (driverInfo);
    for (int64_t b = 0; b < end; b += eraseStepBytes)
        queue.addEraseRegion (stepParams.bank, (int32_t) (b / 2));

    view.setVisible (ViewControl::progressBar, false);
    view.setProgressText ("Erasing...");
    resetProgressAndRun();
}

void UpdateController::writeRange()
{
    if (locateRange() != 0)
    {
        handleEvent (47);
        return;
    }

    queue.clearJobs();
    const juce::File image (fileLabelText);
    const int32_t f = stepParams.fileOffset;
    const int32_t bank = stepParams.bank;
    const auto end = locatedRangeEnd (driverInfo);
    for (int64_t b = 0; b < end; b += bankBytes)
    {
        const auto fileWords = (int32_t) (f / 2 + b / 2);
        if (! blockInsideImage (2 * (int64_t) fileWords))
            break;
        queue.addLoadDriver (driverInfo.path);
        queue.addWriteFileRegion (image, bank, fileWords, (int32_t) (b / 2));
        queue.addReadToFile (paths.compareTempFile, bank, (int32_t) (b / 2), blockWords);
        queue.addVerify (image, 2 * fileWords, paths.compareTempFile);
    }

    if (! planningOnly)
        view.setProgressText ("Writing...");
    resetProgressAndRun();
}

void UpdateController::programSmallImage()
{
    if (locateRange() != 0)
    {
        handleEvent (47);
        return;
    }

    queue.clearJobs();
    const juce::File image (fileLabelText);
    const auto end = locatedRangeEnd (driverInfo);
    for (int64_t b = 0; b < end; b += bankBytes)
        queueBlockChain (image, (int32_t) b);

    resetProgressAndRun();
}

void UpdateController::programQzt205()
{
    programChipRoute (paths.specialFile, paths.boot2File, true);
}

void UpdateController::programQzt242()
{
    programChipRoute (kp3800Driver != 0 ? paths.special202x3800File : paths.special202File,
                      paths.flashProgrammerFile, false);
}

// The chip routes: a support program sequence, then every block, in the order that
// leaves the BD-marker blocks and the block at 0x40000 for last. They differ in the
// support program, in what first goes to base + 0x40000, and in whether the second
// marker place is zeroed too.
void UpdateController::programChipRoute (const juce::File& supportProgram, const juce::File& programAt40000,
                                         bool zeroSecondMarker)
{
    if (locateRange() != 0)
    {
        handleEvent (47);
        return;
    }
    if (supportProgram.getFullPathName().isEmpty() || ! supportProgram.existsAsFile())
    {
        handleEvent (51);
        return;
    }

    const int32_t bank = stepParams.bank;
    queue.clearJobs();
    queue.addLoadDriver (driverInfo.path);
    queue.addProgramFile (programAt40000, bank, 0, 0x20000, 0x8000); // 64 KiB at base + 0x40000
    queue.addLoadDriver (driverInfo.path);
    queue.addZeroFill (bank, 0x7800); // over the first BD marker place
    if (zeroSecondMarker)
    {
        queue.addLoadDriver (driverInfo.path);
        queue.addZeroFill (bank, 0x1F800); // over the second BD marker place
    }
    queue.addLoadDriver (supportProgram);
    queue.addCommand05 (bank);

    const juce::File image (fileLabelText);
    const auto end = locatedRangeEnd (driverInfo);
    for (int64_t b = smallImageBlocksFrom; b < end; b += bankBytes)
        queueBlockChain (image, (int32_t) b);
    queueBlockChain (image, 0x20000);
    queueBlockChain (image, 0);
    queueBlockChain (image, 0x40000);

    resetProgressAndRun();
}

void UpdateController::queueVersionRead()
{
    queue.clearJobs();
    queue.addLoadDriver (driverInfo.path);
    queue.addReadToFile (paths.versionTempFile, 0, 0xF800, 0x800); // flash bytes 0x1F000..0x1FFFF
    queue.runNextJob();
}

void UpdateController::showDeviceVersion()
{
    const auto& file = paths.versionTempFile;
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
    {
        view.setText (ViewLabel::devVersionLabel, "Dev Ver:");
        view.setText (ViewLabel::devVersionValue, "Read version error");
        return;
    }

    const auto version = readVersionText (file, versionBlockOffset);
    view.setText (ViewLabel::devVersionLabel, version ? "Dev Ver:" : "");
    view.setText (ViewLabel::devVersionValue, version.value_or (juce::String()));
}

void UpdateController::finishUpdate()
{
    link().setIdle();
    state.closeFirmwareFile();
    view.setVisible (ViewControl::progressBar, false);
    queue.clearJobs();
    progressValue = 0.0;
    view.setProgress (progressValue);
    queue.startPortScan();
    view.setEnabled (ViewControl::updateButton, false);
}

} // namespace corvane
