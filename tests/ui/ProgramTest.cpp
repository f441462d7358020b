// corvane-updater as a process: what it says and how it ends before any window opens.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace corvane::test
{
namespace
{
struct Outcome
{
    // Stays -1 when the process cannot be started, which matches none of the expected statuses 0,
    // 1 and 2.
    int status = -1;
    juce::String output;
};

Outcome run (const juce::StringArray& args)
{
    juce::ChildProcess process;
    Outcome o;
    if (! process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return o;
    // Read before waiting: this drains the pipe until the child closes it, so a child with much to
    // say cannot block on a full pipe. The 20-second limit below starts only after that.
    o.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (20000);
    o.status = (int) process.getExitCode();
    return o;
}
} // namespace

TEST (UpdaterProgram, EndsWithAMessageWhenItCannotOrNeedNotOpenItsWindow)
{
    struct Case
    {
        juce::StringArray args;
        int status;
        const char* said;
    };
    const juce::String exe (CORVANE_UPDATER_EXE);
    // env drops DISPLAY for the child alone; the preset is a known one, so the missing display is
    // what ends the run.
    const Case cases[] = {
        { { "env", "-u", "DISPLAY", exe, "--virtual-module", "qzt242" }, 1, "no display" },
        { { exe, "--bogus" }, 2, "unknown option \"--bogus\"" },
        { { exe, "--flash-out", "flash.bin" }, 2, "need --virtual-module" },
        { { exe, "--virtual-module", "nonsense" }, 2, "unknown virtual module preset" },
        { { exe, "--help" }, 0, "usage: corvane-updater" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto o = run (c.args);
        EXPECT_EQ (o.status, c.status) << o.output;
        EXPECT_TRUE (o.output.contains (c.said)) << o.output;
    }
}

} // namespace corvane::test
