// Covers: cli/Options.cpp, cli/PortListing.cpp, cli/UpdateRun.cpp, cli/main.cpp, update/PaceRecord.cpp, sim/DemoFolder.cpp, sim/ModulePresets.cpp, platform/MidiSystemLinux.cpp, platform/PlatformLinux.cpp
// corvane-update run as a process against the virtual module, with something hostile at
// the name of a record it keeps in QzDoc/: a link to a device, a pipe, a folder, a file
// far too large or nested too deep, a kept pace at a rate no module keeps. Each run ends
// by itself (a safety kill far beyond any run's time would show a hang as its own
// status), says once that the record is ignored, updates the module, and the next run is
// sound. No case waits for a time-out: the pipe passes because it is never waited on.
#include "ToolRuns.h"
#include "update/PaceRecord.h"

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane::test::tool
{
namespace
{
// The run, killed (status 137) only if it has not ended by itself within two minutes:
// each of these takes a few seconds at most.
Run boundedRun (const juce::StringArray& args, const juce::File& folder)
{
    const auto outFile = folder.getChildFile ("stdout.txt"), errFile = folder.getChildFile ("stderr.txt");
    const auto line = "timeout -s KILL 120 " + commandOf (args) + " >" + quoted (outFile.getFullPathName()) + " 2>"
                      + quoted (errFile.getFullPathName()) + " </dev/null";
    Run r;
    r.status = shell (line);
    r.out = outFile.loadFileAsString();
    r.err = errFile.loadFileAsString();
    return r;
}

int occurrences (const juce::String& text, const juce::String& part)
{
    int n = 0;
    for (int at = text.indexOf (part); at >= 0; at = text.indexOf (at + 1, part))
        ++n;
    return n;
}

const char* path (const juce::File& f) { return f.getFullPathName().toRawUTF8(); }

struct Hostile
{
    const char* name;
    std::function<void (const juce::File&)> make;
    const char* says; // part of the reason given
    bool replaceable; // an update can put its own record there
};

const Hostile hostileNames[] = {
    { "a link to /dev/zero", [] (auto& at) { ASSERT_EQ (symlink ("/dev/zero", path (at)), 0); }, "a device", true },
    { "a link to /dev/urandom", [] (auto& at) { ASSERT_EQ (symlink ("/dev/urandom", path (at)), 0); }, "a device", true },
    { "a pipe (FIFO)", [] (auto& at) { ASSERT_EQ (mkfifo (path (at), 0600), 0); }, "a pipe (FIFO)", true },
    { "a folder holding a file", [] (auto& at) { ASSERT_TRUE (at.getChildFile ("x").create()); }, "a folder", false },
    { "a file of 300 MB (sparse)",
      [] (auto& at) { ASSERT_TRUE (at.create()); ASSERT_EQ (truncate (path (at), 300000000), 0); }, "300000000 bytes", true },
    { "JSON nested 60000 deep",
      [] (auto& at) { ASSERT_TRUE (at.replaceWithText (juce::String::repeatedString ("[", 60000))); }, "plain values", true },
};

class KeptFileHostile : public CommandLineRun
{
protected:
    void SetUp() override
    {
        CommandLineRun::SetUp();
        demo = makeDemo (root.getChildFile ("proto"), "qzt242");
    }
    // A fresh copy of the demo folder.
    juce::File folder (const juce::String& name)
    {
        const auto dir = root.getChildFile (name);
        EXPECT_TRUE (root.getChildFile ("proto").copyDirectoryTo (dir));
        return dir;
    }
    Demo in (const juce::File& dir) const { return { demo.model, dir.getChildFile (demo.image.getFileName()) }; }
    tool::Run updateIn (const juce::File& dir, const juce::StringArray& extra = {})
    {
        return boundedRun (updateArgs (dir, in (dir), "qzt242", extra), dir);
    }
    tool::Run infoIn (const juce::File& dir) { return boundedRun ({ "--info", "--workdir", dir.getFullPathName(), "--virtual-module", "qzt242" }, dir); }

    Demo demo;
};

// The resume record: a plain update, --resume and --info each say once that it cannot be
// used and why; the updates update the module and remove it (what they cannot remove, a
// folder holding a file, stays and is said again); the next update is sound.
TEST_F (KeptFileHostile, AResumeRecordThatIsNoFileIsSaidOnceAndTheUpdateGoesOn)
{
    for (const auto& h : hostileNames)
    {
        for (const char* mode : { "update", "resume", "info" })
        {
            SCOPED_TRACE (juce::String (h.name) + ", " + mode);
            const auto dir = folder (juce::String (mode) + "-" + juce::String ((int) (&h - hostileNames)));
            const auto record = dir.getChildFile ("QzDoc/update-progress.json");
            h.make (record);
            if (HasFatalFailure())
                return;
            const auto flash = dir.getChildFile ("flash.bin");
            const bool info = juce::String (mode) == "info";
            const auto r = info ? infoIn (dir)
                                : updateIn (dir, juce::String (mode) == "resume"
                                                     ? juce::StringArray { "--resume", "--flash-out", flash.getFullPathName() }
                                                     : juce::StringArray { "--flash-out", flash.getFullPathName() });
            ASSERT_EQ (r.status, 0) << r.out << r.err;
            const auto said = info ? r.out : r.err;
            const auto start = info ? "A record of an interrupted update is kept in " + record.getFullPathName() + ", but it cannot be used: "
                                    : "corvane-update: warning: the record " + record.getFullPathName() + " cannot be used: ";
            EXPECT_EQ (occurrences (said, start), 1) << said;
            EXPECT_TRUE (said.contains (h.says)) << said;
            if (! info)
            {
                EXPECT_TRUE (r.out.contains ("Your firmware has been updated.")) << r.out;
                EXPECT_TRUE (flashHolds (flash, 0, in (dir).image, 0, in (dir).image.getSize()));
                EXPECT_EQ (record.exists() || record.isSymbolicLink(), ! h.replaceable);
            }
            const auto next = updateIn (dir);
            EXPECT_EQ (next.status, 0) << next.err;
            EXPECT_TRUE (next.out.contains ("Your firmware has been updated.")) << next.out;
            EXPECT_EQ (next.err.contains ("cannot be used"), info || ! h.replaceable) << next.err; // --info leaves it
        }
    }
}

// The kept pace: an update at a real module's pace (100 times faster) ends by itself,
// updated, says no time of its own before it starts, and leaves the pace it measured in
// place of whatever stood there; the next update says how long it takes. --info, which
// does not read the pace, is not disturbed either.
TEST_F (KeptFileHostile, AKeptPaceThatIsNoFileIsReplacedByTheUpdatesOwn)
{
    for (const auto& h : hostileNames)
    {
        SCOPED_TRACE (h.name);
        const auto dir = folder ("pace-" + juce::String ((int) (&h - hostileNames)));
        const auto pace = dir.getChildFile ("QzDoc/module-pace.json");
        h.make (pace);
        if (HasFatalFailure())
            return;
        const auto info = infoIn (dir);
        EXPECT_EQ (info.status, 0) << info.err;
        const auto r = updateIn (dir, { "--module-timing", "realistic:100" });
        ASSERT_EQ (r.status, 0) << r.out << r.err;
        EXPECT_TRUE (r.out.contains ("Your firmware has been updated.")) << r.out;
        EXPECT_FALSE (r.out.contains ("At the pace this module kept")) << r.out;
        EXPECT_EQ (occurrences (r.err, "corvane-update: warning: the kept pace " + pace.getFullPathName() + " cannot be used: "), 1)
            << r.err;
        EXPECT_TRUE (r.err.contains (h.says)) << r.err;
        const auto next = updateIn (dir);
        EXPECT_EQ (next.status, 0) << next.err;
        EXPECT_EQ (readKeptPace (pace).has_value(), h.replaceable);
        EXPECT_EQ (next.out.contains ("At the pace this module kept in its last update here, this update takes about "), h.replaceable)
            << next.out;
    }
}

// A kept pace of this very module whose rate is no module's pace: no time is said, the
// log holds no expected_time and no negative time, and the update goes on.
TEST_F (KeptFileHostile, AKeptRateNoModuleKeepsSaysNoTime)
{
    const auto measured = folder ("measured");
    ASSERT_EQ (updateIn (measured, { "--module-timing", "realistic:100" }).status, 0);
    const auto kept = measured.getChildFile ("QzDoc/module-pace.json").loadFileAsString();
    const auto rate = readKeptPace (measured.getChildFile ("QzDoc/module-pace.json"));
    ASSERT_TRUE (rate && rate->rates[(size_t) WorkSegment::Kind::write]) << kept;
    // The kept pace with its write rate's line in another rate.
    const auto withRate = [&] (const char* odd)
    {
        auto lines = linesOf (kept);
        for (auto& line : lines)
            if (line.contains ("\"write_bytes_per_ms\": "))
                line = line.upToFirstOccurrenceOf (":", true, false) + " " + odd + (line.endsWith (",") ? "," : "");
        return lines.joinIntoString ("\n");
    };

    for (const char* odd : { "1e-300", "1e300", "-5", "0", "\"NaN\"", "1e999" })
    {
        SCOPED_TRACE (odd);
        const auto dir = folder ("rate-" + juce::String (juce::String (odd).hashCode()));
        const auto text = withRate (odd);
        ASSERT_NE (text, kept);
        ASSERT_TRUE (dir.getChildFile ("QzDoc/module-pace.json").replaceWithText (text));
        const auto log = dir.getChildFile ("log.jsonl");
        const auto r = updateIn (dir, { "--log-json", log.getFullPathName() });
        ASSERT_EQ (r.status, 0) << r.err;
        EXPECT_TRUE (r.out.contains ("Your firmware has been updated.")) << r.out;
        EXPECT_FALSE (r.out.contains ("At the pace this module kept")) << r.out;
        EXPECT_TRUE (logEvents (log, "expected_time").isEmpty());
        EXPECT_EQ (logEvents (log, "kept_pace_ignored").size(), 1);
        EXPECT_FALSE (log.loadFileAsString().contains ("\":-")) << "a negative number in the log";
    }
    // The record as it was measured still says the time.
    const auto dir = folder ("as-measured");
    ASSERT_TRUE (dir.getChildFile ("QzDoc/module-pace.json").replaceWithText (kept));
    EXPECT_TRUE (updateIn (dir).out.contains ("At the pace this module kept"));
}

} // namespace
} // namespace corvane::test::tool
