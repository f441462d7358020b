/*
 * Builds shell-quoted command lines for the update program, runs them through std::system, and
 * hands back the exit status with both output streams, captured in files. A demo run comes first:
 * the model and image path parsed from its output feed the argument list of later updates. The
 * remaining helpers read what a run left behind, its flash file and its JSON log. The fixture
 * gives each test its own folder and removes it afterwards.
 */
#pragma once
// corvane-update run as a real process from the tests: the program's outputs and exit
// status, demo folders made by the program itself, and checks of the flash it wrote.
#include "support/Sanitizers.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>

namespace corvane::test::tool
{
struct Run
{
    int status = -1;
    juce::String out, err;
};

// A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
// escaped quote and reopens it: it's becomes 'it'\''s'.
inline juce::String quoted (const juce::String& s) { return "'" + s.replace ("'", "'\\''") + "'"; }

inline juce::String commandOf (const juce::StringArray& args)
{
    juce::String cmd = quoted (CORVANE_UPDATE_EXE);
    for (const auto& a : args)
        cmd << " " << quoted (a);
    return cmd;
}

// Blocks until the program ends. The folder must exist, and the two capture files have fixed
// names, so runs sharing a folder must not overlap.
inline Run runTool (const juce::StringArray& args, const juce::File& folder)
{
    const auto outFile = folder.getChildFile ("stdout.txt");
    const auto errFile = folder.getChildFile ("stderr.txt");
    juce::String cmd = commandOf (args);
    cmd << " >" << quoted (outFile.getFullPathName()) << " 2>" << quoted (errFile.getFullPathName());
    Run r;
    const int raw = std::system (cmd.toRawUTF8());
    // std::system returns a wait status, not the exit code; -1 marks a shell that did not exit
    // normally.
    r.status = WIFEXITED (raw) ? WEXITSTATUS (raw) : -1;
    r.out = outFile.loadFileAsString();
    r.err = errFile.loadFileAsString();
    return r;
}

struct Demo
{
    juce::String model;
    juce::File image;
};

// Runs in the parent of dir, which must therefore exist already. A failed run is recorded with
// EXPECT because ASSERT needs a void function, so the caller still gets a Demo, possibly with
// empty fields.
inline Demo makeDemo (const juce::File& dir, const juce::String& preset, int64_t imageSize = -1)
{
    juce::StringArray args { "--make-demo", dir.getFullPathName(), "--virtual-module", preset };
    if (imageSize > 0)
        args.addArray ({ "--image-size", juce::String (imageSize) });
    const auto r = runTool (args, dir.getParentDirectory());
    EXPECT_EQ (r.status, 0) << r.err;
    Demo d;
    juce::StringArray lines;
    lines.addLines (r.out);
    for (const auto& l : lines)
    {
        if (l.startsWith ("model="))
            d.model = l.fromFirstOccurrenceOf ("=", false, false);
        if (l.startsWith ("image="))
            d.image = juce::File (l.fromFirstOccurrenceOf ("=", false, false));
    }
    return d;
}

inline juce::StringArray updateArgs (const juce::File& dir, const Demo& demo, const juce::String& preset,
                               const juce::StringArray& extra = {})
{
    juce::StringArray args { "--model", demo.model, "--file", demo.image.getFullPathName(), "--workdir",
                             dir.getFullPathName(), "--virtual-module", preset };
    args.addArray (extra);
    return args;
}

inline Run update (const juce::File& dir, const Demo& demo, const juce::String& preset, const juce::StringArray& extra = {})
{
    return runTool (updateArgs (dir, demo, preset, extra), dir.getParentDirectory());
}

// Runs a shell command line; returns its exit status.
inline int shell (const juce::String& line)
{
    // The line is quoted as one word, so the outer shell leaves its variables, globs and
    // redirections for bash to interpret.
    const int raw = std::system (("/bin/bash -c " + quoted (line)).toRawUTF8());
    return WIFEXITED (raw) ? WEXITSTATUS (raw) : -1;
}

// True when `flash` holds image bytes [from, from + count) at flashOffset.
inline bool flashHolds (const juce::File& flash, int64_t flashOffset, const juce::File& image, int64_t from, int64_t count)
{
    juce::FileInputStream f (flash), i (image);
    if (! f.openedOk() || ! i.openedOk() || ! f.setPosition (flashOffset) || ! i.setPosition (from))
        return false;
    std::vector<char> a (1 << 20), b (1 << 20);
    while (count > 0)
    {
        const int n = (int) std::min<int64_t> (count, (int64_t) a.size());
        // A short read counts as a mismatch, so a range reaching past the end of either file gives
        // false.
        if (f.read (a.data(), n) != n || i.read (b.data(), n) != n || std::memcmp (a.data(), b.data(), (size_t) n) != 0)
            return false;
        count -= n;
    }
    return true;
}

class CommandLineRun : public ::testing::Test
{
protected:
    juce::TemporaryFile temp;
    juce::File root;
    void SetUp() override
    {
        root = temp.getFile();
        // A fatal failure here keeps the test body from running without its folder.
        ASSERT_TRUE (root.createDirectory());
    }
    void TearDown() override { root.deleteRecursively(); }
};

// The text's lines, without the empty one after its last line break.
inline juce::StringArray linesOf (const juce::String& text)
{
    juce::StringArray lines;
    lines.addLines (text.trimEnd());
    return lines;
}

// The JSON log's lines for one event kind.
inline juce::StringArray logEvents (const juce::File& log, const juce::String& event)
{
    juce::StringArray found;
    // Matches only when event is the first key, written without spaces; the closing quote keeps
    // "start" from matching a longer name.
    for (const auto& l : linesOf (log.loadFileAsString()))
        if (l.startsWith ("{\"event\":\"" + event + "\""))
            found.add (l);
    return found;
}

} // namespace corvane::test::tool
