// Covers: cli/ConsolePlatform.h, cli/ConsoleView.cpp, cli/Options.cpp, cli/PortListing.cpp, cli/UpdateRun.cpp, cli/main.cpp, update/StepMachine.cpp, sim/DemoFiles.cpp, sim/DemoFolder.cpp, sim/ModulePresets.cpp, platform/MidiSystemLinux.cpp, platform/Platform.cpp, platform/PlatformLinux.cpp, platform/SleepHoldLinux.cpp
// corvane-update run as a real process, against the virtual module.
#include "cli/ConsolePlatform.h"
#include "cli/ConsoleView.h"
#include "platform/MidiSystem.h"
#include "sim/DemoFiles.h"
#include "support/Sanitizers.h"
#include "ToolRuns.h"

#include <corvane/Version.h>

#include <gtest/gtest.h>
#include <cstdlib>

using namespace corvane::test::tool;

TEST_F (CommandLineRun, EveryPresetUpdatesFromItsDemoFolder)
{
    for (const auto* preset : { "qzt242", "qzt242-kp3800", "qzt205", "s29gl", "full-size", "plain-blocks", "km52",
                                "regular-ping", "regular-listed" })
    {
        SCOPED_TRACE (preset);
        if (corvane::test::sanitized && juce::String (preset) == "full-size")
            continue; // 192 MiB: measured in the normal build only
        if (juce::String (preset) == "s29gl")
            continue; // its two passes have a test of their own below
        const auto dir = root.getChildFile (preset);
        const auto demo = makeDemo (dir, preset);
        const auto flash = dir.getChildFile ("flash.bin");
        const auto r = update (dir, demo, preset, { "--flash-out", flash.getFullPathName() });
        EXPECT_EQ (r.status, 0) << r.out << r.err;
        EXPECT_TRUE (r.out.contains (corvane::cli::successText));
        EXPECT_TRUE (r.out.contains ("Dev Ver: V1.00"));
        EXPECT_TRUE (r.out.contains ("File Ver: V2.00"));
        EXPECT_TRUE (r.err.isEmpty()) << r.err;
        EXPECT_TRUE (flashHolds (flash, 0, demo.image, 0, demo.image.getSize()));
        dir.deleteRecursively();
    }
}

TEST_F (CommandLineRun, SplitFlashDemoReachesTheSecondChip)
{
    const auto dir = root.getChildFile ("s29gl");
    const auto demo = makeDemo (dir, "s29gl");
    ASSERT_EQ (demo.image.getSize(), 0x4000000);
    const auto flash = dir.getChildFile ("flash.bin");
    const auto r = update (dir, demo, "s29gl", { "--flash-out", flash.getFullPathName() });
    ASSERT_EQ (r.status, 0) << r.err;
    EXPECT_TRUE (r.out.contains (corvane::cli::successText));
    EXPECT_EQ (flash.getSize(), 0x8000000 + 0x2000000);
    // Each pass erases, then writes: the write lines never carry the erase's 100 %. Which
    // percentages are drawn depends on how the events fall between two draws, so only the
    // order is checked: the second pass's erase ends before its write starts.
    juce::StringArray lines;
    lines.addLines (r.out);
    EXPECT_EQ (lines.indexOf ("Writing... 100%"), -1);
    int lastErase = -1;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].startsWith ("Erasing..."))
            lastErase = i;
    ASSERT_GT (lastErase, 0) << r.out;
    EXPECT_TRUE (lines[lastErase + 1].startsWith ("Writing...")) << r.out;
    EXPECT_NE (lines[lastErase + 1], "Writing....100%") << r.out;
    EXPECT_TRUE (flashHolds (flash, 0, demo.image, 0, 0x2000000));
    EXPECT_TRUE (flashHolds (flash, 0x8000000, demo.image, 0x2000000, 0x2000000));
}

// A run that fails halfway leaves the module half written; a second run that starts the
// virtual module from that flash (--flash-in) finishes the job, and the flash it writes
// out holds both what was there before and the image.
TEST_F (CommandLineRun, ASecondRunGoesOnFromTheFlashTheFirstLeft)
{
    const auto dir = root.getChildFile ("again");
    const auto demo = makeDemo (dir, "qzt242");
    const auto left = dir.getChildFile ("left.bin"), after = dir.getChildFile ("after.bin");
    const auto first = update (dir, demo, "qzt242", { "--fault", "bitflip@40", "--flash-out", left.getFullPathName() });
    ASSERT_EQ (first.status, 1) << first.out << first.err;
    EXPECT_TRUE (first.err.contains ("There is somgthing wrong when writing!"));
    ASSERT_GT (left.getSize(), 0);
    EXPECT_FALSE (flashHolds (left, 0, demo.image, 0, demo.image.getSize()));

    const auto second = update (dir, demo, "qzt242", { "--flash-in", left.getFullPathName(), "--flash-out", after.getFullPathName() });
    ASSERT_EQ (second.status, 0) << second.out << second.err;
    EXPECT_TRUE (second.out.contains (corvane::cli::successText));
    EXPECT_TRUE (flashHolds (after, 0, demo.image, 0, demo.image.getSize()));
}

TEST_F (CommandLineRun, FaultsEndWithTheirWarningAndNoSuccess)
{
    const auto dir = root.getChildFile ("faults");
    const auto demo = makeDemo (dir, "qzt242");
    struct Case
    {
        const char* fault;
        juce::String warning; // the first line: the window's text, exactly
        juce::String context; // the line after it; empty: none
    };
    const Case cases[] = {
        { "bitflip@20", "There is somgthing wrong when writing!", "  the flash differs from the image's block at 0x60000" },
        { "status-03@12", "Device has no response!",
          "  the module reported a failure (status 03) while erasing and writing the flash at 0x40000" },
        { "second-module@1", "There are more than one Flash connected!", "" },
        { "reject-drivers@1", "There is no suitable driver! " + dir.getChildFile ("Drivers").getFullPathName(), "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fault);
        const auto r = update (dir, demo, "qzt242", { "--fault", c.fault });
        EXPECT_EQ (r.status, 1);
        juce::StringArray lines;
        lines.addLines (r.err.trimEnd());
        EXPECT_EQ (lines[0], c.warning);
        EXPECT_EQ (lines.size(), c.context.isEmpty() ? 1 : 2) << r.err;
        EXPECT_EQ (lines[1], c.context);
        EXPECT_FALSE (r.out.contains ("Your firmware has been updated"));
    }
}

TEST_F (CommandLineRun, UnusableFileEndsWithItsNotice)
{
    const auto dir = root.getChildFile ("kp700");
    const auto demo = makeDemo (dir, "qzt242");
    Demo kp700 { "Kp700", dir.getChildFile ("Kp700_V2.00.bin") };
    ASSERT_TRUE (demo.image.copyFileTo (kp700.image)); // 1 MiB: too small for a Kp700
    const auto r = update (dir, kp700, "qzt242");
    EXPECT_EQ (r.status, 1);
    EXPECT_EQ (r.err.trimEnd(), "Warning:Update rom is err.");
    EXPECT_FALSE (r.out.contains ("Your firmware has been updated"));
}

TEST_F (CommandLineRun, WireTraceHoldsTheUpdateInOrder)
{
    const auto dir = root.getChildFile ("trace");
    const auto demo = makeDemo (dir, "qzt242", 0x40000); // the small-image route
    const auto trace = dir.getChildFile ("trace.txt");
    ASSERT_EQ (update (dir, demo, "qzt242", { "--trace", trace.getFullPathName() }).status, 0);

    juce::StringArray lines;
    lines.addLines (trace.loadFileAsString().trimEnd());
    // What must appear, in this order (other frames may come between).
    const char* expected[] = {
        "> F0 00 20 54 7D 08 00 F7",   // identify query on output 0
        "< F0 00 20 54 7D 09 00 01 F7", // identify reply, checksum mode
        "> F0 00 20 54 7D 03 F7",       // driver upload
        "> F0 00 20 54 7D 04 ",         // sector erase
        "> F0 00 20 54 7D 02 00 00 00 00 00 F7", // write address 0
        "> F0 00 20 54 7D 01 ",         // data block
        "> F0 00 20 54 7D 02 00 00 00 00 01 F7", // read request 0
        "< F0 00 20 54 7D 01 ",         // data packet
    };
    size_t next = 0;
    for (const auto& l : lines)
    {
        if (l.startsWith ("#"))
            continue;
        ASSERT_TRUE (l.matchesWildcard ("? F0 *F7", false) && l.substring (2).containsOnly ("0123456789ABCDEF "))
            << l.substring (0, 60);
        if (next < std::size (expected) && l.startsWith (expected[next]))
            ++next;
    }
    EXPECT_EQ (next, std::size (expected));
}

TEST_F (CommandLineRun, UsageErrorsHelpAndPortListing)
{
    const auto bad = runTool ({ "--model", "Kp999", "--file", "x.bin" }, root);
    EXPECT_EQ (bad.status, 2);
    EXPECT_TRUE (bad.err.contains ("unknown model"));
    EXPECT_EQ (runTool ({ "--make-demo", root.getChildFile ("d").getFullPathName(), "--virtual-module", "nope" }, root).status, 2);

    const auto help = runTool ({ "--help" }, root);
    EXPECT_EQ (help.status, 0);
    EXPECT_TRUE (help.out.contains ("restarted in the same process"));
    const auto version = runTool ({ "--version" }, root);
    EXPECT_EQ (version.status, 0);
    EXPECT_EQ (version.out, juce::String ("corvane-update ") + corvane::releaseVersion + "\n");

    const auto list = runTool ({ "--list-ports" }, root);
    juce::String advice;
    if (corvane::checkMidiSystem (advice))
    {
        EXPECT_EQ (list.status, 0) << list.err;
        EXPECT_TRUE (list.out.contains ("MIDI inputs ("));
    }
    else
    {
        // No MIDI system: one line that says what is missing, not two empty lists.
        EXPECT_EQ (list.status, 1);
        EXPECT_EQ (list.err, "corvane-update: " + advice + "\n");
        EXPECT_TRUE (list.out.isEmpty()) << list.out;
    }
}

// The command line's platform asks for the system's MIDI system only where the ports are
// the system's: with a virtual module the search runs whatever the computer lacks.
TEST (CommandLinePlatform, OnlyTheSystemsPortsNeedAMidiSystem)
{
    corvane::cli::ConsolePlatform withVirtualModule (true), withSystemPorts (false);
    juce::String advice = "left over", systemAdvice;
    EXPECT_TRUE (withVirtualModule.hasMidiSystem (advice));
    EXPECT_TRUE (advice.isEmpty());
    const bool systemHasOne = corvane::checkMidiSystem (systemAdvice);
    EXPECT_EQ (withSystemPorts.hasMidiSystem (advice), systemHasOne);
    EXPECT_EQ (advice, systemAdvice);
}

// On a computer without a MIDI system (here ALSA is given a configuration without its
// sequencer) no port can ever appear: a run on the system's ports says "No module
// detected" at once, with what is missing and what to load under it, instead of
// searching for 101 s; --list-ports says the same line.
TEST_F (CommandLineRun, WithoutAMidiSystemNoModuleIsSaidAtOnceWithWhatToLoad)
{
    const auto dir = root.getChildFile ("no-midi");
    const auto demo = makeDemo (dir, "qzt242");
    const auto alsaConfig = root.getChildFile ("alsa.conf"), log = root.getChildFile ("log.jsonl");
    ASSERT_TRUE (alsaConfig.replaceWithText ("# no sequencer\n"));
    const auto outFile = root.getChildFile ("out.txt"), errFile = root.getChildFile ("err.txt");
    auto run = [&] (const juce::StringArray& args)
    {
        return shell ("ALSA_CONFIG_PATH=" + quoted (alsaConfig.getFullPathName()) + " " + commandOf (args) + " >"
                      + quoted (outFile.getFullPathName()) + " 2>" + quoted (errFile.getFullPathName()));
    };

    EXPECT_EQ (run ({ "--model", demo.model, "--file", demo.image.getFullPathName(), "--workdir", dir.getFullPathName(),
                      "--log-json", log.getFullPathName() }),
               1);
    const auto err = linesOf (errFile.loadFileAsString());
    ASSERT_EQ (err.size(), 2) << err.joinIntoString ("\n");
    EXPECT_EQ (err[0], "No module detected: Please launch the app again or connect the module.");
    EXPECT_TRUE (err[1].startsWith ("  ") && err[1].contains ("no MIDI system") && err[1].contains ("snd-seq")) << err[1];
    const auto out = outFile.loadFileAsString();
    EXPECT_EQ (linesOf (out), juce::StringArray ({ "Connecting to Module" })) << out; // no search went on
    const auto warnings = logEvents (log, "warning");
    ASSERT_EQ (warnings.size(), 1);
    EXPECT_EQ ((int) juce::JSON::parse (warnings[0])["code"], 2);
    EXPECT_EQ (juce::JSON::parse (warnings[0])["context"].toString(), err[1].substring (2));

    EXPECT_EQ (run ({ "--list-ports" }), 1);
    EXPECT_EQ (errFile.loadFileAsString(), "corvane-update: " + err[1].substring (2) + "\n");
}

// An image whose name does not fit the model is a usage error (status 2), said before
// any port opens: nothing on standard output, no log begun, as for a fault of the paths.
TEST_F (CommandLineRun, AnImageNamedForAnotherModelIsAUsageErrorBeforeAnyPortOpens)
{
    const auto dir = root.getChildFile ("names");
    const auto demo = makeDemo (dir, "qzt242");
    ASSERT_EQ (demo.image.getFileName(), "Kp800_V2.00.bin");
    const auto misnamed = dir.getChildFile ("fw_Kp800.bin");
    ASSERT_TRUE (demo.image.copyFileTo (misnamed));
    const auto log = root.getChildFile ("log.jsonl");
    struct Case
    {
        const char* mode; // empty: an update
        const char* model;
        juce::File image;
        const char* says;
    };
    const Case cases[] = {
        { "", "Kp700", demo.image,
          "the image Kp800_V2.00.bin does not fit --model Kp700: the name must start with Kp700 for the model Kp700" },
        { "--verify-only", "Kp700", demo.image,
          "the image Kp800_V2.00.bin does not fit --model Kp700: the name must start with Kp700 for the model Kp700" },
        { "", "Kp800", misnamed,
          "the image fw_Kp800.bin does not fit --model Kp800: the name must start with Kp800 for the model Kp800" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + " " + c.model + " " + c.image.getFileName());
        juce::StringArray args { "--model", c.model, "--file", c.image.getFullPathName(), "--workdir", dir.getFullPathName(),
                                 "--virtual-module", "qzt242", "--log-json", log.getFullPathName() };
        if (*c.mode != 0)
            args.insert (0, c.mode);
        const auto r = runTool (args, root);
        EXPECT_EQ (r.status, 2);
        EXPECT_EQ (linesOf (r.err)[0], juce::String ("corvane-update: ") + c.says) << r.err;
        EXPECT_TRUE (r.out.isEmpty()) << r.out;
        EXPECT_FALSE (log.exists());
    }
}

TEST_F (CommandLineRun, PathFaultsAreSaidBeforeAnyPortIsOpened)
{
    const auto dir = root.getChildFile ("paths");
    const auto demo = makeDemo (dir, "qzt242");
    const auto flash = root.getChildFile ("flash.bin");
    struct Case
    {
        juce::StringArray extra;
        const char* says;
    };
    const Case cases[] = {
        { { "--flash-out", "/proc/corvane-flash.bin" }, "cannot be written" },
        { { "--trace", demo.image.getFullPathName() }, "is the image" },
        { { "--trace", dir.getChildFile ("Drivers/2_qzt242.bin").getFullPathName() }, "Drivers/" },
        { { "--workdir", demo.image.getFullPathName() }, "is not a folder" },
    };
    const auto imageBefore = demo.image.loadFileAsString();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.says);
        auto args = updateArgs (dir, demo, "qzt242");
        args.removeRange (args.indexOf ("--workdir"), 2);
        args.addArray (c.extra);
        if (! c.extra.contains ("--workdir"))
            args.addArray ({ "--workdir", dir.getFullPathName() });
        const auto r = runTool (args, root);
        EXPECT_EQ (r.status, 2);
        EXPECT_TRUE (r.err.startsWith ("corvane-update: ") && r.err.contains (c.says)) << r.err;
        EXPECT_TRUE (r.out.isEmpty()) << r.out; // not even "Connecting to Module"
    }
    EXPECT_EQ (demo.image.loadFileAsString(), imageBefore);
    EXPECT_TRUE (dir.getChildFile ("Drivers/2_qzt242.bin").getSize() > 0);
}

TEST_F (CommandLineRun, ClosedOutputDoesNotStopTheUpdate)
{
    // A reader that goes after the first line: the rest of the progress and the
    // messages find no reader, and the update still runs to its end.
    const auto dir = root.getChildFile ("pipe");
    const auto demo = makeDemo (dir, "qzt242");
    const auto flash = dir.getChildFile ("flash.bin");
    const auto status = root.getChildFile ("status.txt");
    const auto cmd = commandOf (updateArgs (dir, demo, "qzt242", { "--flash-out", flash.getFullPathName() }));
    ASSERT_EQ (shell (cmd + " 2>&1 | head -1 >/dev/null; echo ${PIPESTATUS[0]} >" + quoted (status.getFullPathName())), 0);
    EXPECT_EQ (status.loadFileAsString().trim(), "0");
    EXPECT_TRUE (flashHolds (flash, 0, demo.image, 0, demo.image.getSize()));

    // Both outputs closed from the start: the descriptors must not be taken by what
    // the program opens later. (The split-flash run prints enough that its lines,
    // written into JUCE's message queue, once stopped it for good.)
    const auto splitDir = root.getChildFile ("closed");
    const auto split = makeDemo (splitDir, "s29gl");
    const auto splitFlash = splitDir.getChildFile ("flash.bin");
    EXPECT_EQ (shell (commandOf (updateArgs (splitDir, split, "s29gl", { "--flash-out", splitFlash.getFullPathName() }))
                      + " >&- 2>&-"),
               0);
    EXPECT_TRUE (flashHolds (splitFlash, 0x8000000, split.image, 0x2000000, 0x2000000));
}

TEST_F (CommandLineRun, TwoRunsInOneFolderNeverVerifyEachOther)
{
    // Started together from one folder: a module that flips a bit and one without
    // faults. Sharing the temporary files, the faulty run could read back the other's
    // data and report a success; with the folder's lock the second run ends at once.
    const auto dir = root.getChildFile ("shared");
    const auto demo = makeDemo (dir, "qzt242");
    const auto faultyFlash = root.getChildFile ("faulty.bin"), cleanFlash = root.getChildFile ("clean.bin");
    auto part = [&] (const char* name, const juce::StringArray& extra)
    {
        const auto base = root.getChildFile (name).getFullPathName();
        return "(" + commandOf (updateArgs (dir, demo, "qzt242", extra)) + " >" + quoted (base + ".out") + " 2>"
             + quoted (base + ".err") + "; echo $? >" + quoted (base + ".status") + ") & ";
    };
    const auto both = part ("faulty", { "--fault", "bitflip@20", "--flash-out", faultyFlash.getFullPathName() })
                    + part ("clean", { "--flash-out", cleanFlash.getFullPathName() }) + "wait";
    auto statusOf = [&] (const char* name) { return root.getChildFile (juce::String (name) + ".status").loadFileAsString().trim(); };
    auto errOf = [&] (const char* name) { return root.getChildFile (juce::String (name) + ".err").loadFileAsString(); };

    constexpr int tries = 10;
    int lockedOut = 0;
    for (int i = 0; i < tries; ++i)
    {
        SCOPED_TRACE (i);
        ASSERT_EQ (shell (both), 0);
        EXPECT_EQ (statusOf ("faulty"), "1") << errOf ("faulty"); // never a success over a flipped bit
        EXPECT_TRUE (statusOf ("clean") == "0" || errOf ("clean").startsWith ("Another update is using the folder"))
            << errOf ("clean");
        if (statusOf ("clean") == "0")
        {
            EXPECT_TRUE (flashHolds (cleanFlash, 0, demo.image, 0, demo.image.getSize()));
        }
        for (const auto* name : { "faulty", "clean" })
            if (errOf (name).startsWith ("Another update is using the folder " + dir.getFullPathName() + "."))
                ++lockedOut;
    }
    // The runs overlap: in most tries one of them finds the folder taken.
    EXPECT_GT (lockedOut, 0);
}
