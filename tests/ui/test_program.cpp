// Covers: app/LoopWake.cpp, app/Main.cpp, app/WaveProgrammerApplication.cpp, app/WindowOptions.cpp, app/WindowPlatform.cpp, sim/SessionOptions.cpp, platform/MessagePump.cpp, platform/MidiSystemLinux.cpp, platform/SleepHoldLinux.cpp
// corvane-updater as a process: what it says and how it ends before any window opens.
#include "app/WindowOptions.h"
#include "app/WindowPlatform.h"
#include "platform/MidiSystem.h"
#include "support/HelpText.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <corvane/Version.h>
#include <juce_core/juce_core.h>

namespace corvane::test
{
namespace
{
struct Outcome
{
    int status = -1;
    juce::String output;
};

Outcome run (const juce::StringArray& args)
{
    juce::ChildProcess process;
    Outcome o;
    if (! process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return o;
    o.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (20000);
    o.status = (int) process.getExitCode();
    return o;
}

// The id of the visible window named "warning" of the process `pid`, once it is there
// (empty if it has not come within half a minute). Other tests' windows share the display,
// so every condition must hold at once (--all: by default xdotool takes a window that
// meets any one of them, another program's warning or this program's main window). A
// search that ends on an X error (another program's window gone while xdotool walks the
// window tree, under load) is started again; only a window id on its standard output
// counts, never an error it printed.
juce::String warningWindowOf (const juce::String& pid)
{
    const auto until = juce::Time::getMillisecondCounter() + 30000;
    while (juce::Time::getMillisecondCounter() < until)
    {
        juce::ChildProcess search;
        if (! search.start (juce::StringArray { "timeout", "30", "xdotool", "search", "--sync", "--all", "--onlyvisible",
                                                "--pid", pid, "--name", "^warning$" },
                            juce::ChildProcess::wantStdOut))
            return {};
        const auto found = search.readAllProcessOutput().trim();
        if (found.isNotEmpty() && found.containsOnly ("0123456789\n"))
            return found;
        juce::Thread::sleep (50);
    }
    return {};
}
} // namespace

TEST (UpdaterProgram, EndsWithAMessageWhenItCannotOrNeedNotOpenItsWindow)
{
    struct Case
    {
        juce::StringArray args;
        int status;
        juce::String said;
    };
    const juce::String exe (CORVANE_UPDATER_EXE);
    const Case cases[] = {
        { { "env", "-u", "DISPLAY", exe, "--virtual-module", "qzt242" }, 1, "no display" },
        { { exe, "--help" }, 0, "usage: corvane-updater" },
        // The release, without a display (manual pages are made from it on build machines).
        { { "env", "-u", "DISPLAY", exe, "--version" }, 0, juce::String ("corvane-updater ") + releaseVersion + "\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto o = run (c.args);
        EXPECT_EQ (o.status, c.status) << o.output;
        EXPECT_TRUE (o.output.contains (c.said)) << o.output;
    }
    EXPECT_TRUE (readsAsAManualPage (windowUsageText()));
}

// The window's platform asks for the system's MIDI system only where the ports are the
// system's: with a virtual module the search runs whatever the computer lacks.
TEST (UpdaterProgram, OnlyTheSystemsPortsNeedAMidiSystem)
{
    WindowPlatform withVirtualModule ([] {}), withSystemPorts ({});
    juce::String advice = "left over", systemAdvice;
    EXPECT_TRUE (withVirtualModule.hasMidiSystem (advice));
    EXPECT_TRUE (advice.isEmpty());
    const bool systemHasOne = checkMidiSystem (systemAdvice);
    EXPECT_EQ (withSystemPorts.hasMidiSystem (advice), systemHasOne);
    EXPECT_EQ (advice, systemAdvice);
}

// What the window does not take (a file dropped on it, a mistyped option, an option of
// the virtual module without one) is ignored: the window opens and a warning says what.
TEST (UpdaterProgram, OpensItsWindowAndSaysWhatItIgnored)
{
    struct Case
    {
        juce::StringArray args;
        const char* said;
    };
    const Case cases[] = {
        { { "Kp800_V2.bin" }, "Ignored, not understood: Kp800_V2.bin" },
        { { "--virtual-modul", "qzt242" }, "Ignored, not understood: --virtual-modul qzt242" },
        { { "--flash-out", "flash.bin" }, "Ignored, not understood: --flash-out " },
        { { "--virtual-module", "nonsense" }, "Ignored, not understood: --virtual-module nonsense" },
    };
    const ScratchFolder scratch { "corvane-window-args-" };
    const auto& folder = scratch.dir;
    ASSERT_TRUE (folder.getChildFile ("Drivers").createDirectory());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto errors = folder.getChildFile ("stderr.txt"), pidFile = folder.getChildFile ("pid");
        pidFile.deleteFile();
        juce::StringArray quoted;
        for (const auto& a : c.args)
            quoted.add (a.quoted ('\''));
        // The shell notes its process id, which the program keeps once it takes its place.
        juce::ChildProcess program;
        ASSERT_TRUE (program.start (juce::StringArray { "sh", "-c", "cd " + folder.getFullPathName().quoted ('\'') + " && echo $$ >"
                                                                         + pidFile.getFullPathName().quoted ('\'') + " && exec "
                                                                         + juce::String (CORVANE_UPDATER_EXE).quoted ('\'') + " "
                                                                         + quoted.joinIntoString (" ") + " 2>"
                                                                         + errors.getFullPathName().quoted ('\'') },
                                    0));
        for (int i = 0; i < 3000 && ! pidFile.loadFileAsString().endsWith ("\n"); ++i)
            juce::Thread::sleep (10);
        const auto pid = pidFile.loadFileAsString().trim();
        ASSERT_TRUE (pid.isNotEmpty());
        // The warning's window comes up over the main window; the program runs on.
        EXPECT_TRUE (warningWindowOf (pid).isNotEmpty());
        EXPECT_TRUE (program.isRunning());
        EXPECT_TRUE (errors.loadFileAsString().contains (c.said)) << errors.loadFileAsString();
        program.kill();
        program.waitForProcessToFinish (10000);
    }
}

} // namespace corvane::test
