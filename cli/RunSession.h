#pragma once
// One session of the updater on the command line: the workflow from its start to a
// result, choosing the image as BROWSE would and pressing UPDATE as soon as the
// window would let a user. The workflow's watch makes sure the session ends even
// where the workflow itself would wait for ever.
//
// The other modes take the same road up to the version read, where UPDATE becomes
// usable; there --info describes the module, and --save, --verify-only and --backup
// run the workflow's flash operations before the session ends, or, for --backup,
// before UPDATE is pressed.
//
// The session learns how things went from the workflow's outcome calls only. The
// caller turns the message loop, calls poll() after each message and tick() every
// RunWatch::tickMs; tests do both by hand.
#include "cli/ConsolePlatform.h"
#include "cli/ConsoleView.h"
#include "cli/JsonLog.h"
#include "cli/Options.h"
#include "update/RunWatch.h"
#include "update/UpdateController.h"

#include <functional>
#include <optional>

namespace corvane::cli
{
class RunSession : private UpdateOutcomes
{
public:
    enum class Outcome
    {
        running,
        succeeded, // the success text is shown
        failed,    // a warning, an unusable file, or the watch ended the session; said on standard error
        relaunch,  // the module was told to switch to its updater: a new session must start
        stopped,   // a stop signal ended the session; said on standard error
        refused    // another program is on the module's ports: nothing was started; said on standard error
    };

    RunSession (const juce::File& workdir, MidiPortSystem& ports, ConsolePlatform& platform, ConsoleView& view,
                int modelIndex, const juce::File& image);
    ~RunSession() override;

    // What the session does once the version is read (default: an update). Before start().
    void setTask (const Options& options);
    // Where the session's own events go besides the view's (connection, progress, results).
    void setLog (JsonLog* log) { jsonLog = log; }

    void start();
    Outcome poll();
    void tick();

    // Stop signals came (`count` of them since the last call, the first `signal`).
    // Before anything is erased the session stops at once. During an update that has
    // erased or written, the first one lets the job in flight finish and the update
    // stops then; a further one stops at once.
    void stopSignal (int signal, int count);
    // The signal that stopped the session; 0 when none did.
    int stoppedBySignal() const { return outcome == Outcome::stopped ? signalNumber : 0; }

    UpdateController& controller();

    // The versions this session learnt, for the log's outcome: the flash's before the
    // run (none: not read, or no version block), the image's, and whether the flash was
    // changed and whether the update succeeded, every block verified.
    struct Versions
    {
        std::optional<juce::String> before, image;
        bool flashChanged = false, updated = false;
        PortIdentity module; // what the system says of the module's device, once connected
    };
    Versions versions() const;

    // Asked once a module has connected, with what the system says of its device: an
    // error ends the session (another run holds that module).
    void setModuleCheck (std::function<juce::String (const PortIdentity&)> check) { moduleCheck = std::move (check); }

private:
    // UpdateOutcomes: recorded, acted on in poll().
    void searching (int seconds, int limitSeconds) override;
    void connected (const juce::String& port, bool checksums) override;
    void versionRead (const juce::String& version) override;
    void progress (ProgressPhase phase, int64_t done, int64_t total) override;
    void warning (const WarningReport&) override;
    void stopped (const StopReport& report) override;
    void operationEnded (const OperationReport& report) override;
    void resumeChecked (const ResumeReport& report) override;
    void unitsSkipped (const SkipReport& report) override;
    void resumeRecordIgnored (const juce::String& why) override;
    void keptPaceIgnored (const juce::String& why) override;
    void otherProgramsOnPorts (const PortUsers& users) override;

    Outcome afterVersionRead();
    Outcome chooseImage();
    Outcome pressUpdate();
    void lookForResume();
    void sayExpectedTime();
    Outcome afterOperation (const OperationReport& report);
    void sayOperationUnfinished();
    void sayPartOfImage (int64_t covered, bool written);
    void describeModule();
    void sleepHoldAnswered (const HoldResult& result);
    void describeResumeRecord();

    ConsolePlatform& platform;
    ConsoleView& view;
    const int modelIndex;
    const juce::File image;
    std::unique_ptr<UpdateController> workflow;

    Options task; // mode, --backup, --save with its range
    JsonLog* jsonLog = nullptr;
    std::function<juce::String (const PortIdentity&)> moduleCheck;
    PortIdentity moduleIdentity;
    std::optional<juce::String> deviceVersion; // set once the version is read
    std::optional<juce::String> imageVersion;  // set once the image is accepted, when it holds one
    bool versionHandled = false;
    bool updatePressed = false;
    bool warned = false;
    int signalNumber = 0;     // the first stop signal
    bool stopAsked = false;   // the workflow was asked to stop after the job in flight
    std::optional<OperationReport> operationResult;
    bool resumeOffered = false; // --resume found a record of this image to continue
    bool portShared = false;    // UPDATE found another program on the module's ports
    Outcome outcome = Outcome::running;
};

} // namespace corvane::cli
