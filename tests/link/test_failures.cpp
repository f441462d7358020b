// Covers: update/ReadBackCompare.cpp, link/Communication.cpp, link/Discovery.cpp, link/FileOperations.cpp, link/PortSharing.cpp, sim/DemoFiles.cpp, sim/ModulePresets.cpp, sim/ModuleWire.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, platform/MessagePump.cpp, platform/PlatformLinux.cpp
// Every failure event of the link from its cause, and the verify against the image.
#include "LinkFixture.h"
#include "update/ReadBackCompare.h"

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
        module = &addModule (config);
        if (linked)
            linkUp();
        else
            makeLink();
        if (driver)
            uploadDriver (config);
        writeBytes (image, imageBytes);
    }
    ModuleConfig config;
    VirtualModule* module = nullptr;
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

// A verify compares the file of the read that last fetched its whole range, as that read
// left it, with the image from the offset, up to the end of the image. Any other file,
// or that file cut short, grown or replaced, differs before a byte is compared.
TEST (Failures, VerifyComparesTheWholeReadBackWithTheImageFromTheOffset)
{
    struct Case
    {
        const char* name;
        int offset;              // into the image
        int readFrom, readBytes; // the flash range read into compare.rom; the flash holds the image
        std::function<void (Rig&, const juce::File& readBack)> after; // done to the file after the read
        int expected; // 0: the block agrees, else the failure's event code
        bool failed;
        std::function<void (Rig&)> before = {}; // done to the flash before the read
        const char* verified = "compare.rom";   // the file the verify names
    };
    const int length = 0x30000;
    static constexpr int mapEnd = 0x1000000; // the qzt242's 16 MiB
    const auto keep = [] (uintmax_t bytes)
    {
        return [bytes] (Rig&, const juce::File& f) { std::filesystem::resize_file (f.getFullPathName().toStdString(), bytes); };
    };
    const auto unchanged = [] (Rig&, const juce::File&) {};
    const int verified = 0, differs = event::verifyDifference;
    const std::vector<Case> cases = {
        { "equal", 0x10000, 0x10000, 0x20000, unchanged, verified, false },
        { "longer than the rest of the image", 0x28000, 0x28000, 0x20000, unchanged, verified, false },
        { "offset at the image's end compares nothing", length, length, 0x1000, unchanged, verified, false },
        { "offset one past the image's end", length + 1, length, 0x1000, unchanged, event::verifyOffsetBeyondImage, true },
        { "one byte differs in the second chunk", 0x10000, 0x10000, 0x20000, unchanged, differs, true,
          [] (Rig& s) {
              const uint8_t flipped = s.imageBytes[0x2ABCD] ^ 0x10;
              s.module->loadFlash (0x2ABCD, &flipped, 1);
          } },
        { "read-back file missing", 0x10000, 0x10000, 0x20000, [] (Rig&, const juce::File& f) { f.deleteFile(); }, event::readBackUnopenable, true },
        { "shorter than its read", 0x10000, 0x10000, 0x20000, keep (0x1FFFF), differs, true },
        { "empty", 0x10000, 0x10000, 0x20000, keep (0), differs, true },
        // The image's next bytes: compared as far as the file goes, it would be equal.
        { "longer than its read", 0x10000, 0x10000, 0x10000,
          [] (Rig& s, const juce::File& f) { f.appendData (s.imageBytes.data() + 0x20000, 0x8000); }, differs, true },
        { "a copy of it under another name", 0x10000, 0x10000, 0x20000,
          [] (Rig&, const juce::File& f) { f.copyFileTo (f.getSiblingFile ("other.rom")); }, differs, true, {}, "other.rom" },
        { "the same bytes written under its name after the read", 0x10000, 0x10000, 0x20000,
          [] (Rig&, const juce::File& f) {
              const auto bytes = fileBytes (f);
              const auto replacement = f.getSiblingFile ("replacement.rom");
              writeBytes (replacement, bytes);
              replacement.moveFileTo (f);
          },
          differs, true },
        // A read asked past the sector map's end holds only what the flash has: it stands
        // for the image where the image ends within it, and differs where the image goes on.
        { "cut at the flash's end, the image ending within it", 0x28000, mapEnd - 0x10000, 0x20000, unchanged, verified, false,
          [] (Rig& s) { s.module->loadFlash (mapEnd - 0x10000, s.imageBytes.data() + 0x28000, 0x8000); } },
        { "cut at the flash's end, the image going on", 0x10000, mapEnd - 0x10000, 0x20000, unchanged, differs, true,
          [] (Rig& s) { s.module->loadFlash (mapEnd - 0x10000, s.imageBytes.data() + 0x10000, 0x10000); } },
        { "another read started since", 0x10000, 0x10000, 0x20000,
          [] (Rig& s, const juce::File& f) {
              s.link->openReadTarget (f.getSiblingFile ("next.rom"), 0, 0, 0x800);
              s.link->startRead(); // in flight: the module has not been asked yet
          },
          differs, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig s (true, true);
        s.module->loadFlash (0, s.imageBytes.data(), s.imageBytes.size());
        if (c.before)
            c.before (s);
        const auto readBack = s.scratch.file ("compare.rom");
        ASSERT_TRUE (s.link->openReadTarget (readBack, 0, c.readFrom / 2, c.readBytes / 2));
        s.link->startRead();
        s.settle();
        ASSERT_EQ (s.events.codes(), std::vector<int> { 0 });
        ASSERT_EQ (readBack.getSize(), std::min (c.readBytes, mapEnd - c.readFrom));
        s.events.events.clear();
        c.after (s, readBack);

        OpenImage open (s.image);
        if (! s.link->timerActive())
            s.link->sendCommand05 (0); // a request whose timer runs; its answer is nobody's once the verify ran
        ASSERT_TRUE (s.link->timerActive());
        const auto code = compareReadBack (*s.link, open.file, length, c.offset, s.scratch.file (c.verified));
        EXPECT_EQ (code != 0, c.failed);
        EXPECT_EQ (code, c.expected);
        EXPECT_EQ (s.link->engineState(), EngineState::idle);
        EXPECT_FALSE (s.link->timerActive());
        s.settle();
        EXPECT_TRUE (s.events.events.empty()); // the link says nothing of a compare
    }
}

TEST (Failures, VerifyWithoutAnOpenImageFailsInsteadOfCrashing)
{
    Rig s (true, true);
    const auto readBack = s.scratch.file ("compare.rom");
    writeBytes (readBack, Bytes (16, 0));
    EXPECT_EQ (compareReadBack (*s.link, nullptr, 0x1000, 0, readBack), event::verifyOffsetBeyondImage);
}

} // namespace corvane::test
