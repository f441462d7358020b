// Covers: update/KeptFiles.cpp, update/PaceRecord.cpp, update/ResumeRecord.cpp, platform/SmallFileLinux.cpp
// The records kept in QzDoc/ (the resume record, the kept pace) read as the outside input
// they are: whatever stands at their names, a reading ends at once with a reason (never
// waits on a pipe, never reads a device, never takes gigabytes or a nesting that would
// exhaust the stack), and a record written there replaces the name itself, never what a
// link at it points to.
#include "platform/SmallFile.h"
#include "support/ScratchFolder.h"
#include "update/KeptFiles.h"
#include "update/PaceRecord.h"
#include "update/ResumeRecord.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane
{
namespace
{
const char* path (const juce::File& f) { return f.getFullPathName().toRawUTF8(); }

ResumeRecord aRecord()
{
    ResumeRecord r;
    r.identity = { juce::String::repeatedString ("ab", 32), 0x200000, "Kp800", juce::String::repeatedString ("0f", 32),
                   "QZT242", "NOR128_T", "qzt242", 16 };
    r.verifiedBlocks = 7;
    r.lastImageOffset = 0x120000;
    r.time = "2026-12-18T14:00:00.000Z";
    return r;
}

KeptPace aPace()
{
    KeptPace p { "Kp800", juce::String::repeatedString ("0f", 32), "QZT242", "NOR128_T", {} };
    p.rates[(size_t) WorkSegment::Kind::write] = 5.7;
    return p;
}

juce::String nested (int depth) { return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth); }

// What can stand at a record's name, and what its reading says of it.
struct Hostile
{
    const char* name;
    std::function<void (const juce::File& at, const juce::File& scratch)> make;
    const char* says; // part of the reason given
};

const Hostile hostileNames[] = {
    { "a link to /dev/zero", [] (auto& at, auto&) { ASSERT_EQ (symlink ("/dev/zero", path (at)), 0); }, "a device" },
    { "a link to /dev/urandom", [] (auto& at, auto&) { ASSERT_EQ (symlink ("/dev/urandom", path (at)), 0); }, "a device" },
    { "a pipe (FIFO) nobody writes", [] (auto& at, auto&) { ASSERT_EQ (mkfifo (path (at), 0600), 0); }, "a pipe (FIFO)" },
    { "a link to a pipe",
      [] (auto& at, auto& scratch)
      {
          ASSERT_EQ (mkfifo (path (scratch.getChildFile ("pipe")), 0600), 0);
          ASSERT_EQ (symlink (path (scratch.getChildFile ("pipe")), path (at)), 0);
      },
      "a pipe (FIFO)" },
    { "a folder", [] (auto& at, auto&) { ASSERT_TRUE (at.createDirectory()); }, "a folder" },
    { "a folder holding a file",
      [] (auto& at, auto&) { ASSERT_TRUE (at.getChildFile ("inside").create()); }, "a folder" },
    { "a file of 4 GiB (sparse)", [] (auto& at, auto&) { ASSERT_TRUE (at.create()); ASSERT_EQ (truncate (path (at), 1LL << 32), 0); },
      "it holds 4294967296 bytes, more than the 65536 it may hold" },
    { "a file one byte over the bound",
      [] (auto& at, auto&) { ASSERT_TRUE (at.replaceWithText (juce::String::repeatedString (" ", (int) largestKeptFileBytes + 1))); },
      "more than the 65536" },
    { "JSON nested 60000 deep", [] (auto& at, auto&) { ASSERT_TRUE (at.replaceWithText (nested (30000))); },
      "not a JSON object of plain values" },
    { "bytes that are not text",
      [] (auto& at, auto&) { ASSERT_TRUE (at.replaceWithData ("{\"format\":\xFF\xFE\x01}", 14)); }, "not text" },
    { "a zero byte inside", [] (auto& at, auto&) { ASSERT_TRUE (at.replaceWithData ("{\"format\"\0:1}", 13)); }, "not text" },
    { "a link to itself", [] (auto& at, auto&) { ASSERT_EQ (symlink (path (at), path (at)), 0); }, "cannot be read" },
};

TEST (KeptFiles, WhateverStandsAtARecordsNameItsReadingEndsAtOnceWithAReason)
{
    for (const auto& h : hostileNames)
    {
        SCOPED_TRACE (h.name);
        test::ScratchFolder scratch ("corvane-kept-files-");
        const auto record = scratch.file ("update-progress.json"), pace = scratch.file ("module-pace.json");
        const auto side = scratch.file ("side");
        ASSERT_TRUE (side.createDirectory());
        h.make (record, scratch.dir);
        h.make (pace, side);
        if (::testing::Test::HasFatalFailure())
            return;

        const auto reading = readResumeRecord (record);
        EXPECT_EQ (reading.status, RecordReading::Status::unreadable);
        EXPECT_TRUE (reading.why.contains (h.says)) << reading.why;
        const auto paceReading = readPaceRecord (pace);
        EXPECT_EQ (paceReading.status, PaceReading::Status::unusable);
        EXPECT_TRUE (paceReading.why.contains (h.says)) << paceReading.why;
        EXPECT_FALSE (readKeptPace (pace));
    }
}

TEST (KeptFiles, ALinkToARecordIsReadAndALinkToNothingIsNoRecord)
{
    test::ScratchFolder scratch ("corvane-kept-files-");
    const auto elsewhere = scratch.file ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    ASSERT_TRUE (writeResumeRecord (elsewhere.getChildFile ("r.json"), aRecord()));
    ASSERT_TRUE (writeKeptPace (elsewhere.getChildFile ("p.json"), aPace()));
    const auto record = scratch.file ("update-progress.json"), pace = scratch.file ("module-pace.json");
    ASSERT_EQ (symlink (path (elsewhere.getChildFile ("r.json")), path (record)), 0);
    ASSERT_EQ (symlink (path (elsewhere.getChildFile ("p.json")), path (pace)), 0);
    EXPECT_EQ (readResumeRecord (record).status, RecordReading::Status::ok);
    const auto kept = readKeptPace (pace);
    ASSERT_TRUE (kept);
    EXPECT_EQ (kept->rates, aPace().rates);

    ASSERT_TRUE (elsewhere.deleteRecursively());
    EXPECT_EQ (readResumeRecord (record).status, RecordReading::Status::none);
    EXPECT_EQ (readPaceRecord (pace).status, PaceReading::Status::none);
}

TEST (KeptFiles, ASmallFileIsReadUpToItsBoundAndNotAByteBeyond)
{
    test::ScratchFolder scratch ("corvane-kept-files-");
    const auto file = scratch.file ("f");
    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("x", 100)));
    auto read = readSmallFile (file, 100);
    EXPECT_EQ (read.status, SmallFileReading::Status::ok);
    EXPECT_EQ (read.bytes, std::string (100, 'x'));
    read = readSmallFile (file, 99);
    EXPECT_EQ (read.status, SmallFileReading::Status::tooLarge);
    EXPECT_TRUE (read.bytes.empty());
    ASSERT_TRUE (file.replaceWithText ({}));
    read = readSmallFile (file, 100);
    EXPECT_EQ (read.status, SmallFileReading::Status::ok);
    EXPECT_TRUE (read.bytes.empty());
    EXPECT_EQ (readSmallFile (scratch.file ("none"), 100).status, SmallFileReading::Status::missing);
}

// A kept rate is used only as a pace a module on a MIDI port can keep; anything else
// makes the record unusable, with its reason, so that no figure is reckoned from it.
TEST (KeptFiles, AKeptRateOutsideAModulesPaceIsNeverUsed)
{
    test::ScratchFolder scratch ("corvane-kept-files-");
    const auto file = scratch.file ("module-pace.json");
    ASSERT_TRUE (writeKeptPace (file, aPace()));
    const auto text = file.loadFileAsString();
    ASSERT_TRUE (text.contains ("\"write_bytes_per_ms\": 5.7")) << text;
    const std::pair<const char*, bool> rates[] = {
        { "5.7", true },      { "0.1", true },       { "1500", true },    { "1500.001", false }, { "0.099", false },
        { "1e-300", false },  { "1e300", false },    { "-3", false },     { "0", false },        { "\"NaN\"", false },
        { "\"5.7\"", false }, { "1e999", false },    { "9223372036854775807", false },        { "true", false },
    };
    for (const auto& [rate, usable] : rates)
    {
        SCOPED_TRACE (rate);
        ASSERT_TRUE (file.replaceWithText (text.replace ("\"write_bytes_per_ms\": 5.7", juce::String ("\"write_bytes_per_ms\": ") + rate)));
        const auto reading = readPaceRecord (file);
        EXPECT_EQ (reading.status, usable ? PaceReading::Status::ok : PaceReading::Status::unusable) << reading.why;
        EXPECT_EQ (reading.why.isEmpty(), usable);
    }
    // A measured rate that is no module's is not written either.
    auto odd = aPace();
    odd.rates[(size_t) WorkSegment::Kind::erase] = 1e-300;
    odd.rates[(size_t) WorkSegment::Kind::read] = std::numeric_limits<double>::infinity();
    ASSERT_TRUE (writeKeptPace (file, odd));
    const auto back = readKeptPace (file);
    ASSERT_TRUE (back);
    EXPECT_EQ (back->rates, aPace().rates);
}

// A record is written beside its name and renamed onto it: whatever stood there (a pipe,
// a link to a device or to another file) is replaced by the record, without a wait and
// without a byte written through the link. A folder is left as it is, and nothing is
// written beside it.
TEST (KeptFiles, ARecordWrittenOverWhateverStandsAtItsNameReplacesTheNameItself)
{
    const auto writeBoth = [] (const juce::File& dir)
    {
        return writeResumeRecord (dir.getChildFile ("update-progress.json"), aRecord())
               && writeKeptPace (dir.getChildFile ("module-pace.json"), aPace());
    };
    const std::pair<const char*, std::function<void (const juce::File&, const juce::File&)>> places[] = {
        { "a pipe", [] (auto& at, auto&) { ASSERT_EQ (mkfifo (path (at), 0600), 0); } },
        { "a link to /dev/null", [] (auto& at, auto&) { ASSERT_EQ (symlink ("/dev/null", path (at)), 0); } },
        { "a link to another file",
          [] (auto& at, auto& other)
          {
              ASSERT_TRUE (other.replaceWithText ("the user's own"));
              ASSERT_EQ (symlink (path (other), path (at)), 0);
          } },
    };
    for (const auto& [name, make] : places)
    {
        SCOPED_TRACE (name);
        test::ScratchFolder scratch ("corvane-kept-files-");
        make (scratch.file ("update-progress.json"), scratch.file ("other-record"));
        make (scratch.file ("module-pace.json"), scratch.file ("other-pace"));
        ASSERT_TRUE (writeBoth (scratch.dir));
        for (const char* file : { "update-progress.json", "module-pace.json" })
        {
            struct stat st {};
            ASSERT_EQ (lstat (path (scratch.file (file)), &st), 0);
            EXPECT_TRUE (S_ISREG (st.st_mode)) << file;
        }
        EXPECT_EQ (readResumeRecord (scratch.file ("update-progress.json")).status, RecordReading::Status::ok);
        EXPECT_TRUE (readKeptPace (scratch.file ("module-pace.json")));
        for (const char* other : { "other-record", "other-pace" })
        {
            if (scratch.file (other).existsAsFile())
            {
                EXPECT_EQ (scratch.file (other).loadFileAsString(), "the user's own");
            }
        }
    }

    test::ScratchFolder scratch ("corvane-kept-files-");
    ASSERT_TRUE (scratch.file ("update-progress.json").createDirectory());
    ASSERT_TRUE (scratch.file ("module-pace.json").createDirectory());
    ASSERT_TRUE (scratch.file ("module-pace.json").getChildFile ("kept").replaceWithText ("inside"));
    EXPECT_FALSE (writeResumeRecord (scratch.file ("update-progress.json"), aRecord()));
    EXPECT_FALSE (writeKeptPace (scratch.file ("module-pace.json"), aPace()));
    EXPECT_TRUE (scratch.file ("update-progress.json").isDirectory());
    EXPECT_EQ (scratch.file ("module-pace.json").getChildFile ("kept").loadFileAsString(), "inside");
    EXPECT_EQ (scratch.dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2) << "a file left beside";
}

// The record is written under its name with ".part" added before the rename: what an
// earlier run (or anyone) left at that name is removed, never written through; a folder
// there stops the write and the old record stays. Both durabilities take the same way.
TEST (KeptFiles, WhatStandsBesideARecordIsRemovedNeverWrittenThrough)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File& part, const juce::File& other)> make;
        bool written;
    };
    const Case cases[] = {
        { "nothing", [] (auto&, auto&) {}, true },
        { "a file left from a crash", [] (auto& part, auto&) { ASSERT_TRUE (part.replaceWithText ("{\"verified_blocks\":9")); }, true },
        { "a link to another file",
          [] (auto& part, auto& other)
          {
              ASSERT_TRUE (other.replaceWithText ("the user's own"));
              ASSERT_EQ (symlink (path (other), path (part)), 0);
          },
          true },
        { "a folder", [] (auto& part, auto&) { ASSERT_TRUE (part.getChildFile ("kept").create()); }, false },
    };
    for (const auto durability : { Durability::written, Durability::onDisk })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (c.name);
            test::ScratchFolder scratch ("corvane-kept-files-");
            const auto target = scratch.file ("update-progress.json");
            ASSERT_TRUE (target.replaceWithText ("old"));
            const auto part = scratch.file ("update-progress.json.part");
            c.make (part, scratch.file ("other"));
            EXPECT_EQ (replaceSmallFile (target, "new\n", durability), c.written);
            EXPECT_EQ (target.loadFileAsString(), c.written ? "new\n" : "old");
            EXPECT_EQ (part.exists(), ! c.written) << "what is left beside";
            if (scratch.file ("other").exists())
            {
                EXPECT_EQ (scratch.file ("other").loadFileAsString(), "the user's own");
            }
        }
}

// The keeper of a running update's record writes a block's record at once when the last
// was written a spacing ago, holds one that comes sooner (each newer one replacing it)
// until one is due or it is settled, and writes a record of another update, or of fewer
// blocks, at once. The clock is the test's own.
TEST (KeptFiles, ARunningUpdatesRecordIsWrittenAtMostOnceASpacingUntilSettled)
{
    test::ScratchFolder scratch ("corvane-kept-files-");
    double now = 0.0;
    ResumeRecordKeeper keeper (scratch.file ("update-progress.json"), [&] { return now; }, 1000.0);
    const auto onDisk = [&] { return readResumeRecord (keeper.file()).record.verifiedBlocks; };
    auto record = [] (int verified)
    {
        auto r = aRecord();
        r.verifiedBlocks = verified;
        r.lastImageOffset = (verified - 1) * 0x20000;
        return r;
    };

    ASSERT_TRUE (keeper.keep (record (1)));
    EXPECT_EQ (onDisk(), 1) << "the first at once";
    now = 400.0;
    ASSERT_TRUE (keeper.keep (record (2)));
    ASSERT_TRUE (keeper.keep (record (3)));
    EXPECT_EQ (onDisk(), 1) << "sooner than the spacing: held";
    now = 1000.0;
    ASSERT_TRUE (keeper.keep (record (4)));
    EXPECT_EQ (onDisk(), 4) << "due: the newest";
    now = 1200.0;
    ASSERT_TRUE (keeper.keep (record (5)));
    ASSERT_TRUE (keeper.settle());
    EXPECT_EQ (onDisk(), 5) << "settled";
    ASSERT_TRUE (keeper.keep (record (2)));
    EXPECT_EQ (onDisk(), 2) << "fewer blocks: another run's, at once";
    auto other = record (3);
    other.identity.imageSha256 = juce::String::repeatedString ("cd", 32);
    ASSERT_TRUE (keeper.keep (other));
    EXPECT_EQ (readResumeRecord (keeper.file()).record.identity.imageSha256, other.identity.imageSha256) << "another image, at once";

    now = 1300.0;
    other.verifiedBlocks = 4;
    other.lastImageOffset = 3 * 0x20000;
    ASSERT_TRUE (keeper.keep (other));
    keeper.forget();
    EXPECT_FALSE (keeper.file().exists());
    ASSERT_TRUE (keeper.settle());
    EXPECT_FALSE (keeper.file().exists()) << "a forgotten record is never written";
    ASSERT_TRUE (keeper.keep (record (1)));
    EXPECT_EQ (onDisk(), 1) << "after forgetting, the next at once";

    ASSERT_TRUE (keeper.file().deleteFile() && keeper.file().createDirectory());
    now = 5000.0;
    EXPECT_FALSE (keeper.keep (record (2))) << "a folder at the name";
}

} // namespace
} // namespace corvane
