#include "cli/UpdateRun.h"
#include "cli/ConsoleView.h"
#include "link/JuceMidiPorts.h"
#include "platform/Platform.h"
#include "sim/TracedMidiPorts.h"
#include "sim/VirtualMidiBus.h"
#include "sim/VirtualModule.h"
#include "update/UpdateController.h"

#include <cstdlib>
#include <unistd.h>

// JUCE's own step of its message loop: handles the next message, waiting for one
// without polling. The public runDispatchLoopUntil() sleeps a millisecond whenever the
// queue is empty, which would cost a millisecond per reply of the module.
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace corvane::cli
{
namespace
{
constexpr const char* relaunchCountVariable = "CORVANE_UPDATE_RELAUNCHES";
constexpr int relaunchPauseMs = 2000;

// The workflow asks the platform to start the program anew; on the command line
// that ends the running session, and the run decides how to go on.
class ConsolePlatform final : public Platform
{
public:
    explicit ConsolePlatform (bool virtualModule) : isVirtual (virtualModule) {}
    void relaunch() override { relaunchAsked = true; }
    void sleepMs (int ms) override
    {
        // The wait for a real module's ports to settle; the virtual module needs none.
        if (! isVirtual)
            system.sleepMs (ms);
    }
    void setScreenSaverEnabled (bool) override {}
    // The run's own loop ends the session; JUCE's loop must stay able to take messages.
    void stopMessageLoop() override {}

    bool relaunchAsked = false;

private:
    bool isVirtual;
    SystemPlatform system;
};

// Keeps the message loop turning, so that the run sees its end even when no event comes.
class Heartbeat final : private juce::Timer
{
public:
    Heartbeat() { startTimer (100); }
    ~Heartbeat() override { stopTimer(); }

private:
    void timerCallback() override {}
};

// The end of the highest sector that was ever programmed, by the module's own geometry.
uint64_t highestWrittenSectorEnd (const VirtualModule& module)
{
    const uint64_t written = module.highestWrittenEnd();
    if (written == 0)
        return 0;
    uint64_t end = written;
    for (const auto& chip : module.config().chips)
    {
        uint64_t offset = chip.base;
        for (const auto& [kib, count] : chip.regions)
            for (int i = 0; i < count; ++i)
            {
                const uint64_t next = offset + (uint64_t) kib * 1024;
                if (offset < written && written <= next)
                    end = std::max (end, next);
                offset = next;
            }
    }
    return end;
}

bool writeFlashOut (const VirtualModule& module, const juce::File& file, juce::String& error)
{
    const uint64_t end = highestWrittenSectorEnd (module);
    juce::FileOutputStream out (file);
    if (! out.openedOk() || ! out.setPosition (0) || ! out.truncate().wasOk())
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }
    constexpr size_t chunk = 1 << 20;
    for (uint64_t a = 0; a < end; a += chunk)
    {
        const auto bytes = module.readFlash (a, (size_t) std::min<uint64_t> (chunk, end - a));
        if (! out.write (bytes.data(), bytes.size()))
        {
            error = "cannot write " + file.getFullPathName();
            return false;
        }
    }
    return true;
}

struct VirtualSetup
{
    std::unique_ptr<VirtualMidiBus> bus;
    std::unique_ptr<VirtualModule> module;
};

bool makeVirtualModule (const Options& o, VirtualSetup& v, juce::String& error)
{
    auto config = modulePreset (o.preset);
    if (! config)
    {
        error = "unknown virtual module preset \"" + o.preset + "\" (known: " + presetNames().joinIntoString (", ") + ")";
        return false;
    }
    for (const auto& f : o.faults)
        if (! parseFaults (f, config->faults, error))
            return false;

    v.bus = std::make_unique<VirtualMidiBus> (VirtualMidiBus::Delivery::threaded);
    if (o.trace != juce::File() && ! v.bus->setTrace (o.trace))
    {
        error = "cannot write the trace to " + o.trace.getFullPathName();
        return false;
    }
    v.module = std::make_unique<VirtualModule> (*v.bus, *config);
    return true;
}
} // namespace

int runUpdate (const Options& o)
{
    const int modelIndex = modelIndexOf (o.model);
    const bool isVirtual = o.preset.isNotEmpty();

    VirtualSetup virt;
    juce::String error;
    if (isVirtual && ! makeVirtualModule (o, virt, error))
    {
        std::fprintf (stderr, "corvane-update: %s\n", error.toRawUTF8());
        return 2;
    }
    JuceMidiPorts systemPorts;
    TracedMidiPorts tracedPorts (systemPorts);
    const bool traced = ! isVirtual && o.trace != juce::File();
    if (traced && ! tracedPorts.setTrace (o.trace))
    {
        std::fprintf (stderr, "corvane-update: cannot write the trace to %s\n", o.trace.getFullPathName().toRawUTF8());
        return 2;
    }
    MidiPortSystem& ports = isVirtual ? static_cast<MidiPortSystem&> (*virt.bus)
                                      : traced ? static_cast<MidiPortSystem&> (tracedPorts) : systemPorts;

    ConsoleView view (stdout, isatty (fileno (stdout)) != 0, stderr);
    ConsolePlatform platform (isVirtual);
    Heartbeat heartbeat;

    constexpr int maximumSessions = 4; // a module that keeps asking for restarts is stuck
    int exitStatus = 1;
    for (int session = 1;; ++session)
    {
        view.resetForNewSession();
        platform.relaunchAsked = false;
        auto controller = std::make_unique<UpdateController> (o.workdir, ports, platform, view);
        controller->start();

        bool fileChosen = false;
        bool restart = false;
        for (;;)
        {
            if (view.warned())
                break;
            if (view.succeeded())
            {
                exitStatus = 0;
                break;
            }
            if (view.relaunchRequested() || platform.relaunchAsked)
            {
                restart = true;
                break;
            }
            if (view.quitRequested())
                break;

            // The version has been read and UPDATE is enabled: choose the file as BROWSE
            // would, then press UPDATE.
            if (! fileChosen && view.updateEnabled() && controller->getConnectPhase() == 2)
            {
                fileChosen = true;
                controller->selectModel (modelIndex);
                controller->chooseFirmwareFile (o.image);
                if (view.warned())
                    continue;
                if (! view.updateEnabled())
                {
                    // The checks accepted the name but leave the file unusable.
                    std::fprintf (stderr, "%s\n", view.noticeText().toRawUTF8());
                    break;
                }
                controller->pressUpdate();
                continue;
            }

            juce::dispatchNextMessageOnSystemQueue (false);
        }

        controller.reset(); // stops the link's timer and closes its ports
        view.endProgressLine();
        if (! restart)
            break;

        if (! isVirtual)
        {
            // The module re-enumerates under its updater's name: start afresh as a new
            // program, in place of this one, so that a waiting script sees the final status.
            // The count travels in the environment, so a module that never comes back
            // cannot make the program restart itself forever.
            const int done = juce::SystemStats::getEnvironmentVariable (relaunchCountVariable, "0").getIntValue();
            if (done >= maximumSessions - 1)
            {
                std::fprintf (stderr, "corvane-update: the module did not come back in its updater\n");
                return 1;
            }
            setenv (relaunchCountVariable, juce::String (done + 1).toRawUTF8(), 1);
            view.printLine ("Restarting for the module's updater ports");
            std::fflush (stdout);
            // A module takes a moment to restart into its updater and show its new ports.
            platform.sleepMs (relaunchPauseMs);
            SystemPlatform::execSelf();
            std::fprintf (stderr, "corvane-update: cannot start itself again\n");
            return 1;
        }
        if (session >= maximumSessions)
        {
            std::fprintf (stderr, "corvane-update: the module did not come back in its updater\n");
            return 1;
        }
        view.printLine ("Restarting the updater for the module's updater ports");
        // Let the module finish its restart, as the new process of a real relaunch
        // would only start after a while.
        virt.bus->waitUntilIdle (2000);
    }

    if (isVirtual)
    {
        virt.bus->waitUntilIdle (2000);
        if (o.flashOut != juce::File() && ! writeFlashOut (*virt.module, o.flashOut, error))
        {
            std::fprintf (stderr, "corvane-update: %s\n", error.toRawUTF8());
            exitStatus = 1;
        }
        virt.module.reset();
        virt.bus.reset();
    }
    return exitStatus;
}

} // namespace corvane::cli
