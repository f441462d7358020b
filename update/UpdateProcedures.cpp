// The update procedures: each plans one pass of a route as a job chain; run, the
// chain is queued and started, and the completion events run the rest.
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

void UpdateController::planBlockChain (JobPlan& plan, const juce::File& image, int32_t bank, int32_t b) const
{
    if (! blockInsideImage (b))
        return;
    plan.jobs.push_back (makeJob::loadDriver (driverInfo.path));
    plan.jobs.push_back (makeJob::programFile (image, bank, b / 2, b / 2, blockWords));
    plan.jobs.push_back (makeJob::readToFile (paths.compareTempFile, bank, b / 2, blockWords));
    plan.jobs.push_back (makeJob::verify (image, b, paths.compareTempFile, bankBytes));
}

UpdateController::JobPlan UpdateController::planEraseRange (StepParams params)
{
    JobPlan plan { PlanKind::erase, 0, {} };
    if (locateSectorRange (params, driverInfo, imageSize) != 0)
        return { PlanKind::erase, event::sectorMapMismatch, {} };

    plan.jobs.push_back (makeJob::loadDriver (driverInfo.path));
    const auto end = locatedRangeEnd (driverInfo);
    for (int64_t b = 0; b < end; b += eraseStepBytes)
        plan.jobs.push_back (makeJob::eraseRegion (params.bank, (int32_t) (b / 2)));
    return plan;
}

UpdateController::JobPlan UpdateController::planWriteRange (StepParams params)
{
    JobPlan plan { PlanKind::write, 0, {} };
    if (locateSectorRange (params, driverInfo, imageSize) != 0)
        return { PlanKind::write, event::sectorMapMismatch, {} };

    const juce::File image (fileLabelText);
    const int32_t f = params.fileOffset;
    const int32_t bank = params.bank;
    const auto end = locatedRangeEnd (driverInfo);
    for (int64_t b = 0; b < end; b += bankBytes)
    {
        const auto fileWords = (int32_t) (f / 2 + b / 2);
        if (! blockInsideImage (2 * (int64_t) fileWords))
            break;
        plan.jobs.push_back (makeJob::loadDriver (driverInfo.path));
        plan.jobs.push_back (makeJob::writeFileRegion (image, bank, fileWords, (int32_t) (b / 2)));
        plan.jobs.push_back (makeJob::readToFile (paths.compareTempFile, bank, (int32_t) (b / 2), blockWords));
        plan.jobs.push_back (makeJob::verify (image, 2 * fileWords, paths.compareTempFile, bankBytes));
    }
    return plan;
}

UpdateController::JobPlan UpdateController::planSmallImage (StepParams params)
{
    JobPlan plan { PlanKind::program, 0, {} };
    if (locateSectorRange (params, driverInfo, imageSize) != 0)
        return { PlanKind::program, event::sectorMapMismatch, {} };

    const juce::File image (fileLabelText);
    const auto end = locatedRangeEnd (driverInfo);
    for (int64_t b = 0; b < end; b += bankBytes)
        planBlockChain (plan, image, params.bank, (int32_t) b);
    return plan;
}

UpdateController::JobPlan UpdateController::planQzt205 (StepParams params)
{
    return planChipRoute (params, paths.specialFile, paths.boot2File, true);
}

UpdateController::JobPlan UpdateController::planQzt242 (StepParams params, bool kp3800)
{
    return planChipRoute (params, kp3800 ? paths.special202x3800File : paths.special202File, paths.flashProgrammerFile,
                          false);
}

// The chip routes: a support program sequence, then every block, in the order that
// leaves the BD-marker blocks and the block at 0x40000 for last. They differ in the
// support program, in what first goes to base + 0x40000, and in whether the second
// marker place is zeroed too.
UpdateController::JobPlan UpdateController::planChipRoute (StepParams params, const juce::File& supportProgram,
                                                           const juce::File& programAt40000, bool zeroSecondMarker)
{
    JobPlan plan { PlanKind::program, 0, {} };
    if (locateSectorRange (params, driverInfo, imageSize) != 0)
        return { PlanKind::program, event::sectorMapMismatch, {} };
    if (supportProgram.getFullPathName().isEmpty() || ! supportProgram.existsAsFile())
        return { PlanKind::program, event::supportProgramMissing, {} };

    const int32_t bank = params.bank;
    auto& jobs = plan.jobs;
    jobs.push_back (makeJob::loadDriver (driverInfo.path));
    jobs.push_back (makeJob::programFile (programAt40000, bank, 0, 0x20000, 0x8000)); // 64 KiB at base + 0x40000
    jobs.push_back (makeJob::loadDriver (driverInfo.path));
    jobs.push_back (makeJob::zeroFill (bank, 0x7800)); // over the first BD marker place
    if (zeroSecondMarker)
    {
        jobs.push_back (makeJob::loadDriver (driverInfo.path));
        jobs.push_back (makeJob::zeroFill (bank, 0x1F800)); // over the second BD marker place
    }
    jobs.push_back (makeJob::loadDriver (supportProgram));
    jobs.push_back (makeJob::command05 (bank));

    const juce::File image (fileLabelText);
    const auto end = locatedRangeEnd (driverInfo);
    for (int64_t b = smallImageBlocksFrom; b < end; b += bankBytes)
        planBlockChain (plan, image, bank, (int32_t) b);
    planBlockChain (plan, image, bank, 0x20000);
    planBlockChain (plan, image, bank, 0);
    planBlockChain (plan, image, bank, 0x40000);
    return plan;
}

// Queues a planned chain and starts it; a plan that could not be made raises its event.
void UpdateController::runPlan (const JobPlan& plan)
{
    if (plan.failure != 0)
    {
        handleEvent (plan.failure);
        return;
    }

    queue.clearJobs();
    for (const auto& job : plan.jobs)
        queue.addJob (job);
    if (plan.kind == PlanKind::erase)
    {
        view.setVisible (ViewControl::progressBar, false);
        view.setProgressText ("Erasing...");
    }
    else if (plan.kind == PlanKind::write)
    {
        view.setProgressText ("Writing...");
    }
    progressDone = 0;
    progressValue = 0.0;
    view.setProgress (progressValue);
    queue.runNextJob();
}

void UpdateController::eraseRange() { runPlan (planEraseRange (stepParams)); }
void UpdateController::writeRange() { runPlan (planWriteRange (stepParams)); }
void UpdateController::programSmallImage() { runPlan (planSmallImage (stepParams)); }
void UpdateController::programQzt205() { runPlan (planQzt205 (stepParams)); }
void UpdateController::programQzt242() { runPlan (planQzt242 (stepParams, kp3800Driver)); }

void UpdateController::queueVersionRead()
{
    queue.clearJobs();
    queue.addLoadDriver (driverInfo.path);
    queue.addReadToFile (paths.versionTempFile, 0, 0xF800, 0x800); // flash bytes 0x1F000..0x1FFFF
    queue.runNextJob();
}

juce::String UpdateController::showDeviceVersion()
{
    const auto& file = paths.versionTempFile;
    if (file.getFullPathName().isEmpty() || ! file.existsAsFile())
    {
        view.setText (ViewLabel::devVersionLabel, "Dev Ver:");
        view.setText (ViewLabel::devVersionValue, "Read version error");
        return "Read version error";
    }

    const auto version = readVersionText (file, versionBlockOffset);
    view.setText (ViewLabel::devVersionLabel, version ? "Dev Ver:" : "");
    view.setText (ViewLabel::devVersionValue, version.value_or (juce::String()));
    return version.value_or (juce::String());
}

void UpdateController::finishUpdate()
{
    link().setIdle();
    state.firmwareFile.reset();
    view.setVisible (ViewControl::progressBar, false);
    queue.clearJobs();
    progressValue = 0.0;
    view.setProgress (progressValue);
    queue.startPortScan();
    view.setEnabled (ViewControl::updateButton, false);
}

} // namespace corvane
