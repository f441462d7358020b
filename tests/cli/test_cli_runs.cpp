// corvane-update run as a real process, against the virtual module.
#include "cli/ConsoleView.h"
#include "sim/DemoFiles.h"

#include <gtest/gtest.h>
#include <cstdlib>

namespace
{
struct Run
{
    int status = -1;
    juce::String out, err;
};

juce::String quoted (const juce::String& s) { return "'" + s.replace ("'", "'\\''") + "'"; }

Run runTool (const juce::StringArray& args, const juce::File& folder)
{
    const auto outFile = folder.getChildFile ("stdout.txt");
    const auto errFile = folder.getChildFile ("stderr.txt");
    juce::String cmd = quoted (CORVANE_UPDATE_EXE);
    for (const auto& a : args)
        cmd << " " << quoted (a);
    cmd << " >" << quoted (outFile.getFullPathName()) << " 2>" << quoted (errFile.getFullPathName());
    Run r;
    const int raw = std::system (cmd.toRawUTF8());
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

Demo makeDemo (const juce::File& dir, const juce::String& preset, int64_t imageSize = -1)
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

Run update (const juce::File& dir, const Demo& demo, const juce::String& preset, const juce::StringArray& extra = {})
{
    juce::StringArray args { "--model", demo.model, "--file", demo.image.getFullPathName(), "--workdir",
                             dir.getFullPathName(), "--virtual-module", preset };
    args.addArray (extra);
    return runTool (args, dir.getParentDirectory());
}

// True when `flash` holds image bytes [from, from + count) at flashOffset.
bool flashHolds (const juce::File& flash, int64_t flashOffset, const juce::File& image, int64_t from, int64_t count)
{
    juce::FileInputStream f (flash), i (image);
    if (! f.openedOk() || ! i.openedOk() || ! f.setPosition (flashOffset) || ! i.setPosition (from))
        return false;
    std::vector<char> a (1 << 20), b (1 << 20);
    while (count > 0)
    {
        const int n = (int) std::min<int64_t> (count, (int64_t) a.size());
        if (f.read (a.data(), n) != n || i.read (b.data(), n) != n || std::memcmp (a.data(), b.data(), (size_t) n) != 0)
            return false;
        count -= n;
    }
    return true;
}

constexpr bool sanitized =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

class CommandLineRun : public ::testing::Test
{
protected:
    juce::TemporaryFile temp;
    juce::File root;
    void SetUp() override
    {
        root = temp.getFile();
        ASSERT_TRUE (root.createDirectory());
    }
    void TearDown() override { root.deleteRecursively(); }
};
} // namespace

TEST_F (CommandLineRun, EveryPresetUpdatesFromItsDemoFolder)
{
    for (const auto* preset : { "qzt242", "qzt242-kp3800", "qzt205", "s29gl", "full-size", "plain-blocks", "km52",
                                "regular-ping", "regular-listed" })
    {
        SCOPED_TRACE (preset);
        if (sanitized && juce::String (preset) == "full-size")
            continue; // 192 MiB: measured in the normal build only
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

TEST_F (CommandLineRun, TwoPassFlashHoldsBothHalves)
{
    const auto dir = root.getChildFile ("s29gl");
    const auto demo = makeDemo (dir, "s29gl", 0x4000000);
    ASSERT_EQ (demo.image.getSize(), 0x4000000);
    const auto flash = dir.getChildFile ("flash.bin");
    const auto r = update (dir, demo, "s29gl", { "--flash-out", flash.getFullPathName() });
    ASSERT_EQ (r.status, 0) << r.err;
    EXPECT_EQ (flash.getSize(), 0x8000000 + 0x2000000);
    EXPECT_TRUE (flashHolds (flash, 0, demo.image, 0, 0x2000000));
    EXPECT_TRUE (flashHolds (flash, 0x8000000, demo.image, 0x2000000, 0x2000000));
}

TEST_F (CommandLineRun, FaultsEndWithTheirWarningAndNoSuccess)
{
    const auto dir = root.getChildFile ("faults");
    const auto demo = makeDemo (dir, "qzt242");
    struct Case
    {
        const char* fault;
        juce::String warning;
    };
    const Case cases[] = {
        { "bitflip@20", "There is somgthing wrong when writing!" },
        { "status-03@12", "Device has no response!" },
        { "second-module@1", "There are more than one Flash connected!" },
        { "reject-drivers@1", "There is no suitable driver! " + dir.getChildFile ("Drivers").getFullPathName() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fault);
        const auto r = update (dir, demo, "qzt242", { "--fault", c.fault });
        EXPECT_EQ (r.status, 1);
        EXPECT_EQ (r.err.trimEnd(), c.warning);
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

    const auto list = runTool ({ "--list-ports" }, root);
    EXPECT_EQ (list.status, 0) << list.err;
    EXPECT_TRUE (list.out.contains ("MIDI inputs ("));
}
