#pragma once
// What the workflow tells its front end about how things went, in typed calls: the
// command line's exit status and log and the window's exit status come from these,
// never from a displayed text. Every call comes on the message thread, from inside
// the workflow's own handling; a front end records what it needs and acts on it once
// the call has returned. Each call has an empty default.
#include "link/DriverFile.h"
#include "link/MidiPorts.h"
#include "update/UpdateModes.h"
#include "update/UpdateView.h"

namespace corvane
{
enum class ProgressPhase
{
    erasing,
    writing,
    reading,  // a save or a backup
    verifying // a compare of the flash with the image, without writing
};

// Why the workflow stopped without a result of its own.
enum class StopReason
{
    noRoute, // no update route fits the flash driver and the image: nothing was queued
    silent,  // nothing heard from the module for the watch's time
    deadEnd, // nothing queued or running, and no result shown
    asked    // requestStop(): the update ended after the job in flight
};

struct StopReport
{
    StopReason reason = StopReason::deadEnd;
    juce::String text;         // what happened and what to do, in sentences (without the program's name)
    bool flashTouched = false; // a job that erases or writes the flash had run
    int resumablePercent = -1; // as WarningReport's
};

// A read, save, verify-only or backup operation that has ended.
enum class FlashOperation
{
    save,
    backup,
    verify
};

struct OperationReport
{
    FlashOperation operation = FlashOperation::save;
    enum class Result
    {
        complete, // saved and on the disk under its name, or every block agrees
        differs,  // verify: a block differs from the image
        failed    // said in failureText; a warning may have said more
    } result = Result::failed;
    juce::File file;                   // save and backup: the file written
    int64_t bytes = 0;                 // bytes saved or compared
    int blocks = 0;                    // blocks read
    int64_t differingFlashAddress = -1; // differs: the first byte that differs
    int64_t differingImageOffset = -1;
    juce::String failureText;
    bool checksums = false;            // the module's read blocks carried checksums
    // Save and backup without checksums: every block was read until two copies agreed.
    bool copiesCompared = false;
    int extraCopies = 0;               // copies read beyond two, where two did not agree
};

class UpdateOutcomes
{
public:
    virtual ~UpdateOutcomes() = default;

    // No module has answered yet: the search has run `seconds` of the `limitSeconds`
    // after which it gives up. Once per search attempt.
    virtual void searching (int /*seconds*/, int /*limitSeconds*/) {}
    // A module answered on `port`; `checksums`: its read blocks carry checksums.
    virtual void connected (const juce::String& /*port*/, bool /*checksums*/) {}
    // The module took this flash driver: what it says of the chip and its flash.
    virtual void moduleIdentified (const DriverInfo& /*driver*/) {}
    // The version block has been read; empty when the flash holds none. UPDATE and
    // the flash operations are usable from now on.
    virtual void versionRead (const juce::String& /*version*/) {}
    // Bytes done of the total of the operation under way.
    virtual void progress (ProgressPhase, int64_t /*done*/, int64_t /*total*/) {}
    // Before the warning is shown.
    virtual void warning (const WarningReport&) {}
    // The update is complete and the success text is shown.
    virtual void succeeded() {}
    virtual void stopped (const StopReport&) {}
    virtual void operationEnded (const OperationReport&) {}
    // A resumed update has compared its sample of the recorded blocks with the image.
    virtual void resumeChecked (const ResumeReport&) {}
    // A changed-only update has compared every erase unit: these are left as they were.
    virtual void unitsSkipped (const SkipReport&) {}
    // The working folder holds a record of an interrupted update that cannot be read or
    // does not hold together: it is ignored (and replaced by the next update's).
    virtual void resumeRecordIgnored (const juce::String& /*why*/) {}
    // UPDATE was pressed while other programs are connected to the module's ports (they
    // can send it clock or hold what it answers): nothing was started. After the user
    // chose to go on, UpdateController::allowOtherProgramsOnPorts lets the next press start.
    virtual void otherProgramsOnPorts (const PortUsers& /*users*/) {}
    // The kept pace in QzDoc/ cannot be used (`why` names the file and what is wrong): no
    // time is said from it. Once per update, as it starts.
    virtual void keptPaceIgnored (const juce::String& /*why*/) {}
};

} // namespace corvane
