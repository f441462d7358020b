#pragma once
// One session of the updater on the command line: the workflow from its start to a
// result, choosing the image as BROWSE would and pressing UPDATE as soon as the
// window would let a user. A watch makes sure the session ends even where the
// workflow itself would wait for ever.
//
// The other modes take the same road up to the version read, where UPDATE becomes
// usable; there --info describes the module, and --save, --verify-only and --backup
// run a chain of read jobs of their own (FlashChain) before the session ends, or, for
// --backup, before UPDATE is pressed.
//
// The caller turns the message loop, calls poll() after each message and tick()
// every RunWatch::tickMs; tests do both by hand.
#include "cli/ConsolePlatform.h"
#include "cli/ConsoleView.h"
#include "cli/CountingPorts.h"
#include "cli/FlashChain.h"
#include "cli/JsonLog.h"
#include "cli/Options.h"
#include "cli/RunWatch.h"
#include "update/UpdateController.h"

namespace corvane::cli
{
class RunSession
{
public:
    enum class Outcome
    {
        running,
        succeeded, // the success text is shown
        failed,    // a warning, an unusable file, or the watch ended the session; said on standard error
        relaunch   // the module was told to switch to its updater: a new session must start
    };

    RunSession (const juce::File& workdir, MidiPortSystem& ports, ConsolePlatform& platform, ConsoleView& view,
                int modelIndex, const juce::File& image);
    ~RunSession();

    // A line that follows the warning of a search that found no module (what the
    // system lacks to see one).
    void setSearchAdvice (const juce::String& advice) { searchAdvice = advice; }
    // What the session does once the version is read (default: an update). Before start().
    void setTask (const Options& options);
    // Where the session's own events go besides the view's (connection, progress, results).
    void setLog (JsonLog* log) { jsonLog = log; }

    void start();
    Outcome poll();
    void tick();

    UpdateController& controller();

private:
    class Controller;
    bool workflowIdle();
    void stopFor (RunWatch::Verdict verdict);
    Outcome afterVersionRead();
    Outcome chooseImage();
    Outcome pressUpdate();
    Outcome startChain (std::unique_ptr<FlashChain> chain);
    Outcome chainOutcome();
    void sayChainUnfinished();
    void describeModule();
    // The chain's progress on the bar; the connection and the progress in the log.
    void showProgress();
    juce::String noRouteText (const char* consequence);

    CountingPorts ports;
    ConsolePlatform& platform;
    ConsoleView& view;
    const int modelIndex;
    const juce::File image;
    juce::String searchAdvice;
    std::unique_ptr<Controller> workflow;

    RunWatch watch;
    uint64_t seenMessages = 0;
    uint64_t seenEvents = 0;
    Options task; // mode, --backup, --save with its range
    JsonLog* jsonLog = nullptr;
    bool versionRead = false;
    bool connectionLogged = false;
    bool backupDone = false;
    std::unique_ptr<FlashChain> chain;
    bool updatePressed = false;
    bool flashTouched = false; // a job that erases or writes flash has run
    Outcome outcome = Outcome::running;
};

} // namespace corvane::cli
