// The update procedures: a planned pass queued and started, the version read and its
// display, and the return to idle after an update.
#include "update/FirmwareChecks.h"
#include "update/UpdateController.h"

namespace corvane
{
namespace
{
constexpr int64_t versionBlockOffset = 0xFE0; // in the version read's file (flash byte 0x1FFE0)
} // namespace

const char* const sleepHoldReason = "Writing new firmware into the drum module's flash";

// Queues a planned pass and starts it; its completion events run the rest.
void UpdateController::runPass (const PlannedPass& pass)
{
    queue.clearJobs();
    for (const auto& job : pass.jobs)
        queue.addJob (job);
    if (pass.kind == PlannedPass::Kind::erase)
    {
        view.setVisible (ViewControl::progressBar, false);
        view.setProgressText ("Erasing...");
    }
    else if (pass.kind == PlannedPass::Kind::write)
    {
        view.setProgressText ("Writing...");
    }
    showProgress (run.startPassProgress (pass.rangeBytes, pass.doneBytes));
    run.feedEstimate (run.runningPass(), run.done(), platform.nowMs());
    // A filtered run's progress starts at the share the flash already holds: said at once.
    if (pass.doneBytes > 0 || run.currentPlan().bytesAlreadyDone > 0)
        reportProgress (pass.kind == PlannedPass::Kind::erase ? ProgressPhase::erasing : ProgressPhase::writing);
    // Every pass erases or writes: from its first job on, the computer must stay awake.
    platform.holdSleep (sleepHoldReason);
    queue.runNextJob();
}

void UpdateController::queueVersionRead()
{
    queue.clearJobs();
    queue.addLoadDriver (drivers.info().path);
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
    image.close();
    view.setVisible (ViewControl::progressBar, false);
    queue.clearJobs();
    run.clearProgress();
    view.setProgress (run.value());
    queue.startPortScan();
    view.setEnabled (ViewControl::updateButton, false);
}

} // namespace corvane
