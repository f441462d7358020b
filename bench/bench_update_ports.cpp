// One whole update, timed: the image's MiB per second from UPDATE to the success text,
// and at the host's port seam the time from a reply of the module to the next frame the
// host sends (the host's own turnaround) and from a frame to its reply (the link and the
// module). With --virtual-module the module lives in this process on the virtual bus;
// without, it is another program on the operating system's MIDI ports (corvane-module-sim).
// With --module-timing the virtual module keeps that pace, and the time the wire and the
// flash alone took by its model is printed beside the update's.
//   bench_update_ports --model MODEL --file IMAGE --workdir DIR [--virtual-module PRESET]
//                      [--module-timing instant|realistic|realistic:N]
// The workflow is the one corvane-update runs; no output is printed while it runs.
#include "cli/MessageLoop.h"
#include "cli/ConsoleView.h"
#include "RunEnding.h"
#include "link/JuceMidiPorts.h"
#include "link/ModelTable.h"
#include "platform/Platform.h"
#include "sim/VirtualSession.h"
#include "sim/WatchedMidiPorts.h"
#include "update/UpdateController.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <vector>

namespace
{
using namespace corvane;
using Clock = std::chrono::steady_clock;

// Collects the two turnarounds. Sends come on the message thread, replies on the port
// system's input thread.
class Turnarounds final : public WireWatcher
{
public:
    void hostSent (const uint8_t*, size_t) override
    {
        const auto now = Clock::now();
        const std::lock_guard<std::mutex> guard (lock);
        if (recording && replyWaiting)
            replyToFrame.push_back (millisecondsBetween (lastReply, now));
        replyWaiting = false;
        lastFrame = now;
        frameWaiting = true;
    }

    void hostReceived (const uint8_t*, size_t) override
    {
        const auto now = Clock::now();
        const std::lock_guard<std::mutex> guard (lock);
        if (recording && frameWaiting)
            frameToReply.push_back (millisecondsBetween (lastFrame, now));
        frameWaiting = false;
        lastReply = now;
        replyWaiting = true;
    }

    void record (bool on)
    {
        const std::lock_guard<std::mutex> guard (lock);
        recording = on;
    }

    static juce::String describe (std::vector<double> samples)
    {
        if (samples.empty())
            return "no samples";
        std::sort (samples.begin(), samples.end());
        double total = 0.0;
        for (const auto sample : samples)
            total += sample;
        const auto at = [&] (double q) { return samples[(size_t) (q * (double) (samples.size() - 1) + 0.5)]; };
        return "median " + juce::String (at (0.5), 3) + " ms, 99th percentile " + juce::String (at (0.99), 3)
               + " ms, " + juce::String (total / 1000.0, 3) + " s in all (" + juce::String ((int) samples.size()) + " samples)";
    }

    std::vector<double> replyToFrame, frameToReply;

private:
    static double millisecondsBetween (Clock::time_point a, Clock::time_point b)
    {
        return std::chrono::duration<double, std::milli> (b - a).count();
    }

    std::mutex lock;
    bool recording = false;
    bool replyWaiting = false, frameWaiting = false;
    Clock::time_point lastReply, lastFrame;
};

// Real sleeps (they come before the timed part); a restart is no part of this benchmark.
class BenchPlatform final : public SystemPlatform
{
public:
    explicit BenchPlatform (bool virtualModule) : isVirtual (virtualModule) {}
    void relaunch() override {}
    void stopMessageLoop() override {}
    // The virtual bus is always there; only the system's ports need its MIDI system.
    bool hasMidiSystem (juce::String& advice) override
    {
        return isVirtual ? Platform::hasMidiSystem (advice) : SystemPlatform::hasMidiSystem (advice);
    }

private:
    bool isVirtual;
};

int fail (const juce::String& text)
{
    std::fprintf (stderr, "bench_update_ports: %s\n", text.toRawUTF8());
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    juce::String model, preset;
    ModulePace pace;
    juce::File image, workdir = juce::File::getCurrentWorkingDirectory();
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String option (argv[i]), value (argv[i + 1]);
        if (option == "--model")
            model = value;
        else if (option == "--file")
            image = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (option == "--workdir")
            workdir = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (option == "--virtual-module")
            preset = value;
        else if (option == "--module-timing")
        {
            juce::String error;
            if (! parseModulePace (value, pace, error))
                return fail (error);
        }
        else
            return fail ("unknown option " + option);
    }
    if (! modelNames().contains (model) || ! image.existsAsFile())
        return fail ("usage: bench_update_ports --model MODEL --file IMAGE --workdir DIR [--virtual-module PRESET]"
                     " [--module-timing TIMING]");

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    const bool isVirtual = preset.isNotEmpty();
    VirtualSession session;
    juce::String error;
    if (isVirtual && ! session.open (preset, {}, {}, error, pace))
        return fail (error);
    JuceMidiPorts systemPorts;
    Turnarounds turnarounds;
    WatchedMidiPorts ports (isVirtual ? static_cast<MidiPortSystem&> (*session.bus) : systemPorts, turnarounds);

    std::FILE* quiet = std::fopen ("/dev/null", "w");
    cli::ConsoleView view (quiet, false, quiet);
    BenchPlatform platform (isVirtual);
    int status = 1;
    Clock::time_point pressed;
    double seconds = 0.0, modelledBefore = 0.0, modelledSeconds = 0.0;
    {
        UpdateController controller (workdir, ports, platform, view);
        RunEnding ending;
        controller.setOutcomes (&ending);
        controller.start();
        bool started = false;
        while (! ending.failed() && ! view.quitRequested())
        {
            if (ending.success)
            {
                seconds = std::chrono::duration<double> (Clock::now() - pressed).count();
                if (isVirtual)
                    modelledSeconds = (session.module->modelledMs() - modelledBefore) / 1000.0;
                status = 0;
                break;
            }
            if (! started && ending.versionKnown && view.updateEnabled())
            {
                started = true;
                controller.selectModel (modelNames().indexOf (model));
                controller.chooseFirmwareFile (image);
                if (! view.updateEnabled())
                    break;
                turnarounds.record (true);
                if (isVirtual)
                    modelledBefore = session.module->modelledMs();
                pressed = Clock::now();
                controller.pressUpdate();
                continue;
            }
            cli::dispatchNextMessage(); // the message loop of corvane-update
        }
        turnarounds.record (false);
    }
    std::fclose (quiet);
    if (isVirtual)
        session.close();
    if (status != 0)
        return fail ("the update did not succeed (a warning, a restart or a file the checks refused)");

    const double mib = (double) image.getSize() / (1024.0 * 1024.0);
    std::printf ("ports: %s\n", isVirtual ? "the virtual bus, the module in this process" : "the operating system's, the module in another program");
    std::printf ("update of %.1f MiB: %.2f s from UPDATE to the success text, %.3f MiB/s\n", mib, seconds, mib / seconds);
    if (pace.realistic)
        std::printf ("the module's model (%s): %.3f s for the same work, the host added %.3f s\n",
                     paceText (pace).toRawUTF8(), modelledSeconds, seconds - modelledSeconds);
    std::printf ("reply to next frame: %s\n", Turnarounds::describe (turnarounds.replyToFrame).toRawUTF8());
    std::printf ("frame to reply: %s\n", Turnarounds::describe (turnarounds.frameToReply).toRawUTF8());
    return 0;
}
