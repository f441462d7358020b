// The command line's session in this process, against the virtual module on a bus
// in manual delivery, with time simulated: the link's timer and the session's watch
// tick as a clock says, so silences of many seconds take no time at all.
#include "cli/DemoFolder.h"
#include "cli/Options.h"
#include "cli/RunSession.h"
#include "sim/DemoFiles.h"
#include "sim/ModulePresets.h"
#include "sim/VirtualModule.h"
#include "support/MessagePump.h"
#include "support/Presets.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <sstream>

namespace corvane::cli
{
namespace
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

class Rig
{
public:
    // The demo folder of the preset, with an image of 1 MiB: enough for every route.
    explicit Rig (const char* presetName) : work (juce::File::createTempFile ("run-ends"))
    {
        juce::String error;
        EXPECT_TRUE (makeDemoFolder (work, presetName, 0x100000, demo, error)) << error;
        config = test::presetConfig (presetName);
    }
    ~Rig()
    {
        session.reset();
        module.reset();
        work.deleteRecursively();
    }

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
        module = std::make_unique<VirtualModule> (bus, config);
        session = std::make_unique<RunSession> (work, bus, platform, view, modelIndexOf (demo.model), demo.image);
        auto& link = session->controller().link();
        link.useManualTimer (true);
        session->start();

        // Time jumps from one tick to the next: the link's timer at its period while it
        // runs, the watch every RunWatch::tickMs.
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

    void settle()
    {
        test::runUntil ([this] { return session->poll() != Outcome::running; }, [this] { return bus.deliverPending(); });
    }

    juce::String errorText() { return err.text(); }
    juce::String outputText() { return out.text(); }

    juce::File work;
    DemoFolder demo;
    ModuleConfig config;
    VirtualMidiBus bus { VirtualMidiBus::Delivery::manual };
    std::unique_ptr<VirtualModule> module;
    Capture out, err;
    ConsoleView view { out.stream, false, err.stream };
    ConsolePlatform platform { true };
    std::unique_ptr<RunSession> session;
    double secondsTaken = 0.0;
};

const char* const successStart = "Your firmware has been updated.";

// The messages of a fault-free run, to find where each phase of an update begins.
struct Trace
{
    std::vector<std::string> lines; // "> ..." host to module, "< ..." module to host

    static Trace of (const char* preset)
    {
        Rig rig (preset);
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
size_t findAddress (const Trace& t, const char* end, size_t from)
{
    for (auto i = t.find (address, from); i < t.lines.size(); i = t.find (address, i + 1))
        if (t.lines[i].size() > 6 && t.lines[i].compare (t.lines[i].size() - 5, 5, end) == 0)
            return i;
    return t.lines.size();
}
size_t findReadRequest (const Trace& t, size_t from) { return findAddress (t, "01 F7", from); }
} // namespace

TEST (CommandLineSession, ModuleThatStopsAnsweringAtEachPhaseEndsTheRunWithAMessage)
{
    const auto chip = Trace::of ("qzt242");
    const auto split = Trace::of ("s29gl");
    const auto firstErase = chip.find (erase);
    const auto readBack = findReadRequest (chip, firstErase);
    const auto firstWrite = chip.find (data, firstErase);
    auto silentFrom = [] (const Trace& t, size_t line) { return std::vector<ModuleFault> { { FaultKind::silence, t.hostMessageNumber (line) } }; };

    struct Case
    {
        const char* phase;
        const char* preset;
        std::vector<ModuleFault> faults;
        const char* said; // the start of what standard error says
    };
    const Case cases[] = {
        { "the identify query", "qzt242", { { FaultKind::silence, 1 } },
          "No module detected: Please launch the app again or connect the module.\n" },
        { "the driver upload while connecting", "qzt242", silentFrom (chip, chip.find (upload)),
          "Device has no response!\n  the module stopped answering while uploading the flash driver\n" },
        { "command 05 while connecting", "qzt242", silentFrom (chip, chip.find (command05)),
          "Device has no response!\n  the module stopped answering while starting the flash driver\n" },
        { "the version read", "qzt242", silentFrom (chip, findReadRequest (chip, 0)),
          "Device has no response!\n  the module stopped answering while reading the flash back into Versiontemp.rom\n" },
        { "the first erase", "qzt242", silentFrom (chip, firstErase),
          "Device has no response!\n  the module stopped answering while erasing and writing the flash at 0x40000\n" },
        { "the first write", "qzt242", silentFrom (chip, firstWrite),
          "Device has no response!\n  the module stopped answering while erasing and writing the flash at 0x40000\n" },
        { "the read-back", "qzt242", silentFrom (chip, readBack),
          "Device has no response!\n  the module stopped answering while reading the flash back into Comparetemp.rom\n" },
        { "the driver upload after a verify", "qzt242", silentFrom (chip, chip.find (upload, readBack)),
          "Device has no response!\n  the module stopped answering while uploading the flash driver\n" },
        { "a write after status 02", "qzt242", { { FaultKind::status02, chip.statusNumberAfter (firstWrite) } },
          "Device has no response!\n  the module stopped answering while erasing and writing the flash at 0x40000\n" },
        { "the write after the erase-only pass", "s29gl", silentFrom (split, findAddress (split, "00 F7", split.find (erase))),
          "Device has no response!\n  the module stopped answering while writing the flash\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.phase);
        Rig rig (c.preset);
        EXPECT_EQ (rig.run (c.faults), Outcome::failed);
        EXPECT_EQ (rig.errorText(), c.said);
        EXPECT_FALSE (rig.outputText().contains (successStart));
        // Bounded: the search gives up after 100 s, the link's time-outs come within 30 s.
        EXPECT_LE (rig.secondsTaken, c.faults[0].at == 1 ? 101.0 : 30.0);
    }
}

TEST (CommandLineSession, WhereNoTimeOutComesTheWatchEndsTheRun)
{
    // The link's timer never fires, as where an operation waits without one: the
    // command line's own bound still ends the run.
    const auto chip = Trace::of ("qzt242");
    const auto afterVerify = chip.find (upload, findReadRequest (chip, chip.find (erase)));
    Rig rig ("qzt242");
    EXPECT_EQ (rig.run ({ { FaultKind::silence, chip.hostMessageNumber (afterVerify) } }, 300.0, false), Outcome::failed);
    EXPECT_EQ (rig.errorText(), "corvane-update: the module has not answered for 30 seconds while uploading the flash "
                                "driver, and the update cannot go on.\nThe module's flash may be only partly written. "
                                "Check the USB connection, switch the module off and on, then run the update again.\n");
    EXPECT_FALSE (rig.outputText().contains (successStart));
    EXPECT_NEAR (rig.secondsTaken, 30.0, 0.2);
}

TEST (CommandLineSession, DriverOfNoRouteEndsAtOnceSayingNothingWasWritten)
{
    Rig rig ("qzt242");
    rig.renameChip ("QZT300");
    EXPECT_EQ (rig.run(), Outcome::failed);
    const auto err = rig.errorText();
    EXPECT_TRUE (err.startsWith ("corvane-update: the update stopped before anything was written: the flash driver "
                                 "2_qzt242.bin (chip \"QZT300\", flash \"" + rig.config.driver.flashType
                                 + "\") has no update route for an image of 1048576 bytes."))
        << err;
    EXPECT_TRUE (err.contains ("The module was not changed."));
    EXPECT_FALSE (rig.outputText().contains (successStart));
    EXPECT_EQ (rig.module->highestWrittenEnd(), 0u);
    EXPECT_LT (rig.secondsTaken, 1.0); // a dead end needs no waiting for the module
}

TEST (CommandLineSession, WarningsCarryTheirTitleAndContext)
{
    // An image larger than the module's flash: the text of code 47, then the sizes.
    Rig rig ("qzt242");
    ImageSpec big;
    big.size = 0x2000000;
    big.version = "V2.00";
    ASSERT_TRUE (writeImageFile (rig.demo.image, big));
    EXPECT_EQ (rig.run(), Outcome::failed);
    juce::StringArray lines;
    lines.addLines (rig.errorText().trimEnd());
    ASSERT_EQ (lines.size(), 2) << rig.errorText();
    EXPECT_EQ (lines[0], "lash driver has error1,please contact with engineer!");
    EXPECT_TRUE (lines[1].matchesWildcard ("  the image has 33554432 bytes (0x2000000); the flash driver 2_qzt242.bin "
                                           "describes * bytes (0x*) of flash", false))
        << lines[1];
}
} // namespace corvane::cli
