// Covers: update/ChosenImage.cpp, update/EventHandling.cpp, update/UpdateRun.cpp, update/KeptPaceBook.cpp, update/FirmwareSelection.cpp, update/FlashOperations.cpp, update/FlashOperationRun.cpp, update/Job.cpp, update/RoutePlan.cpp, update/RunWatching.cpp, update/WorkflowWatch.cpp, update/StepMachine.cpp, update/UpdateController.cpp, update/UpdateModes.cpp, update/UpdateProcedures.cpp, link/Communication.cpp, link/Discovery.cpp, link/FileOperations.cpp, link/PortSharing.cpp, sim/DemoFiles.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, platform/HexText.h
// The update procedures' job chains: which jobs, with which values, in which order.
#include "support/SectorMaps.h"
#include "WorkflowFixture.h"
#include "platform/HexText.h"
#include "update/RoutePlan.h"

#include <cstring>

namespace corvane::test
{
namespace
{
// One line per job, with file names instead of paths.
juce::String describe (const Job& j)
{
    // Offsets and lengths are printed in words of two bytes, except in the verify line, whose
    // image offset is in bytes: the block programmed from word 0x10000 is verified from 0x20000.
    switch (j.type)
    {
        case jobLoadDriverFile: return "load " + j.path.getFileName();
        case jobSendCommand05: return "command05 " + hex (j.command);
        case jobProgramFile: return "program " + j.path.getFileName() + " " + hex (j.bank()) + " " + hex (j.fileOffset()) + " " + hex (j.flashOffset()) + " " + hex (j.length());
        case jobZeroFill: return "zero " + hex (j.bank()) + " " + hex (j.bufferOffset()) + " " + hex (j.flashOffset()) + " " + hex (j.length());
        case jobReadToFile: return "read " + j.path.getFileName() + " " + hex (j.bank()) + " " + hex (j.flashOffset()) + " " + hex (j.length());
        case jobVerify: return "verify " + j.path.getFileName() + " " + hex (j.imageOffsetBytes()) + " " + j.path2.getFileName();
        case jobEraseRegion: return "erase " + hex (j.bank()) + " " + hex (j.flashOffset()) + " " + hex (j.length());
        case jobWriteFileRegion: return "write " + j.path.getFileName() + " " + hex (j.bank()) + " " + hex (j.fileOffset()) + " " + hex (j.flashOffset()) + " " + hex (j.length());
        default: return "type " + juce::String (j.type);
    }
}

// Stops at the end of the list as well as at count, so a chain shorter than expected gives a
// shorter result and fails the comparison instead of reading past the vector.
std::vector<juce::String> describeAll (const std::vector<Job>& jobs, size_t from = 0, size_t count = SIZE_MAX)
{
    std::vector<juce::String> out;
    for (size_t i = from; i < jobs.size() && out.size() < count; ++i)
        out.push_back (describe (jobs[i]));
    return out;
}

// Image byte offsets of the blocks, in the order their program jobs are queued.
std::vector<int32_t> programmedBlocks (const std::vector<Job>& jobs, const juce::File& image)
{
    std::vector<int32_t> blocks;
    // Support programs such as boot2.bin are jobProgramFile jobs too, so the path has to match the
    // image. Doubling turns the word offset into bytes: 0x30000 becomes 0x60000.
    for (const auto& j : jobs)
        if (j.type == jobProgramFile && j.path == image)
            blocks.push_back (2 * j.fileOffset());
    return blocks;
}

// The end is exclusive, and the step must be positive for the loop to reach it: 0x60000 to
// 0x150000 by 0x20000 gives eight values, the last 0x140000.
std::vector<int32_t> range (int32_t from, int32_t to, int32_t step)
{
    std::vector<int32_t> out;
    for (auto v = from; v < to; v += step)
        out.push_back (v);
    return out;
}

// The route planner on its own: a driver record, an image size and the working
// folder's paths in, passes and jobs out; no bus, module or controller.
class Planner : public ::testing::Test
{
public:
    // QZT300 with the default flash type has neither a split-flash nor a chip route, so a test
    // that sets only a sector map gets the small-image route, up to 0x60000 bytes. fit.bin is not
    // created: the plan only carries its path.
    Planner()
    {
        paths.docFolder.createDirectory();
        driver.path = paths.driversFolder.getChildFile ("fit.bin").getFullPathName();
        chip ("QZT300");
    }

    void useSectors (std::vector<Sector> map)
    {
        // The count comes from the driver's own vector, since the parameter has been moved from.
        // Map and count must agree, so tests change the map through here.
        driver.sectorMap = std::move (map);
        driver.sectorCount = (int32_t) driver.sectorMap.size();
    }

    // Leaving out flashType puts NOR128_T back. strcpy checks no lengths, so both names with their
    // closing zero must fit the driver's buffers.
    void chip (const char* name, const char* flashType = "NOR128_T")
    {
        std::strcpy (driver.chipName, name);
        std::strcpy (driver.flashType, flashType);
    }

    // The support programs only need to be there.
    void writeSupportFiles (std::initializer_list<const char*> names)
    {
        for (auto* name : names)
            EXPECT_TRUE (paths.docFolder.getChildFile (name).replaceWithText ("program"));
    }

    // The size is passed apart from the image, which is never written, so a 64 MiB plan needs no
    // such file on disk.
    RoutePlan plan (int32_t imageSize) const { return planRoute (driver, imageSize, image, paths); }

    // Members are initialised in this order, and paths and image are built from scratch.dir, so
    // scratch has to stay ahead of them.
    ScratchFolder scratch { "corvane-planner-" };
    const UpdatePaths paths { scratch.dir };
    const juce::File image = scratch.dir.getChildFile ("Kp300_image.bin");
    DriverInfo driver;
};

// The small-image route's length of 0x20000 words: an image shorter than 256 KiB
// is treated whole, a longer one only up to 256 KiB, in the same two blocks.
TEST_F (Planner, SmallImagePlansOneChainPerBlockOfTheFirst256KiB)
{
    const std::vector<juce::String> expected {
        "load fit.bin",
        "program Kp300_image.bin 0x0 0x0 0x0 0x10000",
        "read Comparetemp.rom 0x0 0x0 0x10000",
        "verify Kp300_image.bin 0x0 Comparetemp.rom",
        "load fit.bin",
        "program Kp300_image.bin 0x0 0x10000 0x10000 0x10000",
        "read Comparetemp.rom 0x0 0x10000 0x10000",
        "verify Kp300_image.bin 0x20000 Comparetemp.rom",
    };
    struct Case
    {
        int32_t imageSize, rangeLength;
    };
    useSectors (uniformSectors (64, 0x10000));
    for (const auto c : { Case { 0x30000, 0x30000 }, Case { 0x60000, 0x40000 } })
    {
        SCOPED_TRACE (hex (c.imageSize));
        const auto p = plan (c.imageSize);
        ASSERT_TRUE (p.ok());
        EXPECT_EQ (p.route, Route::smallImage);
        ASSERT_EQ (p.passes.size(), 1u);
        EXPECT_EQ (p.passes[0].kind, PlannedPass::Kind::program);
        EXPECT_EQ (describeAll (p.passes[0].jobs), expected);
        EXPECT_EQ (p.passes[0].rangeBytes, c.rangeLength);
    }
}

TEST_F (Planner, BlocksStartingAtOrBeyondTheImageEndAreNotPlanned)
{
    useSectors (uniformSectors (8, 0x80000)); // the range's end rounds up to 0x80000
    // The rounded end leaves room for a block at 0x20000, but the image ends at 0x10000, so only
    // block 0 may be planned.
    EXPECT_EQ (programmedBlocks (plan (0x10000).allJobs(), image), std::vector<int32_t> { 0 });

    chip ("QZT300", "S29GL256x2_R");
    useSectors (uniformSectors (256, 0x20000));
    // The 0x10000 bytes beyond the first chip's 0x2000000 start just one 128 KiB block, so the
    // last pass holds four jobs: load, write, read and verify.
    const auto p = plan (0x2010000); // 64 KiB left for the second pass
    ASSERT_EQ (p.passes.size(), 4u);
    EXPECT_EQ (p.passes[3].jobs.size(), 4u);
}

TEST_F (Planner, Qzt205WritesSupportProgramsThenBlocksFrom0x60000Up)
{
    useSectors (mixedSectors());
    chip ("QZT205");
    writeSupportFiles ({ "Special.bin" });
    const auto jobs = plan (0x150000).allJobs();

    const std::vector<juce::String> support {
        "load fit.bin",
        "program boot2.bin 0x0 0x0 0x20000 0x8000",
        "load fit.bin",
        "zero 0x0 0x0 0x7800 0x800",
        "load fit.bin",
        "zero 0x0 0x0 0x1F800 0x800",
        "load Special.bin",
        "command05 0x0",
    };
    EXPECT_EQ (describeAll (jobs, 0, support.size()), support);

    auto expectedBlocks = range (0x60000, 0x150000, 0x20000);
    expectedBlocks.insert (expectedBlocks.end(), { 0x20000, 0, 0x40000 });
    EXPECT_EQ (programmedBlocks (jobs, image), expectedBlocks);
    EXPECT_EQ (jobs.size(), support.size() + 4 * expectedBlocks.size());
}

TEST_F (Planner, Qzt242UsesItsSupportProgramAndOneZeroFill)
{
    useSectors (mixedSectors());
    // Both programs are present in both runs, so the flash type alone must decide which one is
    // loaded.
    writeSupportFiles ({ "Special202.bin", "Special202_3800.bin" });

    for (bool kp3800 : { false, true })
    {
        SCOPED_TRACE (kp3800 ? "Kp3800 flash" : "other flash");
        chip ("QZT242", kp3800 ? "NOR128_Kp3800" : "NOR128_T");
        const auto p = plan (0x70000); // past the small-image route's limit
        EXPECT_EQ (p.route, Route::qzt242);

        const std::vector<juce::String> expected {
            "load fit.bin",
            "program flashpgm.bin 0x0 0x0 0x20000 0x8000",
            "load fit.bin",
            "zero 0x0 0x0 0x7800 0x800",
            juce::String ("load ") + (kp3800 ? "Special202_3800.bin" : "Special202.bin"),
            "command05 0x0",
        };
        EXPECT_EQ (describeAll (p.allJobs(), 0, expected.size()), expected);
        // Only one block, half filled, lies from 0x60000 up; the closing blocks follow as for
        // QZT205. The parentheses around the vector keep the commas in its braces from splitting
        // the macro's arguments.
        EXPECT_EQ (programmedBlocks (p.allJobs(), image), (std::vector<int32_t> { 0x60000, 0x20000, 0, 0x40000 }));
    }
}

// Which route takes which driver and image: split flash by its flash type, a small
// image on any chip, the chip routes by name; anything else has none.
TEST_F (Planner, RouteTable)
{
    struct Case
    {
        const char* chipName;
        const char* flashType;
        int32_t imageSize;
        Route route;
    };
    // The first row would also match as a small image and as a QZT242 chip, but its flash type
    // takes precedence. The small limit is inclusive: 0x60000 is small, 0x60001 is not.
    const Case cases[] = {
        { "QZT242", "S29GL256x2_R", 0x40000, Route::twoHalves },
        { "QZT999", "NOR128_T", 0x60000, Route::smallImage },
        { "QZT242", "NOR128_T", 0x60001, Route::qzt242 },
        { "QZT205", "NOR64_T", 0x100000, Route::qzt205 },
        { "QZT999", "NOR128_T", 0x60001, Route::none },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.chipName) + " " + c.flashType + " " + hex (c.imageSize));
        chip (c.chipName, c.flashType);
        // No sector map is set in this test, so the choice must rest on chip name, flash type and
        // size.
        EXPECT_EQ (chooseRoute (driver, c.imageSize), c.route);
    }
}

// A plan that cannot be made says why with the event code of its warning, and plans
// nothing: the update stops before anything is sent.
TEST_F (Planner, PlansThatCannotBeMadeFailBeforeAnyJob)
{
    writeSupportFiles ({ "Special202.bin" }); // the 3800 one and Special.bin are missing
    auto shifted = uniformSectors (64, 0x10000);
    for (auto& sector : shifted)
        sector.offset += 0x200; // no sector starts at flash byte 0
    struct Case
    {
        const char* what;
        const char *chipName, *flashType;
        std::vector<Sector> map;
        int32_t imageSize;
        int32_t failure;
    };
    // The oversized images are one byte too large: the mixed map covers 0x1000000 bytes, and
    // 0x4000001 leaves 0x2000001 for a second chip of 256 * 0x20000 = 0x2000000. In the first row
    // Special202.bin is present but must not replace the 3800 program.
    const Case cases[] = {
        { "QZT242 with Kp3800 flash, its support program missing", "QZT242", "NOR128_Kp3800", mixedSectors(), 0x150000, event::supportProgramMissing },
        { "QZT205 without Special.bin", "QZT205", "NOR64_T", mixedSectors(), 0x150000, event::supportProgramMissing },
        { "a map with no sector at flash byte 0", "QZT300", "NOR128_T", shifted, 0x30000, event::sectorMapMismatch },
        { "an image larger than the map", "QZT242", "NOR128_T", mixedSectors(), 0x1000001, event::sectorMapMismatch },
        { "split flash, a second half larger than the map", "QZT242", "S29GL256x2_R", uniformSectors (256, 0x20000), 0x4000001, event::sectorMapMismatch },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        chip (c.chipName, c.flashType);
        useSectors (c.map);
        const auto p = plan (c.imageSize);
        EXPECT_FALSE (p.ok());
        EXPECT_EQ (p.failure, c.failure);
        // In the split case the first half fits its chip, so a failure in the second half must
        // leave no passes for the first either.
        EXPECT_TRUE (p.passes.empty());
    }
}

// Split flash: erase the first chip in steps of 256 KiB, write it, then the same for the
// image's bytes from 0x2000000 in the second chip (bank 0x400); an image of one chip or
// less has no second pair of passes.
TEST_F (Planner, SplitFlashErasesAndWritesEachChipInItsOwnPasses)
{
    chip ("QZT242", "S29GL256x2_R");
    useSectors (uniformSectors (256, 0x20000));
    const auto p = plan (0x4000000);
    ASSERT_TRUE (p.ok());
    ASSERT_EQ (p.passes.size(), 4u);
    using Kind = PlannedPass::Kind;
    const Kind kinds[] = { Kind::erase, Kind::write, Kind::erase, Kind::write };
    for (size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (p.passes[i].kind, kinds[i]);
        EXPECT_EQ (p.passes[i].rangeBytes, 0x2000000);
    }
    EXPECT_EQ (p.writtenBytesBefore (2), 0x2000000);
    EXPECT_EQ (p.writtenBytes(), 0x4000000);

    for (size_t pass : { (size_t) 0, (size_t) 2 })
    {
        const auto bank = pass == 0 ? hex (0) : hex (0x400);
        const auto& jobs = p.passes[pass].jobs;
        ASSERT_EQ (jobs.size(), 1u + 128u);
        EXPECT_EQ (describe (jobs[0]), "load fit.bin");
        EXPECT_EQ (describe (jobs[1]), "erase " + bank + " 0x0 0x20000");
        EXPECT_EQ (describe (jobs[128]), "erase " + bank + " 0xFE0000 0x20000");
    }

    const auto& second = p.passes[3].jobs;
    ASSERT_EQ (second.size(), 4u * 256u);
    const std::vector<juce::String> first {
        "load fit.bin",
        "write Kp300_image.bin 0x400 0x1000000 0x0 0x10000",
        "read Comparetemp.rom 0x400 0x0 0x10000",
        "verify Kp300_image.bin 0x2000000 Comparetemp.rom",
    };
    EXPECT_EQ (describeAll (second, 0, 4), first);
    const std::vector<juce::String> last {
        "load fit.bin",
        "write Kp300_image.bin 0x400 0x1FF0000 0xFF0000 0x10000",
        "read Comparetemp.rom 0x400 0xFF0000 0x10000",
        "verify Kp300_image.bin 0x3FE0000 Comparetemp.rom",
    };
    EXPECT_EQ (describeAll (second, second.size() - 4, 4), last);

    EXPECT_EQ (plan (0x2000000).passes.size(), 2u);
}

// The version read and the return to idle, on the controller.
class VersionRead : public WorkflowFixture
{
public:
    VersionRead()
    {
        // The controller is not started and there is no module, so no connection picks a driver;
        // the path is set by hand for the load job to name.
        makeController();
        controller->driver().path = drivers().getChildFile ("fit.bin").getFullPathName();
    }

    const std::vector<Job>& jobs() { return controller->jobQueue().jobs(); }
};

TEST_F (VersionRead, VersionReadAndItsDisplay)
{
    controller->queueVersionRead();
    const std::vector<juce::String> expected { "load fit.bin", "read Versiontemp.rom 0x0 0xF800 0x800" };
    EXPECT_EQ (describeAll (jobs()), expected);

    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes; // empty: no file
        const char* label;
        const char* value;
    };
    auto block = [] (std::vector<uint8_t> text, bool signature)
    {
        std::vector<uint8_t> b (0x1000, 0xFF);
        std::copy (text.begin(), text.end(), b.begin() + 0xFE0);
        b[0xFEE] = signature ? 0xAA : 0x00;
        b[0xFEF] = signature ? 0x55 : 0x00;
        return b;
    };
    const Case cases[] = {
        { "no file", {}, "Dev Ver:", "Read version error" },
        { "V1.23 and three zero bytes", block ({ 'V', '1', '.', '2', '3', 0, 0, 0 }, true), "Dev Ver:", "V1.23" },
        { "no signature", block ({ 'V', '1', '.', '2', '3', 0, 0, 0 }, false), "", "" },
        { "a file too short for the block", std::vector<uint8_t> (0x800, 0xAA), "", "" },
    };
    const auto versionFile = doc().getChildFile ("Versiontemp.rom");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        versionFile.deleteFile();
        if (! c.bytes.empty())
            versionFile.replaceWithData (c.bytes.data(), c.bytes.size());
        controller->showDeviceVersion();
        EXPECT_EQ (view.text (ViewLabel::devVersionLabel), c.label);
        EXPECT_EQ (view.text (ViewLabel::devVersionValue), c.value);
    }
}

TEST_F (VersionRead, FinishUpdateReturnsToIdle)
{
    const auto imageFile = writeImage ("Kp300_image.bin", ImageSpec { 0x30000 });
    auto& chosen = controller->chosenImage();
    chosen.checked (imageFile);
    chosen.measured (0x30000, {});
    ASSERT_TRUE (chosen.open());
    view.setEnabled (ViewControl::updateButton, true);
    view.setVisible (ViewControl::progressBar, true);
    controller->queueVersionRead();
    ASSERT_FALSE (jobs().empty());

    controller->finishUpdate();
    EXPECT_TRUE (jobs().empty());
    EXPECT_EQ (controller->chosenImage().openFile(), nullptr);
    EXPECT_EQ (controller->link().engineState(), EngineState::idle);
    EXPECT_FALSE (view.isVisible (ViewControl::progressBar));
    EXPECT_FALSE (view.isEnabled (ViewControl::updateButton));
    EXPECT_EQ (controller->getProgressValue(), 0.0);
}

} // namespace
} // namespace corvane::test
