// Every failure event of the link from its cause, and the verify against the image.
#include "LinkFixture.h"

#include <filesystem>

namespace corvane::test
{
namespace
{
struct Rig : LinkFixture
{
    Rig (bool linked, bool driver, std::vector<ModuleFault> faults = {})
    {
        config = presetConfig ("qzt242", std::move (faults));
        addModule (config);
        if (linked)
            linkUp();
        else
            makeLink();
        if (driver)
            uploadDriver (config);
        writeBytes (image, imageBytes);
    }
    ModuleConfig config;
    Bytes imageBytes = patternBytes (0x30000, 17);
    juce::File image = scratch.file ("image.bin");
};
} // namespace

TEST (Failures, EachCauseGivesItsEvent)
{
    struct Case
    {
        const char* name;
        bool linked, driver;
        std::vector<ModuleFault> faults;
        std::function<void (Rig&)> act;
        std::vector<int> expected;
        bool timerStops = false; // the failure stops the timer; other failures leave it as it was
    };
    const std::vector<Case> cases = {
        { "driver upload without a linked output", false, false, {},
          [] (Rig& s) {
              const auto d = makeDriverBytes (s.config.driver);
              s.link->loadDriverData (d.data(), d.size());
          },
          { 8 } },
        { "command 05 without a linked output", false, false, {}, [] (Rig& s) { s.link->sendCommand05 (0); }, { 8 } },
        { "zero fill without a linked output", false, false, {}, [] (Rig& s) { s.link->zeroFill (0, 0, 0, 0x800); }, { 8 } },
        { "driver file missing", true, false, {}, [] (Rig& s) { s.link->loadDriverFile (s.scratch.file ("none.bin")); }, { 5 } },
        { "program at an offset inside a sector", true, true, {}, [] (Rig& s) { s.link->programFile (s.image, 0, 0, 0x800, 0x800); }, { 14 }, true },
        { "program with no sector table", true, false, {}, [] (Rig& s) { s.link->programFile (s.image, 0, 0, 0, 0x800); }, { 14 }, true },
        { "erase with no sector table", true, false, {}, [] (Rig& s) { s.link->eraseRegion (0, 0, 0x800); }, { 14 }, true },
        { "read with no sector table", true, false, {},
          [] (Rig& s) {
              s.link->openReadTarget (s.scratch.file ("read.bin"), 0, 0, 0x800);
              s.link->startRead();
          },
          { 14 }, true },
        { "read starting past the table", true, true, {},
          [] (Rig& s) {
              s.link->openReadTarget (s.scratch.file ("read.bin"), 0, 0x900000, 0x800);
              s.link->startRead();
          },
          { 14 }, true },
        { "program with nothing left in the image", true, true, {}, [] (Rig& s) { s.link->programFile (s.image, 0, 0x18000, 0, 0); }, { 15 }, true },
        { "program a missing image", true, true, {},
          [] (Rig& s) { EXPECT_TRUE (s.link->programFile (s.scratch.file ("none.bin"), 0, 0, 0, 0x800)); }, { 23 } },
        { "write a region of a missing image", true, true, {},
          [] (Rig& s) { EXPECT_TRUE (s.link->writeFileRegion (s.scratch.file ("none.bin"), 0, 0, 0, 0x800)); }, { 23 }, true },
        { "write a region beyond the image's end", true, true, {},
          [] (Rig& s) { EXPECT_TRUE (s.link->writeFileRegion (s.image, 0, 0x18001, 0, 0x800)); }, { 23 }, true },
        // The link reads the image block by block: one that shrinks after its job
        // opened it ends the write, before the first block or in the middle.
        { "program an image that shrinks before its first block", true, true, {},
          [] (Rig& s) {
              s.link->programFile (s.image, 0, 0, 0, 0x800);
              std::filesystem::resize_file (s.image.getFullPathName().toStdString(), 0x100);
          },
          { 23 }, true },
        { "write a region of an image that shrinks in the middle", true, true, {},
          [] (Rig& s) {
              s.link->writeFileRegion (s.image, 0, 0, 0, 0);
              std::filesystem::resize_file (s.image.getFullPathName().toStdString(), 0x28000);
          },
          { 23 }, true },
        { "read target cannot be created", true, true, {},
          [] (Rig& s) { EXPECT_FALSE (s.link->openReadTarget (s.scratch.file ("no-such-dir").getChildFile ("x.rom"), 0, 0, 0x800)); },
          { 32 } },
        { "read without a target", true, true, {}, [] (Rig& s) { s.link->startRead(); }, { 32 }, true },
        { "status 03 from the module", true, true, { { FaultKind::status03, 2 } }, // the driver block had the first status
          [] (Rig& s) { s.link->programFile (s.image, 0, 0, 0, 0x800); }, { 42 }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig s (c.linked, c.driver, c.faults);
        const bool timerBefore = s.link->timerActive();
        c.act (s);
        s.settle();
        EXPECT_EQ (s.events.codes(), c.expected);
        if (c.linked)
        {
            EXPECT_EQ (s.link->timerActive(), c.timerStops ? false : timerBefore);
        }
    }
}

TEST (Failures, ADriverWithoutSectorsLeavesNoTable)
{
    Rig s (true, true);
    ASSERT_FALSE (s.link->sectorTable().empty());
    auto spec = s.config.driver;
    spec.regions.clear();
    writeDriverFile (s.scratch.file ("empty.bin"), spec);
    s.link->loadDriverFile (s.scratch.file ("empty.bin"));
    s.settle();
    EXPECT_EQ (s.events.codes(), std::vector<int> { 6 });
    EXPECT_TRUE (s.link->sectorTable().empty());
}

TEST (Failures, VerifyComparesTheReadBackWithTheImageFromTheOffset)
{
    struct Case
    {
        const char* name;
        int offset;
        std::function<Bytes (const Bytes& image)> readBack; // empty: no read-back file
        std::vector<Event> expected;
        bool failed;
    };
    const int length = 0x30000;
    const std::vector<Case> cases = {
        { "equal", 0x10000, [] (const Bytes& i) { return Bytes (i.begin() + 0x10000, i.begin() + 0x30000); }, { { 0, 36, 0x20000 } }, false },
        { "longer than the rest of the image", 0x28000,
          [] (const Bytes& i) {
              auto b = Bytes (i.begin() + 0x28000, i.end());
              b.resize (0x20000, 0x5A);
              return b;
          },
          { { 0, 36, 0x20000 } }, false },
        { "offset at the image's end compares nothing", length, [] (const Bytes&) { return Bytes (100, 1); }, { { 0, 36, 0x20000 } }, false },
        { "offset one past the image's end", length + 1, [] (const Bytes&) { return Bytes (100, 1); }, { { 33, 0, 0 } }, true },
        { "one byte differs in the second chunk", 0x10000,
          [] (const Bytes& i) {
              auto b = Bytes (i.begin() + 0x10000, i.begin() + 0x30000);
              b[0x1ABCD] ^= 0x10;
              return b;
          },
          { { 34, 0, 0 } }, true },
        { "read-back file missing", 0, {}, { { 48, 0, 0 } }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig s (true, true);
        OpenImage open (s.image);
        const auto readBack = s.scratch.file ("compare.rom");
        if (c.readBack)
            writeBytes (readBack, c.readBack (s.imageBytes));
        s.link->openReadTarget (s.scratch.file ("other.rom"), 0, 0, 0x800); // a job whose timer runs
        EXPECT_EQ (s.link->verifyAgainstFile (open.file, length, c.offset, readBack), c.failed);
        EXPECT_EQ (s.link->engineState(), EngineState::idle);
        EXPECT_FALSE (s.link->timerActive());
        s.settle();
        EXPECT_EQ (s.events.events, c.expected);
    }
}

TEST (Failures, VerifyWithoutAnOpenImageFailsInsteadOfCrashing)
{
    Rig s (true, true);
    const auto readBack = s.scratch.file ("compare.rom");
    writeBytes (readBack, Bytes (16, 0));
    EXPECT_TRUE (s.link->verifyAgainstFile (nullptr, 0x1000, 0, readBack));
    s.settle();
    EXPECT_EQ (s.events.codes(), std::vector<int> { 33 });
}

} // namespace corvane::test
