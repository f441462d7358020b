/*
 * Drives one run of the updater from the command line: it receives the workflow's callbacks, turns
 * them into console messages and log records, and decides when the run is over and how. Most
 * callbacks only note what happened in members. poll() reads these notes in a fixed order, moves
 * the task on one step at a time and settles the outcome, which later polls return unchanged. The
 * path is connection, version, image choice, an optional backup, then the update; a save, a verify
 * or an info run ends earlier. The task has to be set before the version is handled.
 */
#include "cli/RunSession.h"
#include "link/FlashGeometry.h"
#include "platform/HexText.h"
#include "platform/Platform.h"
#include "update/FirmwareChecks.h"
#include "update/ReadPlans.h"
#include "update/ResumeRecord.h"

#include <cmath>

namespace corvane::cli
{
namespace
{
// The decimal count with its hex form beside it, as the offsets in the other messages are given in
// hex: 262144 is followed by the hex of 0x40000.
juce::String bytesText (int64_t count) { return juce::String (count) + " bytes (" + hex (count) + ")"; }

const char* phaseName (ProgressPhase phase)
{
    // There is no default case, so a compiler that warns about unhandled enumerators can point at
    // a phase added later; the empty string after the switch serves a value outside the
    // enumeration.
    switch (phase)
    {
        case ProgressPhase::erasing: return "Erasing";
        case ProgressPhase::writing: return "Writing";
        case ProgressPhase::reading: return "Reading";
        case ProgressPhase::verifying: return "Verifying";
    }
    return "";
}
} // namespace

RunSession::RunSession (const juce::File& workdir, MidiPortSystem& ports, ConsolePlatform& platformToUse,
                        ConsoleView& viewToUse, int model, const juce::File& imageFile)
    : platform (platformToUse), view (viewToUse), modelIndex (model), image (imageFile),
      workflow (std::make_unique<UpdateController> (workdir, ports, platformToUse, viewToUse))
{
    // Until setTask replaces it, the task is an update.
    task.mode = Options::Mode::update;
    workflow->setOutcomes (this);
    // The command line always has something to do: a workflow idle without a result
    // is a dead end. The caller's loop ticks the watch.
    workflow->runWatch().useManual (true);
    workflow->runWatch().whileIdle (true);
    // Both hooks capture this object's address, so the platform has to outlive the session, and
    // the destructor takes them out again.
    platform.sleepHeld = [this] (const HoldResult& result) { sleepHoldAnswered (result); };
    platform.sleepReleased = [this]
    {
        if (jsonLog != nullptr)
            jsonLog->write ("sleep_released");
    };
}

RunSession::~RunSession()
{
    // The workflow holds this object as its outcomes receiver, so it goes first, while the members
    // its callbacks write to still exist. The sleep hooks are cleared after it, so a hold released
    // during the teardown can still be logged.
    workflow.reset(); // drops an unfinished file, stops the link's timer and closes its ports
    platform.sleepHeld = nullptr;
    platform.sleepReleased = nullptr;
}

// The update goes on whether or not the system holds sleep off: the log says which
// (standard error keeps to the update's own messages; --info says it beforehand).
void RunSession::sleepHoldAnswered (const HoldResult& result)
{
    // The log is optional: a null pointer means none was asked for, and it is tested before each
    // write.
    if (jsonLog == nullptr)
        return;
    if (result.held)
        jsonLog->write ("sleep_hold", { { "held", true }, { "how", result.how } });
    else
        jsonLog->write ("sleep_hold", { { "held", false }, { "why", result.whyNot } });
}

UpdateController& RunSession::controller() { return *workflow; }

RunSession::Versions RunSession::versions() const
{
    Versions v;
    // An empty version means it was read but the flash holds none. It is left out here, so
    // `before` is set only when there is text to show.
    if (deviceVersion && deviceVersion->isNotEmpty())
        v.before = deviceVersion;
    v.image = imageVersion;
    v.flashChanged = workflow->hasFlashBeenTouched();
    // Success alone is not enough: the mode must be an update too, so that a save or a verify is
    // not reported as one.
    v.updated = workflow->hasSucceeded() && task.mode == Options::Mode::update;
    v.module = moduleIdentity;
    return v;
}

void RunSession::start() { workflow->start(); }

// Copies the options. poll() and the steps it calls read this copy, so a later change to the
// caller's options has no effect on the run.
void RunSession::setTask (const Options& options) { task = options; }

//==== what the workflow tells
// A silent module is searched for 101 s: said every few seconds, so that the wait
// does not look like a hang.
void RunSession::searching (int seconds, int limitSeconds)
{
    // With a limit of 101 s this prints at 5, 10 and so on up to 100. The limit itself gets no
    // line, as the search is over by then.
    constexpr int every = 5;
    if (seconds > 0 && seconds % every == 0 && seconds < limitSeconds)
        view.printLine ("Still looking for the module: " + juce::String (seconds) + " s of at most "
                        + juce::String (limitSeconds) + " s");
}

namespace
{
// The identity as the log's fields: its key and all the system says, or null for both.
std::vector<JsonLog::Field> identityFields (const PortIdentity& identity)
{
    const auto known = [&] (const juce::String& text) { return identity.known() ? std::optional<juce::String> (text) : std::nullopt; };
    return { { "identity", known (identity.key) }, { "identity_text", known (identity.description) } };
}

juce::String identityLine (const PortIdentity& identity)
{
    return identity.known() ? identity.key + " (" + identity.description + ")"
                            : juce::String ("none (the system says nothing of the port beyond its name)");
}
} // namespace

void RunSession::connected (const juce::String& port, bool checksums)
{
    // Taken anew at each connection and kept, because the module check, versions() and
    // describeModule() use it later.
    moduleIdentity = workflow->link().linkedIdentity();
    if (jsonLog != nullptr)
    {
        std::vector<JsonLog::Field> fields { { "port", port }, { "checksums", checksums } };
        for (auto& f : identityFields (moduleIdentity))
            fields.push_back (f);
        jsonLog->write ("connection", fields);
    }
    // The check is optional and returns an error text, empty when the module may be used. It runs
    // after the log record, so a module that is turned down is still logged. The failed outcome
    // set here makes the next poll return before it handles the version, so nothing is started on
    // that module.
    if (moduleCheck)
        if (const auto error = moduleCheck (moduleIdentity); error.isNotEmpty())
        {
            view.printError ("corvane-update: " + error);
            outcome = Outcome::failed;
        }
}

// An empty text counts as read too: poll() waits for this value to be set, not for it to hold
// text.
void RunSession::versionRead (const juce::String& version) { deviceVersion = version; }

void RunSession::progress (ProgressPhase phase, int64_t done, int64_t total)
{
    // The workflow has taken this progress into its estimate before telling it.
    const auto left = workflow->remainingSeconds();
    // The view reads its figures from the workflow itself; only the log record below is built from
    // this callback's arguments.
    view.followRun (*workflow);
    if (jsonLog != nullptr)
        jsonLog->progress (phaseName (phase), done, total,
                           left ? std::optional<int64_t> (std::llround (*left)) : std::nullopt);
}

// Only a flag is set, since poll() ends the run on it. By then a report of the flash operation the
// warning ended may have arrived as well, and both are dealt with together.
void RunSession::warning (const WarningReport&) { warned = true; }

void RunSession::stopped (const StopReport& report)
{
    // A negative percentage means there is nothing to resume. Zero is a valid value and still gets
    // the hint.
    const auto hint = report.resumablePercent >= 0 ? "\n  " + resumeHint (report.resumablePercent) : juce::String();
    // Both conditions are needed: a stop that was asked for without a signal has no signal to name
    // and is reported below with its own text, as a failure.
    if (report.reason == StopReason::asked && signalNumber != 0)
    {
        view.printError (juce::String ("corvane-update: stopped by ") + stopSignalName (signalNumber)
                         + " after the block in flight: the module holds a half-written flash; a new update will repair it."
                         + hint);
        outcome = Outcome::stopped;
        return;
    }
    view.printError ("corvane-update: " + report.text + hint);
    outcome = Outcome::failed;
}

void RunSession::stopSignal (int signal, int count)
{
    // Once an outcome stands, a late signal must not replace it or print a second ending.
    if (outcome != Outcome::running || count <= 0)
        return;
    // The first signal is kept, so that every later message names the same one even if the second
    // signal is a different one.
    if (signalNumber == 0)
        signalNumber = signal;
    const auto name = juce::String (stopSignalName (signalNumber));
    // Before the flash has been touched there is no half-written block to finish, so the run can
    // then end at once.
    const bool writing = workflow->isUpdating() && workflow->hasFlashBeenTouched();
    // Only the first signal gets the gentle stop. If two have already been counted when this is
    // first called, count is 2 and the code goes straight to stopping at once.
    if (writing && ! stopAsked && count == 1)
    {
        // Cutting an erase or a write short helps nobody: the block in flight is finished.
        stopAsked = true;
        // The outcome stays running here. It is settled in stopped(), once the workflow reports
        // that it has ended, or by a second signal below.
        workflow->requestStop();
        view.printError ("corvane-update: " + name + ": stopping once the block in flight is written (a second Ctrl-C stops at once)");
        return;
    }
    // stopAsked is tested as well because a stop is only asked for after the flash was touched:
    // the message about a half-written flash still holds even if the workflow no longer counts as
    // updating.
    if (writing || stopAsked)
    {
        const auto percent = workflow->resumablePercent();
        view.printError ("corvane-update: stopped at once by " + name
                         + ": the module holds a half-written flash; a new update will repair it."
                         + (percent >= 0 ? "\n  " + resumeHint (percent) : juce::String()));
    }
    else
        view.printError ("corvane-update: stopped by " + name + " before anything was erased: the module was not changed.");
    // No further request goes to the workflow from here: the caller sees this outcome at the next
    // poll.
    outcome = Outcome::stopped;
}

// Kept for poll() to act on, because the step that follows may be the start of an update.
void RunSession::operationEnded (const OperationReport& report) { operationResult = report; }

void RunSession::resumeChecked (const ResumeReport& report)
{
    const bool continued = report.result == ResumeReport::Result::continued;
    const auto blocks = [] (int n) { return juce::String (n) + (n == 1 ? " block" : " blocks"); };
    // fromBlock counts from zero, so with 200 blocks in all a value of 200 means nothing is left,
    // while 199 still leaves the last one.
    const auto rest = report.fromBlock < report.totalBlocks
                        ? "writing the rest from block " + juce::String (report.fromBlock) + " (image offset "
                              + hex (report.fromImageOffset) + ") on"
                        : juce::String ("nothing is left to write after them");
    if (continued)
        view.printLine ("Resuming: the " + blocks (report.compared) + " the record calls verified were read back and agree "
                        "with the image; " + rest + ".");
    else
        view.printLine ("Resuming: of the " + blocks (report.compared) + " the record calls verified, "
                        + juce::String (report.equal) + " agree with the image and "
                        + juce::String (report.compared - report.equal)
                        + (report.compared - report.equal == 1 ? " differs" : " differ") + " (the first at image offset "
                        + hex (report.differingImageOffsets.empty() ? -1 : report.differingImageOffsets.front())
                        + "): their erase units are written again, " + rest + ".");
    // Differing blocks are rewritten in any case, so only the surplus needs explaining. With 40
    // compared, 38 equal and 8 rewritten, 2 differ and the line speaks of the other 6. When all
    // agree, any rewritten block is surplus.
    if (report.rewritten > report.compared - report.equal)
        view.printLine ("Of the blocks that agree, " + juce::String (report.rewritten - (report.compared - report.equal))
                        + " are written again all the same: the erase units they share with a differing block, or "
                          "what the update's opening writes over.");
    if (jsonLog == nullptr)
        return;
    jsonLog->write ("resume", { { "result", continued ? "continued" : "differs" },
                                { "compared", report.compared },
                                { "equal", report.equal },
                                { "rewritten", report.rewritten },
                                { "from_block", report.fromBlock },
                                { "from_image_offset", report.fromImageOffset },
                                { "total_blocks", report.totalBlocks },
                                { "percent", report.percent },
                                { "differing_image_offsets", report.differingImageOffsets } });
}

void RunSession::unitsSkipped (const SkipReport& report)
{
    // What was not skipped is written again, which can be more than the units that differ.
    const int rewritten = report.units - report.skippedUnits;
    juce::String line = "Changed only: " + juce::String (report.skippedUnits) + " of " + juce::String (report.units)
                      + " erase units agree with the image and are left as they are, " + bytesText (report.skippedBytes);
    // With 32 units, 28 skipped and 3 differing, 4 are written again, so the line adds that 3
    // differ and 1 is the one the opening writes over. When both counts are equal there is nothing
    // to explain.
    if (rewritten > report.differingUnits)
        line << "; of the " << rewritten << " written again, " << report.differingUnits
             << (report.differingUnits == 1 ? " differs" : " differ") << " and " << (rewritten - report.differingUnits)
             << (rewritten - report.differingUnits == 1 ? " is the one" : " are those") << " the update's opening writes over";
    if (report.blankBlocks > 0)
        line << "; " << report.blankBlocks << (report.blankBlocks == 1 ? " block" : " blocks")
             << " all 0xFF in the image only erased and read back";
    view.printLine (line + ".");
    if (jsonLog != nullptr)
        jsonLog->write ("skipped", { { "units", report.units }, { "skipped_units", report.skippedUnits },
                                     { "differing_units", report.differingUnits },
                                     { "skipped_bytes", report.skippedBytes }, { "blank_blocks", report.blankBlocks } });
}

void RunSession::resumeRecordIgnored (const juce::String& why)
{
    // `why` names the record and what is wrong with it.
    view.printWarning ("corvane-update: warning: " + why + "; it is ignored, and the next update replaces it");
    if (jsonLog != nullptr)
        jsonLog->write ("resume_record_ignored", { { "file", shownName (workflow->resumeRecordFile()) }, { "why", why } });
}

void RunSession::otherProgramsOnPorts (const PortUsers& users)
{
    // The list may be empty when the users are known to exist but not by name; the message then
    // goes without names.
    const auto who = users.programs.isEmpty() ? juce::String() : ": " + users.programs.joinIntoString (", ");
    view.printError ("corvane-update: another program is connected to the module's MIDI ports" + who
                     + ". It can disturb the update: close it (or its connection to the module) and start again. "
                       "Nothing was erased.");
    if (jsonLog != nullptr)
        jsonLog->write ("other_programs", { { "programs", users.programs.joinIntoString (", ") }, { "held", users.held } });
    // pressUpdate() reads this right after the workflow's own press returns and ends the run as
    // refused. It is not cleared again within the session.
    portShared = true;
}

void RunSession::keptPaceIgnored (const juce::String& why)
{
    view.printWarning ("corvane-update: warning: " + why + "; no time is said from it");
    if (jsonLog != nullptr)
        jsonLog->write ("kept_pace_ignored", { { "file", shownName (workflow->paceRecordFile()) }, { "why", why } });
}

//==== the session
RunSession::Outcome RunSession::poll()
{
    // Done before the outcome is looked at, so that the last change is still drawn when the run
    // has already ended.
    view.updateProgress();
    // An outcome is final: once it is set, by a callback or by an earlier poll, no step below runs
    // again.
    if (outcome != Outcome::running)
        return outcome;
    // Tested before success and before the operation's own result, so a warning fails the run
    // whatever else arrived with it.
    if (warned)
    {
        // A flash operation that a warning ended: what that leaves behind.
        if (operationResult)
            sayOperationUnfinished();
        return outcome = Outcome::failed;
    }
    if (workflow->hasSucceeded())
    {
        // Has to be said before the outcome is returned, since later polls no longer come this
        // far.
        sayPartOfImage (workflow->imageBytesCovered(), true);
        return outcome = Outcome::succeeded;
    }
    if (platform.relaunchAsked)
        return outcome = Outcome::relaunch;
    // Comes after the tests for a warning, a success and a relaunch: a quit that reaches this
    // point has none of them to explain it.
    if (view.quitRequested())
    {
        view.printError ("corvane-update: the updater ended without a result");
        return outcome = Outcome::failed;
    }

    if (operationResult)
    {
        // Copied and cleared before it is handled, so that one report is acted on once.
        // afterOperation() may fill the member again for sayOperationUnfinished(), which would
        // clash with a reference to it.
        const auto report = *operationResult;
        operationResult.reset();
        return outcome = afterOperation (report);
    }

    // The version has been read and UPDATE is enabled: what the window would let a
    // user do next.
    if (deviceVersion && workflow->currentState() == WorkflowState::ready)
    {
        // The flag is set before the call, so the task is begun once per session even if the
        // module connects again and its version is read anew.
        if (! versionHandled)
        {
            versionHandled = true;
            return outcome = afterVersionRead();
        }
        // Reached when an earlier press started nothing: updatePressed is then still false, and
        // each poll that finds the workflow ready tries again.
        if (! updatePressed && task.mode == Options::Mode::update)
            return outcome = pressUpdate();
    }
    return outcome;
}

// Begins the task once the module is known. Running means that a step was started or may be tried
// again; any other value ends the run.
RunSession::Outcome RunSession::afterVersionRead()
{
    describeModule();
    switch (task.mode)
    {
        case Options::Mode::info:
            return Outcome::succeeded;

        case Options::Mode::save:
        {
            // A failed result means the save never started, so no report would follow and the run
            // has to end here.
            const auto started = workflow->saveFlash (task.offset, task.length, task.saveFile);
            if (started.failed())
            {
                view.printError ("corvane-update: --save: " + started.getErrorMessage());
                return Outcome::failed;
            }
            return outcome; // a stop or the operation's end is taken on the next poll
        }

        case Options::Mode::verifyOnly:
        case Options::Mode::update:
        {
            // The image comes first, as the resume offer and the expected time below both concern
            // the chosen image.
            if (const auto chosen = chooseImage(); chosen != Outcome::running)
                return chosen;
            const bool verify = task.mode == Options::Mode::verifyOnly;
            if (! verify)
            {
                // Sets resumeOffered, which sayExpectedTime() reads, so these two calls must keep
                // their order.
                lookForResume();
                sayExpectedTime();
            }
            // A default-constructed file means no backup was asked for. With a backup, the update
            // is pressed from afterOperation() once the backup is complete.
            if (! verify && task.backup == juce::File())
                return pressUpdate();

            const auto started = verify ? workflow->verifyFlash() : workflow->backupFlash (task.backup);
            if (started.failed())
                return Outcome::failed; // the warning or the stop has said why
            // Returns the member rather than a plain running: poll() assigns this value back, and
            // an outcome that a callback set while the operation was starting would otherwise be
            // lost.
            return outcome;
        }

        // These modes have no work for a connected module, so reaching this point with one of them
        // counts as a failure.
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
    const auto choice = workflow->chooseFirmwareFile (image);
    switch (choice.verdict)
    {
        case FileChoice::Verdict::accepted:
            // Read only from an accepted file, so versions() names no image that was turned down.
            imageVersion = checkFirmwareImage (image).version;
            return Outcome::running;
        case FileChoice::Verdict::notUpdatable: view.printError (choice.notice); break; // the name fits, the file does not
        case FileChoice::Verdict::rejected: break;                                      // the warning has said why
        case FileChoice::Verdict::refused: view.printError ("corvane-update: the updater took no file now"); break;
    }
    return Outcome::failed;
}

// Once the image is accepted: what a record of an interrupted update of it means for
// this run, said in one line.
void RunSession::lookForResume()
{
    // Asked for even without --resume, so that the user learns that a record exists and what the
    // option would do with it.
    const auto offer = workflow->resumeOffer();
    const auto where = offer ? juce::String (offer->percent) + " % (" + juce::String (offer->verifiedBlocks) + " of "
                                   + juce::String (offer->totalBlocks) + " blocks verified"
                                   + (offer->recordedAt.isEmpty() ? juce::String() : ", the last at " + offer->recordedAt) + ")"
                             : juce::String();
    // Needs both the option and a usable record. If either is missing, pressUpdate() does not
    // choose the resume mode.
    resumeOffered = task.resume && offer.has_value();
    if (task.resume)
        view.printLine (offer ? "Continuing the interrupted update of this image, stopped at " + where
                                    + ": compares the " + juce::String (offer->percent)
                                    + " % already written with the image first, then writes the rest."
                              : juce::String ("No usable record of an interrupted update of this image: updating it whole."));
    else if (offer)
        view.printLine ("An interrupted update of this image stopped at " + where
                        + ": --resume would compare that part with the image and write the rest. Updating it whole.");
}

// Before a whole update: how long it takes at the pace this module kept in its last
// update here, when that pace is kept (a resumed or changed-only update does less, by
// an amount only its compare tells).
void RunSession::sayExpectedTime()
{
    if (resumeOffered || task.changedOnly)
        return;
    // No value means there is no pace to reckon with, and then nothing is said rather than a
    // guess.
    const auto seconds = workflow->expectedSeconds();
    if (! seconds)
        return;
    view.printLine ("At the pace this module kept in its last update here, this update takes about "
                    + durationPhrase (*seconds) + ".");
    if (jsonLog != nullptr)
        jsonLog->write ("expected_time", { { "seconds", (int64_t) std::llround (*seconds) } });
}

// Presses UPDATE in the mode the task calls for, with resume going before changed-only when both
// apply. It is called after the version, after a complete backup and from poll() for a retry, so
// it must bear being called more than once.
RunSession::Outcome RunSession::pressUpdate()
{
    // The mode goes back to whole after every update and file choice: set for each press.
    // In a state where it is refused, UPDATE starts nothing either.
    if (resumeOffered)
        workflow->setUpdateMode (UpdateMode::resume);
    else if (task.changedOnly)
        workflow->setUpdateMode (UpdateMode::changedOnly);
    // The workflow may call otherProgramsOnPorts() before this returns, which is why portShared is
    // tested straight after it.
    workflow->pressUpdate();
    if (portShared)
        return Outcome::refused; // said on standard error
    // Nothing starts when no module answered at that moment: UPDATE is pressed again
    // once the module has connected anew.
    updatePressed = workflow->isUpdating();
    return Outcome::running;
}

RunSession::Outcome RunSession::afterOperation (const OperationReport& report)
{
    // Turns the report of a save, a backup or a verify into the next step. Only a complete backup
    // leads on to the update; each of the other results ends the run.
    switch (report.result)
    {
        case OperationReport::Result::complete:
            if (report.operation == FlashOperation::verify)
            {
                view.printLine ("The flash agrees with the image: " + bytesText (report.bytes) + " compared in "
                                + juce::String (report.blocks) + " blocks.");
                if (jsonLog != nullptr)
                    jsonLog->write ("verified", { { "agree", true }, { "bytes", report.bytes } });
                // Extra copies are mentioned only when there were some; a verify without repeated
                // reads needs no such line.
                if (report.copiesCompared && report.extraCopies > 0)
                    view.printLine ("The module sends its read blocks without checksums: a block that differed was read "
                                    "again until it agreed (" + juce::String (report.extraCopies) + " more copies read).");
                // An agreeing verify may have covered less than the image, so the part left out is
                // named before success is returned.
                sayPartOfImage (report.bytes, false);
                return Outcome::succeeded;
            }
            {
                const bool save = report.operation == FlashOperation::save;
                view.printLine ((save ? "Saved " : "Backup of ") + bytesText (report.bytes)
                                + (save ? " of the flash" : " the update will overwrite") + " in "
                                + shownName (report.file));
                if (jsonLog != nullptr)
                    jsonLog->write ("saved", { { "file", shownName (report.file) }, { "bytes", report.bytes },
                                               { "checksums", report.checksums }, { "copies_compared", report.copiesCompared },
                                               { "extra_copies", report.extraCopies } });
                // Such a module gives the link nothing to check a block by: how the bytes were confirmed.
                if (! report.checksums)
                    view.printLine ("The module sends its read blocks without checksums: every block was read twice "
                                    "and kept once two copies agreed ("
                                    + juce::String (report.extraCopies) + " more copies read where two differed).");
                // A save is finished here. A backup leaves the switch case by pressing UPDATE
                // below, so the flash is not written until its copy is complete.
                if (save)
                    return Outcome::succeeded;
            }
            return pressUpdate();

        // The compare itself worked, but the flash does not match, and that has to show as a
        // failure to whoever called the program.
        case OperationReport::Result::differs:
            view.printLine ("The flash differs from the image at flash offset " + hex (report.differingFlashAddress)
                            + " (image offset " + hex (report.differingImageOffset) + ")."
                            + (report.copiesCompared ? " Two reads of the block agree on it." : ""));
            if (jsonLog != nullptr)
                jsonLog->write ("verified", { { "agree", false }, { "flash_offset", report.differingFlashAddress },
                                              { "image_offset", report.differingImageOffset } });
            return Outcome::failed;

        case OperationReport::Result::failed:
            if (report.failureText.isNotEmpty())
                view.printError ("corvane-update: " + report.failureText);
            // poll() has emptied the member before calling, and sayOperationUnfinished() reads its
            // report from there, so it is put back first.
            operationResult = report;
            sayOperationUnfinished();
            return Outcome::failed;
    }
    return Outcome::failed;
}

// The route of some image sizes writes only a part of the image (the small-image
// route stops at 0x40000): what was left out is said, as the success text and an
// agreeing verify would otherwise claim the whole image.
void RunSession::sayPartOfImage (int64_t covered, bool written)
{
    const int64_t size = workflow->getImageSize();
    // For an image of 0x60000 bytes of which 0x40000 were covered, the line says 262144 of 393216
    // and that the bytes from 0x40000 on were left out. Nothing is said when the whole image was
    // covered or when no coverage is known.
    if (covered <= 0 || covered >= size)
        return;
    view.printLine (juce::String (written ? "Written and compared: " : "Compared: ") + bytesText (covered) + " of the image's "
                    + bytesText (size) + "; its bytes from " + hex (covered) + " on were "
                    + (written ? "not written to the module." : "not compared (an update does not write them)."));
    if (jsonLog != nullptr)
        jsonLog->write ("partial_image", { { "bytes", covered }, { "image_bytes", size }, { "written", written } });
}

// A flash operation that ended without its result: what that leaves behind.
void RunSession::sayOperationUnfinished()
{
    // The member must hold a report, as it is read without a test; both callers see to that. It is
    // cleared at once so that the same ending is not told twice.
    const auto report = *operationResult;
    operationResult.reset();
    juce::String what;
    if (report.operation == FlashOperation::save)
        what = "nothing was saved; " + shownName (task.saveFile)
             + (task.saveFile.exists() ? " is left as it was." : " was not made.");
    else if (report.operation == FlashOperation::backup)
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
    const auto mapBytes = flash::mapEnd (driver.sectorMap);
    const auto version = deviceVersion.value_or (juce::String());
    const auto mode = juce::String ("updater, read blocks ") + (link.checksumMode() ? "with" : "without") + " checksums";
    if (jsonLog != nullptr)
    {
        std::vector<JsonLog::Field> fields { { "port", link.linkedInputName() } };
        for (auto& f : identityFields (moduleIdentity))
            fields.push_back (f);
        fields.insert (fields.end(), { { "mode", mode }, { "driver", driver.path },
                                       { "chip", juce::String (driver.chipName) }, { "flash_type", juce::String (driver.flashType) },
                                       { "sector_map", describeSectorMap (driver) }, { "flash_bytes", mapBytes },
                                       { "version", version } });
        jsonLog->write ("module", fields);
    }
    // The log record above is written for every mode, while the lines below, the sleep check and
    // the resume record belong to --info.
    if (task.mode != Options::Mode::info)
        return;
    view.printLine ("Port: " + link.linkedInputName());
    view.printLine ("Identity: " + identityLine (moduleIdentity));
    view.printLine ("Mode: " + mode);
    view.printLine ("Flash driver: " + driver.path);
    view.printLine ("Chip: " + juce::String (driver.chipName));
    view.printLine ("Flash type: " + juce::String (driver.flashType));
    view.printLine ("Sector map: " + describeSectorMap (driver) + ", " + bytesText (mapBytes));
    // Only a missing version gets a line here; a version that was read is not printed by this
    // method.
    if (version.isEmpty())
        view.printLine ("Dev Ver: none (the flash holds no version block)");
    const auto hold = platform.trySleepHold();
    view.printLine (hold.held ? "Sleep during an update: held off (" + hold.how + ")"
                              : "Sleep during an update: cannot be held off: " + hold.whyNot);
    // The second field's name follows the result: "how" when sleep can be held off, "why" when it
    // cannot.
    if (jsonLog != nullptr)
        jsonLog->write ("sleep_check", { { "held", hold.held }, { hold.held ? "how" : "why", hold.held ? hold.how : hold.whyNot } });
    describeResumeRecord();
}

// --info: what the working folder keeps of an interrupted update, which --resume with
// the same image would continue.
void RunSession::describeResumeRecord()
{
    const auto file = workflow->resumeRecordFile();
    // Read straight from the file, because --info chooses no image for the workflow to match a
    // record against.
    const auto reading = readResumeRecord (file);
    if (reading.status == RecordReading::Status::none)
        return;
    if (reading.status == RecordReading::Status::unreadable)
    {
        view.printLine ("A record of an interrupted update is kept in " + shownName (file) + ", but it cannot be used: "
                        + reading.why);
        if (jsonLog != nullptr)
            jsonLog->write ("resume_record", { { "file", shownName (file) }, { "usable", false }, { "why", reading.why } });
        return;
    }
    const auto& r = reading.record;
    const int total = r.identity.totalBlocks;
    // Whole percent, rounded down: 150 of 400 blocks give 37. A record with a total of zero gives
    // 0 instead of a division by zero.
    const int percent = total > 0 ? r.verifiedBlocks * 100 / total : 0;
    view.printLine ("Interrupted update: " + juce::String (r.verifiedBlocks) + " of " + juce::String (total)
                    + " blocks of a " + r.identity.model + " image of " + juce::String (r.identity.imageBytes) + " bytes verified ("
                    + juce::String (percent) + " %)" + (r.time.isEmpty() ? juce::String() : ", the last at " + r.time)
                    + "; --resume with that image continues it (record: " + shownName (file) + ")");
    if (jsonLog != nullptr)
        jsonLog->write ("resume_record", { { "file", shownName (file) }, { "usable", true }, { "model", r.identity.model },
                                           { "image_bytes", r.identity.imageBytes }, { "image_sha256", r.identity.imageSha256 },
                                           { "verified_blocks", r.verifiedBlocks }, { "total_blocks", total },
                                           { "percent", percent }, { "time", r.time } });
}

// One turn of the caller's loop. It returns nothing: the outcome stays in the member, and the
// caller gets it from poll().
void RunSession::tick()
{
    // Between two progress steps (tens of seconds on a slow module) the time left counts down.
    if (workflow->isUpdating())
        view.followRun (*workflow);
    // A run that has ended gets no further watch tick, which could otherwise set the workflow
    // going again.
    if (poll() != Outcome::running)
        return;
    workflow->watchTick();
    // Polls again so that whatever the tick brought about is handled in this turn and not only in
    // the next.
    poll();
}

} // namespace corvane::cli
