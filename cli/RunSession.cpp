#include "cli/RunSession.h"
#include "cli/WarningContext.h"

namespace corvane::cli
{
// The workflow, with a count of the events it handles (each is a sign of life); the
// progress line is drawn once each event has been handled.
class RunSession::Controller final : public UpdateController
{
public:
    Controller (const juce::File& workdir, MidiPortSystem& portSystem, Platform& platformToUse, ConsoleView& consoleView)
        : UpdateController (workdir, portSystem, platformToUse, consoleView), console (consoleView)
    {
    }

    void handleMessage (const juce::Message& message) override
    {
        ++events;
        UpdateController::handleMessage (message);
        console.updateProgress();
    }

    uint64_t events = 0;

private:
    ConsoleView& console;
};

namespace
{
bool changesFlash (int32_t jobType)
{
    return jobType == jobProgramFile || jobType == jobZeroFill || jobType == jobEraseRegion || jobType == jobWriteFileRegion;
}

juce::String quotedName (const char* name) { return "\"" + juce::String (name) + "\""; }
} // namespace

RunSession::RunSession (const juce::File& workdir, MidiPortSystem& systemPorts, ConsolePlatform& platformToUse,
                        ConsoleView& viewToUse, int model, const juce::File& imageFile)
    : ports (systemPorts), platform (platformToUse), view (viewToUse), modelIndex (model), image (imageFile),
      workflow (std::make_unique<Controller> (workdir, ports, platformToUse, viewToUse))
{
    view.warningContext = [this] (const juce::String& text)
    {
        const int code = eventCodeOfWarning (text);
        return code == 2 && searchAdvice.isNotEmpty() ? searchAdvice : warningContext (code, *workflow);
    };
}

RunSession::~RunSession()
{
    view.warningContext = nullptr;
    workflow.reset(); // stops the link's timer and closes its ports
}

UpdateController& RunSession::controller() { return *workflow; }

void RunSession::start() { workflow->start(); }

RunSession::Outcome RunSession::poll()
{
    view.updateProgress();
    if (outcome != Outcome::running)
        return outcome;
    if (view.warned())
        return outcome = Outcome::failed;
    if (view.succeeded())
        return outcome = Outcome::succeeded;
    if (view.relaunchRequested() || platform.relaunchAsked)
        return outcome = Outcome::relaunch;
    if (view.quitRequested())
    {
        view.printError ("corvane-update: the updater ended without a result");
        return outcome = Outcome::failed;
    }

    if (ports.received() != seenMessages || workflow->events != seenEvents)
    {
        seenMessages = ports.received();
        seenEvents = workflow->events;
        watch.noteActivity();
    }
    flashTouched = flashTouched || changesFlash (workflow->jobQueue().currentJob().type);

    // The version has been read and UPDATE is enabled: choose the file as BROWSE
    // would, then press UPDATE.
    if (! updatePressed && view.updateEnabled() && workflow->getConnectPhase() == 2)
    {
        workflow->selectModel (modelIndex);
        workflow->chooseFirmwareFile (image);
        if (view.warned())
            return outcome = Outcome::failed;
        if (! view.updateEnabled())
        {
            // The checks accepted the name but leave the file unusable.
            view.printError (view.noticeText());
            return outcome = Outcome::failed;
        }
        workflow->pressUpdate();
        // UPDATE stays enabled when no module answered at that moment: it is pressed
        // again once the module has connected anew.
        updatePressed = ! view.updateEnabled();
    }
    return outcome;
}

void RunSession::tick()
{
    if (poll() != Outcome::running)
        return;
    const auto verdict = watch.tick (workflowIdle());
    if (verdict != RunWatch::Verdict::running)
        stopFor (verdict);
}

// Nothing queued, nothing running, and the link's timer stopped: nothing can move
// the workflow any more.
bool RunSession::workflowIdle()
{
    auto& queue = workflow->jobQueue();
    return queue.currentJob().type == jobNone && queue.nextJobIndex() >= queue.jobCount()
        && ! workflow->link().timerActive();
}

void RunSession::stopFor (RunWatch::Verdict verdict)
{
    juce::String message ("corvane-update: ");
    const auto& driver = workflow->driver();
    if (verdict == RunWatch::Verdict::silent)
    {
        message << "the module has not answered for " << (RunWatch::quietTickLimit * RunWatch::tickMs / 1000)
                << " seconds while " << currentActivity (*workflow) << ", and the update cannot go on.\n"
                << (flashTouched ? "The module's flash may be only partly written. " : "")
                << "Check the USB connection, switch the module off and on, then run the update again.";
    }
    else if (updatePressed && ! flashTouched && workflow->updateState().updateStep == 1)
    {
        // Step 1 took no route: nothing was queued.
        message << "the update stopped before anything was written: the flash driver "
                << juce::File (driver.path).getFileName() << " (chip " << quotedName (driver.chipName) << ", flash "
                << quotedName (driver.flashType) << ") has no update route for an image of "
                << juce::String (workflow->getImageSize()) << " bytes.\n"
                << "The module was not changed. Check that Drivers/ holds the driver made for this module and "
                   "that the image is meant for it.";
    }
    else
    {
        message << "the update stopped without a result and has nothing left to do.\n"
                << (flashTouched ? "The module's flash may be only partly written. " : "")
                << "Run the update again; if it stops again, switch the module off and on first.";
    }
    view.printError (message);
    outcome = Outcome::failed;
}

} // namespace corvane::cli
