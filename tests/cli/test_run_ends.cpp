// Covers: cli/ConsoleView.cpp, cli/Options.cpp, cli/RunSession.cpp, link/Communication.cpp, link/Discovery.cpp, link/FileOperations.cpp, link/PortSharing.cpp, sim/DemoFiles.cpp, sim/DemoFolder.cpp, sim/ModulePresets.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, platform/MessagePump.cpp, platform/Platform.cpp, platform/PlatformLinux.cpp, platform/SleepHoldLinux.cpp
// The command line's session in this process against the virtual module, with time
// simulated (SessionRig.h): how a run ends when the module stops answering.
#include "SessionRig.h"

namespace corvane::cli
{
using namespace rig;

namespace
{
constexpr double never = 86400.0; // no real status within any run

// The status that answers the host message on `line` is 02 (busy); the real one
// follows `seconds` later.
std::vector<ModuleFault> busyAt (const Trace& t, size_t line, double seconds)
{
    ModuleFault fault { FaultKind::status02, t.statusNumberAfter (line) };
    fault.laterSeconds = seconds;
    return { fault };
}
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
          "Device has no response!\n  the module stopped answering while uploading the flash driver\n"
          "  To continue: the same command with --resume compares the 12 % verified so far with the image, then writes the rest.\n" },
        { "a write answered with status 02 and nothing after it", "qzt242", busyAt (chip, firstWrite, never),
          "Device has no response!\n  the module said it was busy and gave no result within 60 s while erasing and writing the flash at 0x40000\n" },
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
        // Bounded: the search gives up after 100 s, a busy module is waited for 60 s, the
        // link's other time-outs come within 30 s.
        const auto busy = c.faults[0].kind == FaultKind::status02;
        EXPECT_LE (rig.secondsTaken, c.faults[0].at == 1 ? 101.0 : busy ? 61.0 : 30.0);
    }
}

// A module that says it is busy is waited for up to 60 s from its busy reply: its real
// status within them lets the update go on to the success text; one that stays busy ends
// the run (exit status 1) with the warning and what the module said.
TEST (CommandLineSession, BusyModuleIsWaitedForUpToSixtySeconds)
{
    const auto chip = Trace::of ("qzt242");
    const auto firstErase = chip.find (erase);
    const auto afterVerify = chip.find (upload, findReadRequest (chip, firstErase));
    struct Case
    {
        const char* what;
        std::vector<ModuleFault> faults;
        const char* said; // standard error; nothing for a success
    };
    const Case cases[] = {
        { "busy for 20 s at the first erase", busyAt (chip, firstErase, 20.0), "" },
        { "busy for 55 s at the first write", busyAt (chip, chip.find (data, firstErase), 55.0), "" },
        { "busy at the driver upload after a verify, then nothing", busyAt (chip, afterVerify, never),
          "Device has no response!\n  the module said it was busy and gave no result within 60 s while uploading the flash driver\n"
          "  To continue: the same command with --resume compares the 12 % verified so far with the image, then writes the rest.\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig ("qzt242");
        const bool succeeds = *c.said == 0;
        EXPECT_EQ (rig.run (c.faults), succeeds ? Outcome::succeeded : Outcome::failed);
        EXPECT_EQ (rig.errorText(), c.said);
        EXPECT_EQ (rig.outputText().contains (successStart), succeeds);
    }
}

TEST (CommandLineSession, WhereNoTimeOutComesTheWatchEndsTheRun)
{
    // The link's timer never fires, as where an operation waits without one: the
    // command line's own bound still ends the run. While the module says it is busy,
    // the bound takes the link's 60 s busy wait on top, so the link speaks first there.
    const auto chip = Trace::of ("qzt242");
    const auto afterVerify = chip.find (upload, findReadRequest (chip, chip.find (erase)));
    const auto firstWrite = chip.find (data, chip.find (erase));
    struct Case
    {
        const char* what;
        ModuleFault fault;
        double seconds;
        const char* activity;
        const char* after; // how to go on, once a block is verified
    };
    const Case cases[] = {
        { "silent from the driver upload after a verify", { FaultKind::silence, chip.hostMessageNumber (afterVerify) }, 30.0,
          "uploading the flash driver", "\n  To continue: the same command with --resume compares the 12 % verified so far with the image, then writes the rest." },
        { "busy at the first write, then nothing", busyAt (chip, firstWrite, never)[0], 90.0,
          "erasing and writing the flash at 0x40000", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Rig rig ("qzt242");
        EXPECT_EQ (rig.run ({ c.fault }, 300.0, false), Outcome::failed);
        EXPECT_EQ (rig.errorText(), "corvane-update: the module has not answered for " + juce::String ((int) c.seconds)
                                        + " seconds while " + c.activity
                                        + ", and the update cannot go on.\nThe module's flash may be only partly written. "
                                          "Check the USB connection, switch the module off and on, then run the update again."
                                        + juce::String (c.after) + "\n");
        EXPECT_FALSE (rig.outputText().contains (successStart));
        EXPECT_NEAR (rig.secondsTaken, c.seconds, 0.2);
    }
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
