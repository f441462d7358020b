#include "cli/UpdateRun.h"
#include "cli/ConsoleView.h"
#include "cli/JsonLog.h"
#include "cli/MessageLoop.h"
#include "cli/RunSession.h"
#include "platform/Sha256.h"
#include "link/ModulePorts.h"
#include "link/SystemMidiPorts.h"
#include "platform/Platform.h"
#include "sim/TracedMidiPorts.h"
#include "sim/VirtualSession.h"
#include "update/UpdateController.h"

#include <corvane/Version.h>

#include <cmath>
#include <cstdlib>
#include <unistd.h>

namespace corvane::cli
{
namespace
{
constexpr const char* relaunchCountVariable = "CORVANE_UPDATE_RELAUNCHES";
// When the run began (ms since the epoch): a relaunched process goes on with its duration.
constexpr const char* runStartVariable = "CORVANE_UPDATE_STARTED_MS";
// The module --port chose, as ChosenModulePorts says it, for the fresh process of a relaunch.
constexpr const char* moduleVariable = "CORVANE_UPDATE_MODULE";
constexpr int relaunchPauseMs = 2000;

// Turns the message loop now and then, so that the session's watch gets its ticks
// even when no event comes.
class Heartbeat final : private juce::Timer
{
public:
    explicit Heartbeat (std::function<void()> onTick) : tick (std::move (onTick)) { startTimer (RunWatch::tickMs); }
    ~Heartbeat() override { stopTimer(); }

private:
    void timerCallback() override { tick(); }
    std::function<void()> tick;
};

juce::String modeName (Options::Mode mode)
{
    switch (mode)
    {
        case Options::Mode::info: return "info";
        case Options::Mode::save: return "save";
        case Options::Mode::verifyOnly: return "verify-only";
        case Options::Mode::update: return "update";
        case Options::Mode::makeDemo:
        case Options::Mode::listPorts:
        case Options::Mode::help: break;
    }
    return "other";
}
// What the log's start event records: the program, the moment, the run asked for and,
// for a run with an image, which file it is, by its size and SHA-256.
std::vector<JsonLog::Field> startFields (const Options& o)
{
    std::vector<JsonLog::Field> fields { { "mode", modeName (o.mode) },
                                         { "workdir", shownName (o.workdir) },
                                         { "virtual_module", o.preset },
                                         { "program_version", releaseVersion },
                                         { "time", utcTimeText (juce::Time::currentTimeMillis()) },
                                         { "model", o.model } };
    if (o.image != juce::File())
    {
        fields.push_back ({ "image", shownName (o.image) });
        fields.push_back ({ "image_bytes", (int64_t) o.image.getSize() });
        fields.push_back ({ "image_sha256", sha256OfFile (o.image).value_or (juce::String()) });
    }
    return fields;
}
} // namespace

namespace
{
constexpr int outputIncompleteStatus = 3;

// Wakes the message loop when a stop signal comes; the loop then hands it to the session.
class StopSignalWake
{
public:
    StopSignalWake()
    {
        catchStopSignals();
       #if JUCE_LINUX
        if ((fd = stopSignalWakeDescriptor()) >= 0)
            juce::LinuxEventLoop::registerFdCallback (fd, [] (int) { drainStopSignalWake(); });
       #endif
    }
    ~StopSignalWake()
    {
       #if JUCE_LINUX
        if (fd >= 0)
            juce::LinuxEventLoop::unregisterFdCallback (fd);
       #endif
    }

private:
    int fd = -1;
};

// An output that did not reach its file whole: said, and the run's status says it too
// when the run itself went well.
void sayIncomplete (ConsoleView& view, const juce::String& what, const juce::File& file, const juce::String& why,
                    int& exitStatus)
{
    view.printError ("corvane-update: " + what + " " + shownName (file) + " is incomplete: " + why);
    if (exitStatus == 0)
        exitStatus = outputIncompleteStatus;
}

// The ports a run talks through: the virtual module's bus, or the operating system's
// ports, traced when --trace asks for it.
class RunPorts
{
public:
    RunPorts() { reportPortProblems (systemPorts, "corvane-update"); }

    // 0, or the run's status, said on standard error and in the log, when the virtual
    // module or the trace cannot be set up (2) or --port names no module it may take (1).
    int open (const Options& o, JsonLog& log)
    {
        juce::String error;
        if (o.isVirtual() && ! openVirtualModule (virt, o, error))
        {
            log.write ("error", { { "text", error } });
            std::fprintf (stderr, "corvane-update: %s\n", error.toRawUTF8());
            return 2;
        }
        traced = ! o.isVirtual() && o.trace != juce::File();
        if (traced && ! tracedPorts.setTrace (o.trace))
        {
            std::fprintf (stderr, "corvane-update: cannot write the trace to %s\n", shownName (o.trace).toRawUTF8());
            return 2;
        }
        chosen = std::make_unique<ChosenModulePorts> (baseSystem());
        if (o.port.isEmpty())
            return 0;
        // The fresh process of a relaunch goes on with the module the first one chose.
        const auto kept = juce::SystemStats::getEnvironmentVariable (moduleVariable, {});
        const bool relaunched = juce::SystemStats::getEnvironmentVariable (relaunchCountVariable, "0").getIntValue() > 0;
        error = relaunched && kept.isNotEmpty() ? chosen->restore (kept) : chosen->choose (o.port);
        if (error.isEmpty())
            return 0;
        log.write ("error", { { "text", error } });
        std::fprintf (stderr, "corvane-update: %s\n", error.toRawUTF8());
        return 1;
    }

    // The ports the link sees: with --port that module's pair alone, else every module
    // but those another run holds.
    MidiPortSystem& system() { return *chosen; }
    ChosenModulePorts& modules() { return *chosen; }

    // Before the module restarts in its updater (and before a fresh process takes over):
    // what the run needs to find it again.
    void moduleSwitched()
    {
        chosen->moduleSwitched();
        setEnvironmentVariable (moduleVariable, chosen->stateText());
    }
    bool isVirtual() const { return virt.bus != nullptr; }

    // Between two sessions of the virtual module: lets it finish its restart, as the new
    // process of a real relaunch would only start after a while.
    void waitForRestart() { virt.bus->waitUntilIdle (2000); }

    // After the last session: the virtual module's flash written out and every trace
    // checked; what did not reach its file is said and raises the status.
    void finish (const Options& o, ConsoleView& view, int& exitStatus)
    {
        std::string why;
        if (isVirtual())
        {
            juce::String error;
            if (! finishVirtualModule (virt, o, error))
            {
                view.printError ("corvane-update: " + error);
                if (exitStatus == 0)
                    exitStatus = outputIncompleteStatus;
            }
            if (o.trace != juce::File() && ! virt.bus->traceWritten (why))
                sayIncomplete (view, "the trace", o.trace, why, exitStatus);
            // What the wire and the flash alone took at this pace: the rest of the run's
            // time is the host's own.
            if (o.pace.realistic && view.log != nullptr)
                view.log->write ("module_time", { { "modelled_ms", (int64_t) std::llround (virt.module->modelledMs()) } });
            virt.close();
        }
        else if (traced && ! tracedPorts.traceWritten (why))
            sayIncomplete (view, "the trace", o.trace, why, exitStatus);
    }

private:
    MidiPortSystem& baseSystem()
    {
        if (virt.bus != nullptr)
            return *virt.bus;
        return traced ? static_cast<MidiPortSystem&> (tracedPorts) : systemPorts;
    }

    VirtualSession virt;
    SystemMidiPorts systemPorts;
    TracedMidiPorts tracedPorts { systemPorts };
    bool traced = false;
    std::unique_ptr<ChosenModulePorts> chosen;
};

// One session of the workflow, from its start to an outcome. `session` is the caller's,
// so that its heartbeat reaches the session while it runs.
// What the log's outcome says of the module's versions, gathered over the run's sessions.
struct RunVersions
{
    std::optional<juce::String> before, image;
    bool flashChanged = false, updated = false;

    void take (const RunSession::Versions& v)
    {
        if (v.before)
            before = v.before;
        if (v.image)
            image = v.image;
        flashChanged = flashChanged || v.flashChanged;
        updated = v.updated;
        if (v.module.known())
            module = v.module;
    }
    PortIdentity module;
    // After an update whose every block was verified the flash holds the image; a run
    // that changed nothing leaves the version it read; otherwise the run cannot tell.
    std::optional<juce::String> after() const
    {
        if (updated)
            return image;
        return flashChanged ? std::nullopt : before;
    }
};

RunSession::Outcome runSession (const Options& o, RunPorts& ports, ConsolePlatform& platform, ConsoleView& view,
                                std::unique_ptr<RunSession>& session, int& stopSignal, RunVersions& versions)
{
    view.resetForNewSession();
    platform.relaunchAsked = false;
    session = std::make_unique<RunSession> (o.workdir, ports.system(), platform, view, modelIndexOf (o.model), o.image);
    session->controller().setFoldersLookedIn (o.foldersLookedIn);
    session->setTask (o);
    session->setLog (view.log);
    // Without --port the module the link settled on is held from now on.
    session->setModuleCheck ([&ports] (const PortIdentity& identity) -> juce::String
    {
        if (ports.modules().lockLinked (identity.key))
            return {};
        return "another run of the updater is working with this module (" + identity.key
             + "): it was left alone; give each run its own module with --port";
    });
    session->start();

    auto outcome = session->poll();
    while (outcome == RunSession::Outcome::running)
    {
        dispatchNextMessage();
        if (const auto stops = takeStopSignals(); stops.count > 0)
            session->stopSignal (stops.signal, stops.count);
        outcome = session->poll();
        if (const auto problem = ports.modules().followProblem(); problem.isNotEmpty() && outcome == RunSession::Outcome::running)
        {
            view.printError ("corvane-update: " + problem);
            if (view.log != nullptr)
                view.log->write ("error", { { "text", problem } });
            outcome = RunSession::Outcome::failed;
        }
    }
    stopSignal = session->stoppedBySignal();
    versions.take (session->versions());
    session.reset(); // stops the link's timer and closes its ports
    view.endProgressLine();
    return outcome;
}

constexpr int maximumSessions = 4; // a module that keeps asking for restarts is stuck

// What comes after a session that ended with the module switching to its updater.
struct Restart
{
    bool nextSession = false;  // the virtual module: the next session starts in this process
    bool handOver = false;     // real ports: a fresh process takes over, once this one closed its files
    int status = 1;            // neither: the run cannot go on
};

// With real ports the program starts afresh in place of this one, so that it sees the
// module's new ports; that happens in runWithModule, once every file the fresh process
// opens again is closed.
Restart restart (int sessionNumber, RunPorts& ports, ConsolePlatform& platform, ConsoleView& view)
{
    ports.moduleSwitched();
    if (! ports.isVirtual())
    {
        // The module re-enumerates under its updater's name: start afresh as a new
        // program, in place of this one, so that a waiting script sees the final status.
        // The count travels in the environment, so a module that never comes back
        // cannot make the program restart itself forever.
        const int done = juce::SystemStats::getEnvironmentVariable (relaunchCountVariable, "0").getIntValue();
        if (done >= maximumSessions - 1)
        {
            view.printError ("corvane-update: the module did not come back in its updater");
            return {};
        }
        setEnvironmentVariable (relaunchCountVariable, juce::String (done + 1));
        view.printLine ("Restarting for the module's updater ports");
        std::fflush (stdout);
        // A module takes a moment to restart into its updater and show its new ports.
        platform.sleepMs (relaunchPauseMs);
        return { false, true, 0 };
    }
    if (sessionNumber >= maximumSessions)
    {
        view.printError ("corvane-update: the module did not come back in its updater");
        return {};
    }
    view.printLine ("Restarting the updater for the module's updater ports");
    ports.waitForRestart();
    return { true, false, 0 };
}

// Every session of the run, one after the other while the module asks for restarts.
// `stopSignal`: the signal that stopped the run, 0 when none did. `handOver`: set when a
// fresh process must take the run over; the trace is closed with the ports on return,
// the work folder's lock went with the last session.
int runSessions (const Options& o, JsonLog& log, int& stopSignal, bool& handOver, RunVersions& versions)
{
    if (log.isOpen()) // the image's digest takes a while for a big image: only for a log
        log.write ("start", startFields (o));
    RunPorts ports;
    if (const auto status = ports.open (o, log); status != 0)
        return status;

    ConsoleView view (stdout, isatty (fileno (stdout)) != 0, stderr);
    view.log = log.isOpen() ? &log : nullptr;
    ConsolePlatform platform (ports.isVirtual());
    std::unique_ptr<RunSession> session;
    Heartbeat heartbeat ([&session] { if (session != nullptr) session->tick(); });

    int exitStatus = 1;
    for (int sessionNumber = 1;; ++sessionNumber)
    {
        const auto outcome = runSession (o, ports, platform, view, session, stopSignal, versions);
        if (outcome == RunSession::Outcome::succeeded)
            exitStatus = 0;
        if (outcome == RunSession::Outcome::stopped)
            exitStatus = 128 + stopSignal;
        if (outcome == RunSession::Outcome::refused)
            exitStatus = 2; // as for a usage error: nothing was erased
        if (outcome != RunSession::Outcome::relaunch)
            break;
        const auto next = restart (sessionNumber, ports, platform, view);
        if (next.handOver)
        {
            handOver = true;
            return 0;
        }
        if (! next.nextSession)
            return next.status;
    }
    ports.finish (o, view, exitStatus);
    return exitStatus;
}

} // namespace

int runWithModule (const Options& o)
{
    JsonLog log;
    const bool relaunched = juce::SystemStats::getEnvironmentVariable (relaunchCountVariable, "0").getIntValue() > 0;
    const auto now = juce::Time::currentTimeMillis();
    const auto keptStart = juce::SystemStats::getEnvironmentVariable (runStartVariable, {}).getLargeIntValue();
    const int64_t startedMs = relaunched && keptStart > 0 && keptStart <= now ? keptStart : now;
    setEnvironmentVariable (runStartVariable, juce::String (startedMs));
    if (o.logJson != juce::File() && ! log.open (o.logJson))
    {
        std::fprintf (stderr, "corvane-update: cannot write the log to %s\n", shownName (o.logJson).toRawUTF8());
        return 2;
    }
    const StopSignalWake stopSignals;
    int stopSignal = 0;
    bool handOver = false;
    RunVersions versions;
    int status = runSessions (o, log, stopSignal, handOver, versions);
    if (handOver)
    {
        // The fresh process opens the trace, the log and the work folder's lock again.
        // Windows lets no second program open a file that one holds, and an exec on Linux
        // would keep this process's descriptors: each is closed before the fresh process
        // starts (the trace and the lock already went with the ports and the session).
        // The log goes on in the fresh process, which appends to it.
        juce::String why;
        if (! log.close (why))
            std::fprintf (stderr, "corvane-update: the log %s is incomplete: %s\n", shownName (o.logJson).toRawUTF8(),
                          why.toRawUTF8());
        std::fflush (nullptr);
        SystemPlatform::execSelf();
        std::fprintf (stderr, "corvane-update: cannot start itself again\n");
        return 1;
    }

    // What did not reach the log is said here, and its outcome line says the status.
    ConsoleView err (stdout, false, stderr);
    const bool logWasIntact = log.intact();
    if (! logWasIntact)
        sayIncomplete (err, "the log", o.logJson, log.lostReason(), status);
    std::vector<JsonLog::Field> fields { { "result", stopSignal != 0 ? "stopped" : status == 0 ? "success" : "failure" } };
    if (stopSignal != 0)
        fields.push_back ({ "signal", stopSignalName (stopSignal) });
    const auto ended = juce::Time::currentTimeMillis();
    fields.insert (fields.end(), { { "exit_status", status },
                                   { "time", utcTimeText (ended) },
                                   { "duration_ms", std::max<int64_t> (0, ended - startedMs) },
                                   { "identity", versions.module.known() ? std::optional<juce::String> (versions.module.key) : std::nullopt },
                                   { "version_before", versions.before },
                                   { "version_after", versions.after() } });
    if (o.image != juce::File())
        fields.push_back ({ "image_version", versions.image });
    log.write ("outcome", fields);
    juce::String why;
    if (! log.close (why) && logWasIntact)
        sayIncomplete (err, "the log", o.logJson, why, status);
    return status;
}

} // namespace corvane::cli
