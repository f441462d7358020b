// Covers: link/JuceMidiPorts.cpp, sim/PortBridge.cpp, sim/SessionOptions.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, sim/VirtualSession.cpp, platform/MidiSystemLinux.cpp, modulesim/SimOptions.cpp, modulesim/main.cpp
// corvane-module-sim run as a real process: its usage, and its ports where the machine
// has a MIDI system or its one-line advice where it has none.
#include "modulesim/SimOptions.h"
#include "platform/MidiSystem.h"
#include "support/HelpText.h"

#include <corvane/Version.h>

#include <gtest/gtest.h>

namespace
{
struct Run
{
    // Stays -1 when the process cannot start or does not end in time, a value no test expects, so
    // either failure shows.
    int status = -1;
    juce::String output; // standard output and error
};

Run runModuleSim (const juce::StringArray& args)
{
    juce::StringArray command { CORVANE_MODULE_SIM_EXE };
    command.addArray (args);
    juce::ChildProcess process;
    Run r;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return r;
    // Read before the wait: a child whose output pipe fills up would block and not finish. The
    // read lasts until the output ends, so the 20 seconds count from then.
    r.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish (20000))
        r.status = (int) process.getExitCode();
    return r;
}

TEST (ModuleSimProgram, SaysHowToUseIt)
{
    const auto help = runModuleSim ({ "--help" });
    EXPECT_EQ (help.status, 0);
    EXPECT_TRUE (help.output.startsWith ("usage: corvane-module-sim")) << help.output;
    EXPECT_EQ (help.output, corvane::modulesim::simUsageText());
    EXPECT_TRUE (corvane::test::readsAsAManualPage (help.output));

    const auto version = runModuleSim ({ "--version" });
    EXPECT_EQ (version.status, 0);
    EXPECT_EQ (version.output, juce::String ("corvane-module-sim ") + corvane::releaseVersion + "\n");

    // A command line it cannot use gives 2, apart from the 1 for a machine without a MIDI system
    // in the next test.
    const auto bad = runModuleSim ({ "--preset", "nope" });
    EXPECT_EQ (bad.status, 2);
    EXPECT_TRUE (bad.output.contains ("unknown virtual module preset \"nope\"")) << bad.output;
}

TEST (ModuleSimProgram, BringsItsPortsUpOrSaysWhatIsMissing)
{
    // The short idle limit makes the program end by itself; without it the read in runModuleSim
    // would go on waiting.
    const auto run = runModuleSim ({ "--preset", "regular-listed", "--idle-exit", "0.3" });
    juce::String advice;
    // The same check, made in this process, decides which outcome to expect and supplies the
    // advice, so the test can pass on either kind of machine.
    if (corvane::checkMidiSystem (advice))
    {
        EXPECT_EQ (run.status, 0) << run.output;
        EXPECT_TRUE (run.output.contains ("corvane-module-sim: ports up: \"Kp800 MIDI\"\n")) << run.output;
        EXPECT_TRUE (run.output.contains ("idle, ending")) << run.output;
    }
    else
    {
        EXPECT_EQ (run.status, 1);
        EXPECT_EQ (run.output, "corvane-module-sim: " + advice + "\n");
    }
}

} // namespace
