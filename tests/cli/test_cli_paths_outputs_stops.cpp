// Covers: cli/ConsoleView.cpp, cli/Options.cpp, cli/PortListing.cpp, cli/UpdateRun.cpp, cli/main.cpp, update/StepMachine.cpp, sim/DemoFolder.cpp, sim/ModulePresets.cpp, platform/MidiSystemLinux.cpp, platform/Platform.cpp, platform/PlatformLinux.cpp
// corvane-update run as a real process: paths of any bytes, outputs that cannot be
// written whole, stop signals, usage errors and a folder another update holds.
#include "cli/ConsoleView.h"
#include "platform/Platform.h"
#include "ToolRuns.h"

#include <gtest/gtest.h>
#include <csignal>
#include <thread>

using namespace corvane::test::tool;

namespace
{
// Runs the tool from `folder` with `arguments` as bash writes them, so that they can
// hold any bytes ($'\xff'); what it printed and its status.
Run runBash (const juce::String& arguments, const juce::File& folder)
{
    const auto outFile = folder.getChildFile ("stdout.txt"), errFile = folder.getChildFile ("stderr.txt");
    Run r;
    r.status = shell ("cd " + quoted (folder.getFullPathName()) + " && " + quoted (CORVANE_UPDATE_EXE) + " " + arguments
                      + " >" + quoted (outFile.getFullPathName()) + " 2>" + quoted (errFile.getFullPathName()));
    r.out = outFile.loadFileAsString();
    r.err = errFile.loadFileAsString();
    return r;
}

juce::String bashWords (const juce::StringArray& args)
{
    juce::StringArray q;
    for (const auto& a : args)
        q.add (quoted (a));
    return q.joinIntoString (" ");
}

// The last line of a file, without its line break.
juce::String lastLineOf (const juce::File& file)
{
    juce::StringArray lines;
    lines.addLines (file.loadFileAsString().trimEnd());
    return lines[lines.size() - 1];
}
} // namespace

// Every path check holds for names of any bytes the system allows, and an output is
// refused when it is a file the update reads, whatever name reaches it.
TEST_F (CommandLineRun, OutputsAreCheckedByTheFileTheyReachWhateverItsName)
{
    const auto dir = root.getChildFile ("w");
    const auto demo = makeDemo (dir, "qzt242");
    const auto driver = dir.getChildFile ("Drivers/2_qzt242.bin"), program = dir.getChildFile ("QzDoc/flashpgm.bin");
    ASSERT_EQ (shell ("cd " + quoted (root.getFullPathName()) + " && mkdir $'x\\xff\\xfe' && ln " + quoted (driver.getFullPathName())
                      + " driver-link && ln " + quoted (program.getFullPathName()) + " program-link && ln "
                      + quoted (demo.image.getFullPathName()) + " image-link"),
               0);
    const auto driverBefore = driver.loadFileAsString(), programBefore = program.loadFileAsString();
    const auto odd = root.getFullPathName() + "/x\\xFF\\xFE"; // the folder as messages show it

    struct Case
    {
        const char* extra;  // bash words
        int status;
        juce::String says;  // what standard error holds; empty: nothing
        const char* filled; // a file (bash word, in the run's folder) that must now hold something
    };
    const Case cases[] = {
        { "--log-json $'x\\xff\\xfe/l.jsonl'", 0, {}, "$'x\\xff\\xfe/l.jsonl'" },
        { "--trace $'x\\xff\\xfe/t.txt' --backup $'x\\xff\\xfe/b.bin'", 0, {}, "$'x\\xff\\xfe/b.bin'" },
        { "--flash-out $'x\\xff\\xfe/f.bin'", 0, {}, "$'x\\xff\\xfe/f.bin'" },
        { "--log-json $'x\\xff\\xfe/none/l.jsonl'", 2,
          "--log-json " + odd + "/none/l.jsonl: the folder " + odd + "/none does not exist", nullptr },
        { "--trace $'\\xff.txt'", 2,
          "--trace " + root.getFullPathName() + "/\\xFF.txt: its name holds bytes that are not text (UTF-8)", nullptr },
        { "--log-json driver-link", 2,
          "is the file Drivers/2_qzt242.bin of the working folder under another name: it would be overwritten", nullptr },
        { "--trace program-link", 2, "is the file QzDoc/flashpgm.bin of the working folder under another name", nullptr },
        { "--flash-out program-link", 2, "is the file QzDoc/flashpgm.bin of the working folder under another name", nullptr },
        { "--backup image-link", 2, "is the image: it would be overwritten", nullptr },
    };
    const auto base = bashWords (updateArgs (dir, demo, "qzt242"));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.extra);
        const auto r = runBash (base + " " + c.extra, root);
        EXPECT_EQ (r.status, c.status) << r.out << r.err;
        if (c.says.isEmpty())
        {
            EXPECT_TRUE (r.err.isEmpty()) << r.err;
        }
        else
        {
            EXPECT_TRUE (r.err.startsWith ("corvane-update: ") && r.err.contains (c.says)) << r.err;
        }
        if (c.filled != nullptr)
        {
            EXPECT_EQ (shell ("cd " + quoted (root.getFullPathName()) + " && test -s " + c.filled), 0);
        }
    }
    EXPECT_EQ (driver.loadFileAsString(), driverBefore);
    EXPECT_EQ (program.loadFileAsString(), programBefore);

    // A working folder whose own name is not text: said when it is missing, and the
    // update runs in it once it is there.
    const auto image = demo.image.getFileName();
    const auto inOdd = "--model " + quoted (demo.model) + " --file $'w\\xff/'" + quoted (image)
                     + " --workdir $'w\\xff' --virtual-module qzt242";
    const auto missing = runBash (inOdd, root);
    EXPECT_EQ (missing.status, 2);
    EXPECT_TRUE (missing.err.startsWith ("corvane-update: the image " + root.getFullPathName() + "/w\\xFF/" + image
                                         + " does not exist\n"))
        << missing.err;
    ASSERT_EQ (shell ("cd " + quoted (root.getFullPathName()) + " && mv w $'w\\xff'"), 0);
    const auto r = runBash (inOdd + " --log-json $'w\\xff/l.jsonl'", root);
    EXPECT_EQ (r.status, 0) << r.out << r.err;
    EXPECT_TRUE (r.out.contains (corvane::cli::successText));
    const auto log = root.getChildFile ("log-copy.jsonl");
    ASSERT_EQ (shell ("cd " + quoted (root.getFullPathName()) + " && cp $'w\\xff/l.jsonl' log-copy.jsonl"), 0);
    // The log names the folder as the system gives it, escaped, and stays valid UTF-8 text.
    EXPECT_TRUE (log.loadFileAsString().contains ("\"workdir\":\"" + root.getFullPathName() + "/w\\\\xFF\"")) << log.loadFileAsString();
}

// A demo folder whose name is not text is made under that very name (no second folder
// under a look-alike name), said escaped, and refused once it holds the demo.
TEST_F (CommandLineRun, ADemoFolderWhoseNameIsNotTextIsMadeUnderThatName)
{
    const auto demos = root.getChildFile ("demos");
    ASSERT_TRUE (demos.createDirectory());
    const auto r = runBash ("--make-demo $'d\\xff\\xfe/inner'", demos);
    EXPECT_EQ (r.status, 0) << r.err;
    EXPECT_TRUE (r.out.contains ("image=" + demos.getFullPathName() + "/d\\xFF\\xFE/inner/Kp800_V2.00.bin\n")) << r.out;
    EXPECT_EQ (shell ("cd " + quoted (demos.getFullPathName()) + " && test -s $'d\\xff\\xfe/inner/QzDoc/flashpgm.bin'"
                      + " && test -s $'d\\xff\\xfe/inner/Kp800_V2.00.bin' && test \"$(ls -d d* | wc -l)\" = 1"),
               0);
    const auto again = runBash ("--make-demo $'d\\xff\\xfe/inner'", demos);
    EXPECT_EQ (again.status, 2);
    EXPECT_TRUE (again.err.contains (demos.getFullPathName() + "/d\\xFF\\xFE/inner is not empty")) << again.err;
}

// An output that does not reach its file whole is said, and a run that went well ends
// with status 3; a run that failed keeps its own status.
TEST_F (CommandLineRun, AnOutputThatCannotBeWrittenWholeIsSaidAndGivesStatus3)
{
    const auto dir = root.getChildFile ("full");
    const auto demo = makeDemo (dir, "qzt242");
    struct Case
    {
        juce::StringArray extra;
        int status;
        const char* says;
    };
    const Case cases[] = {
        { { "--log-json", "/dev/full" }, 3, "corvane-update: the log /dev/full is incomplete: No space left on device\n" },
        { { "--trace", "/dev/full" }, 3, "corvane-update: the trace /dev/full is incomplete: No space left on device\n" },
        { { "--flash-out", "/dev/full" }, 3, "corvane-update: cannot write /dev/full" },
        { { "--log-json", "/dev/full", "--fault", "bitflip@40" }, 1, "corvane-update: the log /dev/full is incomplete" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.extra.joinIntoString (" "));
        const auto r = update (dir, demo, "qzt242", c.extra);
        EXPECT_EQ (r.status, c.status) << r.out << r.err;
        EXPECT_TRUE (r.err.contains (c.says)) << r.err;
        EXPECT_EQ (r.out.contains (corvane::cli::successText), c.status == 3);
    }
}

// SIGINT, SIGTERM and SIGHUP: before anything is erased the run stops at once; during
// an erase a first one waits for the block in flight, a second one stops at once.
// Either way the run says so, the log gets its outcome line, --flash-out is written,
// no temporary file is left and the folder's lock is free.
TEST_F (CommandLineRun, AStopSignalEndsTheRunCleanlyWithItsStatus)
{
    const auto dir = root.getChildFile ("sig");
    const auto demo = makeDemo (dir, "qzt242");
    const auto log = root.getChildFile ("l.jsonl"), flash = root.getChildFile ("f.bin"), backup = root.getChildFile ("b.bin");
    const auto pidFile = root.getChildFile ("pid");

    struct Case
    {
        int signal, signals, status;
        const char* fault;   // where the module falls silent, so the run waits there
        const char* waitFor; // the log line after which the signal comes
        juce::String says;   // standard error
    };
    // Where the module falls silent (the host messages it still answers): the identify
    // query is the first, the backup's read requests are the 13th to the 268th, the
    // first erase is the 277th and the block it starts is written from the 279th.
    const Case cases[] = {
        { SIGINT, 1, 130, "silence@1", "\"event\":\"start\"",
          "corvane-update: stopped by SIGINT before anything was erased: the module was not changed.\n" },
        { SIGHUP, 1, 129, "silence@5", "Module Connected",
          "corvane-update: stopped by SIGHUP before anything was erased: the module was not changed.\n" },
        { SIGTERM, 1, 143, "silence@100", "\"phase\":\"Reading\"",
          "corvane-update: stopped by SIGTERM before anything was erased: the module was not changed.\n" },
        { SIGINT, 2, 130, "silence@285", "\"event\":\"saved\"",
          "corvane-update: SIGINT: stopping once the block in flight is written (a second Ctrl-C stops at once)\n"
          "corvane-update: stopped at once by SIGINT: the module holds a half-written flash; a new update will repair it.\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.says);
        log.deleteFile(); flash.deleteFile(); backup.deleteFile();
        auto args = updateArgs (dir, demo, "qzt242", { "--fault", c.fault, "--log-json", log.getFullPathName(), "--flash-out",
                                                       flash.getFullPathName(), "--backup", backup.getFullPathName() });
        const auto out = root.getChildFile ("out.txt"), err = root.getChildFile ("err.txt"), status = root.getChildFile ("status");
        status.deleteFile();
        ASSERT_EQ (shell ("(" + commandOf (args) + " >" + quoted (out.getFullPathName()) + " 2>" + quoted (err.getFullPathName())
                          + " & echo $! >" + quoted (pidFile.getFullPathName()) + "; wait $!; echo $? >"
                          + quoted (status.getFullPathName()) + ") &"),
                   0);
        // The run reaches the place of the case (its log says so); then the signals come.
        bool reached = false;
        for (int i = 0; i < 2000 && ! reached; ++i)
        {
            reached = log.loadFileAsString().contains (c.waitFor);
            if (! reached)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        ASSERT_TRUE (reached) << log.loadFileAsString();
        if (c.signals > 1)
            // The erase follows the backup within milliseconds; the module then leaves the
            // block unanswered for the link's 13 s.
            std::this_thread::sleep_for (std::chrono::milliseconds (1000));
        const int pid = pidFile.loadFileAsString().trim().getIntValue();
        for (int n = 0; n < c.signals; ++n)
        {
            ASSERT_EQ (::kill (pid, c.signal), 0);
            // The second one after the first has been taken and said.
            for (int i = 0; i < 500 && n + 1 < c.signals && ! err.loadFileAsString().contains ("stopping once"); ++i)
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
        for (int i = 0; i < 3000 && ! status.existsAsFile(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        ASSERT_TRUE (status.existsAsFile());
        EXPECT_EQ (status.loadFileAsString().trim().getIntValue(), c.status);
        EXPECT_EQ (err.loadFileAsString(), c.says);
        EXPECT_TRUE (out.loadFileAsString().endsWith ("\n")); // the progress line is closed
        EXPECT_TRUE (lastLineOf (log).startsWith ("{\"event\":\"outcome\""));
        EXPECT_TRUE (lastLineOf (log).contains (juce::String ("\"result\":\"stopped\",\"signal\":\"")
                                                + (c.signal == SIGINT ? "SIGINT" : c.signal == SIGTERM ? "SIGTERM" : "SIGHUP")
                                                + "\",\"exit_status\":" + juce::String (c.status) + ","));
        EXPECT_TRUE (flash.existsAsFile());
        // The backup only when it was complete before the signal, and nothing half
        // written beside it.
        EXPECT_EQ (backup.existsAsFile(), c.signals > 1);
        EXPECT_EQ (root.getNumberOfChildFiles (juce::File::findFiles, "b*"), backup.existsAsFile() ? 1 : 0);
        EXPECT_EQ (shell ("flock -n " + quoted (dir.getChildFile ("QzDoc/Update.lock").getFullPathName()) + " true"), 0);
    }
}

// A usage error says its one line and where the help is; a folder that another update
// holds is said before any connection is.
TEST_F (CommandLineRun, AUsageErrorPointsToHelpAndABusyFolderIsSaidBeforeConnecting)
{
    const auto bad = runTool ({ "--model", "Kp999", "--file", "x.bin" }, root);
    EXPECT_EQ (bad.status, 2);
    juce::StringArray lines;
    lines.addLines (bad.err.trimEnd());
    ASSERT_EQ (lines.size(), 2) << bad.err;
    EXPECT_TRUE (lines[0].startsWith ("corvane-update: unknown model")) << bad.err;
    EXPECT_EQ (lines[1], "Run 'corvane-update --help' for the options.");
    EXPECT_TRUE (bad.out.isEmpty());

    const auto dir = root.getChildFile ("busy");
    const auto demo = makeDemo (dir, "qzt242");
    const auto out = root.getChildFile ("out.txt"), err = root.getChildFile ("err.txt");
    const int status = shell ("flock " + quoted (dir.getChildFile ("QzDoc/Update.lock").getFullPathName()) + " "
                              + commandOf (updateArgs (dir, demo, "qzt242")) + " >" + quoted (out.getFullPathName()) + " 2>"
                              + quoted (err.getFullPathName()));
    EXPECT_EQ (status, 1);
    EXPECT_TRUE (err.loadFileAsString().startsWith ("Another update is using the folder " + dir.getFullPathName()))
        << err.loadFileAsString();
    EXPECT_FALSE (out.loadFileAsString().contains ("Connecting to Module")) << out.loadFileAsString();
}

// A name in the system's bytes as text and back: valid UTF-8 stays as it is, every
// other byte comes back whole and is shown as \xNN.
TEST (SystemNames, BytesThatAreNotTextComeBackWholeAndShowEscaped)
{
    struct Case
    {
        const char* bytes;
        bool text;
        const char* shown;
    };
    const Case cases[] = {
        { "plain/name.bin", true, "plain/name.bin" },
        { "caf\xC3\xA9/\xF0\x9F\x8E\xB5", true, "caf\xC3\xA9/\xF0\x9F\x8E\xB5" },
        { "x\xFF\xFE/l.jsonl", false, "x\\xFF\\xFE/l.jsonl" },
        { "overlong \xC0\x80", false, "overlong \\xC0\\x80" },
        { "surrogate \xED\xA0\x80", false, "surrogate \\xED\\xA0\\x80" },
        { "cut \xE2\x82", false, "cut \\xE2\\x82" },
        { "past U+10FFFF \xF4\x90\x80\x80", false, "past U+10FFFF \\xF4\\x90\\x80\\x80" },
        { "latin-1 \xE9t\xE9", false, "latin-1 \\xE9t\\xE9" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shown);
        const auto text = corvane::textFromSystemName (c.bytes);
        EXPECT_EQ (corvane::systemNameOf (text), std::string (c.bytes));
        EXPECT_EQ (corvane::holdsBytesNotText (text), ! c.text);
        EXPECT_EQ (corvane::escapedName (text), juce::String::fromUTF8 (c.shown));
    }
}
