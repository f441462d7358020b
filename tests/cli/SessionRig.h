#pragma once
// The command line's session in this process, against the virtual module on a bus
// in manual delivery, with time simulated: the link's timer and the session's watch
// tick as a clock says, so silences of many seconds take no time at all.
#include "sim/DemoFolder.h"
#include "cli/Options.h"
#include "cli/RunSession.h"
#include "sim/DemoFiles.h"
#include "sim/ModulePresets.h"
#include "support/Presets.h"
#include "support/VirtualRig.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <functional>
#include <sstream>

namespace corvane::cli::rig
{
using Outcome = RunSession::Outcome;

// Text written to a C stream, collected in memory.
class Capture
{
public:
    Capture() : stream (open_memstream (&buffer, &size)) {}
    ~Capture()
    {
        std::fclose (stream);
        std::free (buffer);
    }
    juce::String text()
    {
        std::fflush (stream);
        return juce::String::fromUTF8 (buffer, (int) size);
    }
    std::FILE* stream;

private:
    char* buffer = nullptr;
    size_t size = 0;
};

inline Options updateTask()
{
    Options o;
    o.mode = Options::Mode::update;
    return o;
}

class Rig : public test::VirtualRig
{
public:
    // The demo folder of the preset, with an image of 1 MiB by default: enough for every route.
    explicit Rig (const char* presetName, int64_t imageSize = 0x100000) : VirtualRig ("corvane-run-ends-")
    {
        juce::String error;
        EXPECT_TRUE (makeDemoFolder (work, presetName, imageSize, demo, error)) << error;
        config = test::presetConfig (presetName);
    }
    ~Rig() override { session.reset(); }

    // A driver for the module's own flash under another chip name, in place of the
    // demo's fitting one; the module takes it as its own.
    void renameChip (const char* chipName)
    {
        config.driver.chipName = chipName;
        for (const auto& f : work.getChildFile ("Drivers").findChildFiles (juce::File::findFiles, false, "2_*"))
            EXPECT_TRUE (writeDriverFile (f, config.driver));
    }

    // Runs one session until it has an outcome or `seconds` of simulated time have passed.
    // Without `linkTimer` the link's timer never fires, as if its time-outs were lost.
    Outcome run (std::vector<ModuleFault> faults = {}, double seconds = 300.0, bool linkTimer = true)
    {
        config.faults = std::move (faults);
        plugModule (config);
        if (! startFlash.empty())
            module->loadFlash (0, startFlash.data(), startFlash.size());
        if (afterPlug)
            afterPlug();
        session = std::make_unique<RunSession> (work, ports != nullptr ? *ports : bus, platform, view,
                                                modelIndexOf (demo.model), demo.image);
        session->setTask (task);
        auto& link = session->controller().link();
        link.useManualTimer (true);
        session->start();

        // Time jumps from one tick to the next: the link's timer at its period while it
        // runs, the watch every RunWatch::tickMs. The module's held replies (a real status
        // after a busy one) go out when their time has come.
        int linkLeft = 0, watchLeft = RunWatch::tickMs;
        for (int elapsed = 0; elapsed < (int) (seconds * 1000);)
        {
            settle();
            if (session->poll() != Outcome::running)
                break;
            if (! linkTimer || ! link.timerActive())
                linkLeft = 0;
            else if (linkLeft <= 0)
                linkLeft = link.timerPeriod(); // (re)started since the last look
            const int step = linkLeft > 0 ? std::min (linkLeft, watchLeft) : watchLeft;
            elapsed += step;
            secondsTaken = elapsed / 1000.0;
            module->letTimePass (step);
            settle();
            watchLeft -= step;
            if (linkLeft > 0 && (linkLeft -= step) <= 0)
            {
                link.timerCallback();
                settle();
            }
            if (watchLeft <= 0)
            {
                watchLeft = RunWatch::tickMs;
                session->tick();
            }
        }
        settle();
        return session->poll();
    }

    // Moves the messages until the session has an outcome or nothing moves any more.
    void settle()
    {
        settleUntil ([this] { return session->poll() != Outcome::running; });
    }

    juce::String errorText() { return err.text(); }
    juce::String outputText() { return out.text(); }

    DemoFolder demo;
    Options task = updateTask(); // what the session does after the version read
    std::vector<uint8_t> startFlash; // the module's flash from byte 0 when it starts
    ModuleConfig config;
    Capture out, err;
    ConsoleView view { out.stream, false, err.stream };
    ConsolePlatform platform { true };
    std::unique_ptr<RunSession> session;
    double secondsTaken = 0.0;
    // Called before each delivery of the bus's messages while the session runs: what
    // happens to the process between two messages (a signal, for one).
    std::function<void()> beforeDelivery;
    // Called once the module is plugged in, before the session starts; the session opens
    // `ports` in place of the bus when set (one module of several chosen, say).
    std::function<void()> afterPlug;
    MidiPortSystem* ports = nullptr;

protected:
    int deliver() override
    {
        if (beforeDelivery)
            beforeDelivery();
        // A session that has ended gets nothing more, as the command line's loop ends with it.
        return session->poll() == Outcome::running ? bus.deliverPending() : 0;
    }
};

const char* const successStart = "Your firmware has been updated.";

// The messages of a fault-free run, to find where each phase of an update begins.
struct Trace
{
    std::vector<std::string> lines; // "> ..." host to module, "< ..." module to host

    static Trace of (const char* preset)
    {
        Rig rig (preset);
        return of (rig);
    }

    // The messages of the rig's run as it is set up.
    static Trace of (Rig& rig)
    {
        std::ostringstream text;
        rig.bus.setTrace (text);
        EXPECT_EQ (rig.run(), Outcome::succeeded) << rig.errorText();
        rig.bus.clearTrace();
        Trace t;
        std::istringstream in (text.str());
        for (std::string line; std::getline (in, line);)
            if (line.rfind ("> ", 0) == 0 || line.rfind ("< ", 0) == 0)
                t.lines.push_back (line.size() > 48 ? line.substr (0, 48) : line); // the head tells the kind
        return t;
    }

    // The line of the first host message of `kind` after line `from`.
    size_t find (const char* kind, size_t from = 0) const
    {
        const std::string head = std::string ("> F0 00 20 54 7D ") + kind;
        for (size_t i = from; i < lines.size(); ++i)
            if (lines[i].rfind (head, 0) == 0)
                return i;
        ADD_FAILURE() << "no host message " << kind;
        return lines.size();
    }

    // What the module counts: the host messages up to and including line `line`.
    int hostMessageNumber (size_t line) const { return count ("> ", line); }
    // The number of the status that answers the host message on line `line`.
    int statusNumberAfter (size_t line) const { return count ("< F0 00 20 54 7D 00 ", line) + 1; }

private:
    int count (const char* head, size_t upTo) const
    {
        int n = 0;
        for (size_t i = 0; i <= upTo && i < lines.size(); ++i)
            n += lines[i].rfind (head, 0) == 0 ? 1 : 0;
        return n;
    }
};

constexpr const char* identify = "08";
constexpr const char* upload = "03";
constexpr const char* command05 = "05";
constexpr const char* erase = "04";
constexpr const char* data = "01";
constexpr const char* address = "02"; // of a write (ends 00 F7) or a read request (01 F7)

// The first address message of a read request (it ends "01 F7") or of a write ("00 F7").
inline size_t findAddress (const Trace& t, const char* end, size_t from)
{
    for (auto i = t.find (address, from); i < t.lines.size(); i = t.find (address, i + 1))
        if (t.lines[i].size() > 6 && t.lines[i].compare (t.lines[i].size() - 5, 5, end) == 0)
            return i;
    return t.lines.size();
}
inline size_t findReadRequest (const Trace& t, size_t from) { return findAddress (t, "01 F7", from); }
} // namespace corvane::cli::rig
