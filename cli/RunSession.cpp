#include "cli/RunSession.h"
#include "cli/ReadPlans.h"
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
        // A read chain of the command line's own takes its jobs' completions; everything
        // else, warnings included, goes to the workflow as always.
        const auto* event = dynamic_cast<const CCustomMessage*> (&message);
        if (event == nullptr || chain == nullptr || ! chain->handleEvent (event->code))
            UpdateController::handleMessage (message);
        if (afterEvent)
            afterEvent();
        console.updateProgress();
    }

    uint64_t events = 0;
    FlashChain* chain = nullptr;
    // Runs once each event has been handled (several may come in one turn of the loop).
    std::function<void()> afterEvent;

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

juce::String hex (int64_t value) { return "0x" + juce::String::toHexString ((juce::int64) value).toUpperCase(); }

juce::String bytesText (int64_t count) { return juce::String (count) + " bytes (" + hex (count) + ")"; }
} // namespace

RunSession::RunSession (const juce::File& workdir, MidiPortSystem& systemPorts, ConsolePlatform& platformToUse,
                        ConsoleView& viewToUse, int model, const juce::File& imageFile)
    : ports (systemPorts), platform (platformToUse), view (viewToUse), modelIndex (model), image (imageFile),
      workflow (std::make_unique<Controller> (workdir, ports, platformToUse, viewToUse))
{
    task.mode = Options::Mode::update;
    workflow->afterEvent = [this] { showProgress(); };
    view.warningContext = [this] (const juce::String& text)
    {
        const int code = eventCodeOfWarning (text);
        return code == 2 && searchAdvice.isNotEmpty() ? searchAdvice : warningContext (code, *workflow);
    };
}

RunSession::~RunSession()
{
    view.warningContext = nullptr;
    workflow->chain = nullptr;
    chain.reset(); // an unfinished file goes with it
    workflow.reset(); // stops the link's timer and closes its ports
}

UpdateController& RunSession::controller() { return *workflow; }

void RunSession::start() { workflow->start(); }

void RunSession::setTask (const Options& options) { task = options; }

RunSession::Outcome RunSession::poll()
{
    view.updateProgress();
    if (outcome != Outcome::running)
        return outcome;
    if (view.warned())
    {
        if (chain != nullptr)
        {
            workflow->chain = nullptr;
            chain.reset(); // the unfinished file goes now
            sayChainUnfinished();
        }
        return outcome = Outcome::failed;
    }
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

    if (chain != nullptr)
        return outcome = chainOutcome();

    // The version has been read and UPDATE is enabled: what the window would let a
    // user do next.
    if (view.updateEnabled() && workflow->getConnectPhase() == 2)
    {
        if (! versionRead)
        {
            versionRead = true;
            return outcome = afterVersionRead();
        }
        if (! updatePressed && task.mode == Options::Mode::update)
            return outcome = pressUpdate();
    }
    return outcome;
}

RunSession::Outcome RunSession::afterVersionRead()
{
    describeModule();
    const auto& driver = workflow->driver();
    switch (task.mode)
    {
        case Options::Mode::info:
            return Outcome::succeeded;

        case Options::Mode::save:
        {
            std::vector<FlashChain::Block> blocks;
            juce::String error;
            if (! saveBlocks (driver, workflow->folders().compareTempFile, task.offset, task.length, blocks, error))
            {
                view.printError ("corvane-update: --save: " + error);
                return Outcome::failed;
            }
            return startChain (FlashChain::saving (*workflow, std::move (blocks), task.saveFile));
        }

        case Options::Mode::verifyOnly:
        case Options::Mode::update:
        {
            if (const auto chosen = chooseImage(); chosen != Outcome::running)
                return chosen;
            const bool verify = task.mode == Options::Mode::verifyOnly;
            if (! verify && task.backup == juce::File())
                return pressUpdate();

            const auto planned = workflow->planVerifiedBlocks();
            if (view.warned())
                return Outcome::failed;
            if (planned.empty())
            {
                view.printError (noRouteText (verify ? "Nothing was compared." : "Nothing was saved or written."));
                return Outcome::failed;
            }
            const auto size = workflow->getImageSize();
            return startChain (verify ? FlashChain::verifying (*workflow, verifyBlocks (planned, size), image)
                                      : FlashChain::saving (*workflow, backupBlocks (planned, size), task.backup));
        }

        case Options::Mode::makeDemo:
        case Options::Mode::listPorts:
        case Options::Mode::help:
            break;
    }
    return Outcome::failed;
}

// The file as BROWSE would choose it; running when the checks let UPDATE be pressed.
RunSession::Outcome RunSession::chooseImage()
{
    workflow->selectModel (modelIndex);
    workflow->chooseFirmwareFile (image);
    if (view.warned())
        return Outcome::failed;
    if (! view.updateEnabled())
    {
        // The checks accepted the name but leave the file unusable.
        view.printError (view.noticeText());
        return Outcome::failed;
    }
    return Outcome::running;
}

RunSession::Outcome RunSession::pressUpdate()
{
    workflow->pressUpdate();
    // UPDATE stays enabled when no module answered at that moment: it is pressed
    // again once the module has connected anew.
    updatePressed = ! view.updateEnabled();
    return Outcome::running;
}

RunSession::Outcome RunSession::startChain (std::unique_ptr<FlashChain> newChain)
{
    chain = std::move (newChain);
    workflow->chain = chain.get();
    view.setProgress (0.0);
    view.setProgressText (task.mode == Options::Mode::verifyOnly ? "Verifying..." : "Reading...");
    view.setVisible (ViewControl::progressBar, true);
    chain->start();
    return chainOutcome();
}

RunSession::Outcome RunSession::chainOutcome()
{
    const auto state = chain->state();
    if (state == FlashChain::State::running)
        return Outcome::running;
    view.setVisible (ViewControl::progressBar, false);
    workflow->chain = nullptr;
    const auto finished = std::move (chain);
    const auto bytes = finished->bytesTotal();

    switch (state)
    {
        case FlashChain::State::complete:
            if (task.mode == Options::Mode::verifyOnly)
            {
                view.printLine ("The flash agrees with the image: " + bytesText (bytes) + " compared in "
                                + juce::String (finished->blockCount()) + " blocks.");
                if (jsonLog != nullptr)
                    jsonLog->write ("verified", { { "agree", true }, { "bytes", bytes } });
                return Outcome::succeeded;
            }
            {
                const auto& file = task.mode == Options::Mode::save ? task.saveFile : task.backup;
                view.printLine ((task.mode == Options::Mode::save ? "Saved " : "Backup of ") + bytesText (bytes)
                                + (task.mode == Options::Mode::save ? " of the flash" : " the update will overwrite")
                                + " in " + file.getFullPathName());
                if (jsonLog != nullptr)
                    jsonLog->write ("saved", { { "file", file.getFullPathName() }, { "bytes", bytes },
                                               { "checksums", workflow->link().checksumMode() } });
                // Such a module gives the link nothing to check a block by: said, not hidden.
                if (! workflow->link().checksumMode())
                    view.printLine ("The module sends its read blocks without checksums: the file holds the bytes as "
                                    "they arrived, unchecked.");
            }
            if (task.mode == Options::Mode::save)
                return Outcome::succeeded;
            backupDone = true;
            return pressUpdate();

        case FlashChain::State::differs:
            view.printLine ("The flash differs from the image at flash offset " + hex (finished->differingFlashAddress())
                            + " (image offset " + hex (finished->differingImageOffset()) + ").");
            if (jsonLog != nullptr)
                jsonLog->write ("verified", { { "agree", false }, { "flash_offset", finished->differingFlashAddress() },
                                              { "image_offset", finished->differingImageOffset() } });
            return Outcome::failed;

        case FlashChain::State::failed:
            view.printError ("corvane-update: " + finished->failureText());
            sayChainUnfinished();
            return Outcome::failed;

        case FlashChain::State::running:
            break;
    }
    return Outcome::failed;
}

// A chain that ended without its result: what that leaves behind.
void RunSession::sayChainUnfinished()
{
    juce::String what;
    if (task.mode == Options::Mode::save)
        what = "nothing was saved; " + task.saveFile.getFullPathName()
             + (task.saveFile.exists() ? " is left as it was." : " was not made.");
    else if (task.mode == Options::Mode::update)
        what = "the backup is not complete: the update was not started and the module was not changed.";
    else
        what = "the compare did not finish: it says nothing about the flash.";
    view.printError ("corvane-update: " + what);
}

// What the module and its driver are, once the version is read: printed for --info,
// logged for every mode.
void RunSession::describeModule()
{
    auto& link = workflow->link();
    const auto& driver = workflow->driver();
    const auto mapBytes = sectorMapBytes (driver);
    const auto mode = juce::String ("updater, read blocks ") + (link.checksumMode() ? "with" : "without") + " checksums";
    if (jsonLog != nullptr)
        jsonLog->write ("module", { { "port", link.linkedInputName() }, { "mode", mode }, { "driver", driver.path },
                                    { "chip", juce::String (driver.chipName) }, { "flash_type", juce::String (driver.flashType) },
                                    { "sector_map", describeSectorMap (driver) }, { "flash_bytes", mapBytes },
                                    { "version", view.deviceVersion() } });
    if (task.mode != Options::Mode::info)
        return;
    view.printLine ("Port: " + link.linkedInputName());
    view.printLine ("Mode: " + mode);
    view.printLine ("Flash driver: " + driver.path);
    view.printLine ("Chip: " + juce::String (driver.chipName));
    view.printLine ("Flash type: " + juce::String (driver.flashType));
    view.printLine ("Sector map: " + describeSectorMap (driver) + ", " + bytesText (mapBytes));
    if (view.deviceVersion().isEmpty())
        view.printLine ("Dev Ver: none (the flash holds no version block)");
}

void RunSession::showProgress()
{
    if (chain != nullptr)
        view.setProgress (chain->bytesTotal() > 0 ? (double) chain->bytesDone() / (double) chain->bytesTotal() : 0.0);
    if (jsonLog == nullptr)
        return;
    auto& link = workflow->link();
    if (! connectionLogged && link.isAnswered())
    {
        connectionLogged = true;
        jsonLog->write ("connection", { { "port", link.linkedInputName() }, { "checksums", link.checksumMode() } });
    }
    if (chain != nullptr)
        jsonLog->progress (task.mode == Options::Mode::verifyOnly ? "Verifying" : "Reading", chain->bytesDone(),
                           chain->bytesTotal());
    else if (view.progressShown())
    {
        // The workflow counts whole blocks and sectors, which can pass the range's end.
        const int64_t total = workflow->driver().rangeLength;
        jsonLog->progress (view.progressPhase(), std::min<int64_t> (workflow->getProgressDone(), total), total);
    }
}

juce::String RunSession::noRouteText (const char* consequence)
{
    const auto& driver = workflow->driver();
    return "corvane-update: the flash driver " + juce::File (driver.path).getFileName() + " (chip "
         + quotedName (driver.chipName) + ", flash " + quotedName (driver.flashType) + ") has no update route for an image of "
         + juce::String (workflow->getImageSize()) + " bytes.\n" + consequence;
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
