// Covers: sim/DemoFiles.cpp, sim/ModulePresets.cpp, sim/SessionOptions.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, sim/VirtualSession.cpp
// The front ends' virtual module: its flash from a file and back into one.
#include "sim/DemoFiles.h"
#include "sim/SessionOptions.h"
#include "sim/VirtualSession.h"

#include <gtest/gtest.h>

namespace corvane::test
{
namespace
{
// Opens a virtual session for one preset and closes it when the test's scope ends, also when a
// failed ASSERT leaves the test early.
struct Session
{
    explicit Session (const char* preset)
    {
        juce::String error;
        // ASSERT_TRUE needs a function that returns void, so a constructor has to use EXPECT_TRUE:
        // a failed open marks the test as failed but does not stop it.
        EXPECT_TRUE (session.open (preset, {}, {}, error)) << error;
    }
    ~Session() { session.close(); }
    VirtualSession session;
};

// Reads the whole file into a vector, so one EXPECT_EQ against the expected image compares the
// length as well as the bytes.
std::vector<uint8_t> contentsOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    return { bytes, bytes + block.getSize() };
}

class FlashFiles : public ::testing::Test
{
public:
    // Each TemporaryFile only picks a free path; the tests create the file there, and its
    // destructor deletes it. GoogleTest builds a new fixture per test, so no file carries over.
    juce::TemporaryFile in { ".bin" }, out { ".bin" };
};

TEST_F (FlashFiles, WhatIsLoadedIsTheFlashAndIsWrittenOutAgain)
{
    ImageSpec spec;
    spec.size = 0x30001; // ends inside a sector
    ASSERT_TRUE (writeImageFile (in.getFile(), spec));
    Session s ("qzt242");
    juce::String error;
    ASSERT_TRUE (s.session.loadFlash (in.getFile(), error)) << error;
    EXPECT_EQ (s.session.module->readFlash (0, 0x30001), makeImageBytes (spec));
    // The image's last byte is at 0x30000, so 0x30001 is the first address the file does not cover
    // and must still read as erased.
    EXPECT_EQ (s.session.module->flashByte (0x30001), 0xFF);
    ASSERT_TRUE (s.session.writeFlash (out.getFile(), error)) << error;
    // The whole flash: the file's bytes, then the erased rest as FF.
    auto whole = makeImageBytes (spec);
    // 0x1000000 is the full 16 MiB of this preset's flash; resize keeps the image bytes and
    // appends FF only after them.
    whole.resize (0x1000000, 0xFF);
    EXPECT_EQ (contentsOf (out.getFile()), whole);
}

TEST_F (FlashFiles, SplitFlashLoadsBothChipsAcrossTheGap)
{
    // File offsets are module addresses, so the file spans 128 MiB plus 4 KiB to reach the second
    // chip. Everything but the two marker bytes is FF, the gap included, and such a gap must not
    // stop the load.
    std::vector<uint8_t> bytes (0x8000000 + 0x1000, 0xFF);
    bytes[5] = 0x12;
    bytes[0x8000000 + 7] = 0x34;
    ASSERT_TRUE (in.getFile().replaceWithData (bytes.data(), bytes.size()));
    Session s ("s29gl");
    juce::String error;
    ASSERT_TRUE (s.session.loadFlash (in.getFile(), error)) << error;
    EXPECT_EQ (s.session.module->flashByte (5), 0x12);
    EXPECT_EQ (s.session.module->flashByte (0x8000007), 0x34);
}

// Refused with a reason, and the flash keeps what it held.
TEST_F (FlashFiles, FilesThatDoNotFitTheModuleAreRefused)
{
    struct Case
    {
        const char* what;
        const char* preset;
        // Gets the fixture's temporary file and returns the file to load, which may be another
        // one: the folder case returns its parent, the missing case a sibling that is not there.
        std::function<juce::File (const juce::File&)> make;
        const char* reason;
    };
    // The first file is one byte longer than the 0x1000000 of flash and all FF, so its size alone
    // must refuse it.
    const Case cases[] = {
        { "larger than the flash", "qzt242",
          [] (const juce::File& f) { f.replaceWithData (std::vector<uint8_t> (0x1000001, 0xFF).data(), 0x1000001); return f; },
          "more than the module's flash" },
        { "data between the chips", "s29gl",
          [] (const juce::File& f)
          {
              std::vector<uint8_t> b (0x2000100, 0xFF);
              // A single byte other than FF, 16 bytes before the file's end and past the first
              // chip, is enough for a refusal; compare the split flash test, where the gap is all
              // FF and loads.
              b[0x20000F0] = 0;
              f.replaceWithData (b.data(), b.size());
              return f;
          },
          "where the module has no flash" },
        { "a folder", "qzt242", [] (const juce::File& f) { return f.getParentDirectory(); }, "is a folder" },
        { "a missing file", "qzt242", [] (const juce::File& f) { return f.getSiblingFile ("no-such-flash.bin"); }, "cannot read" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Session s (c.preset);
        // Taken before the load, so that a refusal that had already written something in the first
        // 128 KiB would show up below.
        const auto before = s.session.module->readFlash (0, 0x20000);
        juce::String error;
        EXPECT_FALSE (s.session.loadFlash (c.make (in.getFile()), error));
        EXPECT_TRUE (error.contains (c.reason)) << error;
        EXPECT_EQ (s.session.module->readFlash (0, 0x20000), before);
    }
}

} // namespace
} // namespace corvane::test

namespace corvane::test
{
namespace
{
// --module-timing, as all three programs take it: instant, the real pace, or the real
// pace sped up; every preset has a real pace, kept in proportion when sped up.
TEST (ModuleTiming, TheOptionSetsThePresetsRealPaceSpedUp)
{
    // For rows with ok false, realistic and speedUp are only fillers: the loop goes on to the next
    // row before it compares them.
    struct Case
    {
        const char* text;
        bool ok;
        bool realistic;
        double speedUp;
    };
    const Case cases[] = {
        { "instant", true, false, 1.0 },     { "realistic", true, true, 1.0 },    { "realistic:100", true, true, 100.0 },
        { "Realistic:2.5", true, true, 2.5 }, { "realistic:0", false, false, 0 }, { "realistic:", false, false, 0 },
        { "realistic:-3", false, false, 0 },  { "realistic:1e3", false, false, 0 }, { "fast", false, false, 0 },
        { "", false, false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto taken = takeSessionArguments ({ "--virtual-module", "qzt242", "--module-timing", c.text }, juce::File());
        EXPECT_EQ (taken.error.isEmpty(), c.ok) << taken.error;
        if (! c.ok)
            continue;
        EXPECT_EQ (taken.options.pace.realistic, c.realistic);
        EXPECT_EQ (taken.options.pace.speedUp, c.speedUp);
        // The pace has to survive being turned back into option words: a realistic one appears
        // there as --module-timing with its paceText, an instant one does not.
        EXPECT_EQ (taken.options.moduleOptionWords().contains ("--module-timing " + paceText (taken.options.pace)), c.realistic);
    }

    for (const auto& name : presetNames())
    {
        SCOPED_TRACE (name);
        const auto real = realisticTiming (name);
        // Checked first because the products below would also hold for a timing of zeros.
        EXPECT_FALSE (real.isInstant());
        EXPECT_TRUE (modulePreset (name, {})->timing.isInstant());
        // At 100 times the pace, durations shrink and rates grow by the same factor: an erase of
        // 500 ms would take 5 ms, and 3000 bytes per second would become 300000.
        const auto fast = modulePreset (name, { true, 100.0 })->timing;
        EXPECT_DOUBLE_EQ (fast.sectorEraseMs * 100.0, real.sectorEraseMs);
        EXPECT_DOUBLE_EQ (fast.latencyMs * 100.0, real.latencyMs);
        EXPECT_DOUBLE_EQ (fast.hostToModuleBytesPerSecond, real.hostToModuleBytesPerSecond * 100.0);
        EXPECT_DOUBLE_EQ (fast.moduleToHostBytesPerSecond, real.moduleToHostBytesPerSecond * 100.0);
    }
}

} // namespace
} // namespace corvane::test
