// The update procedures' job chains: which jobs, with which values, in which order.
#include "support/SectorMaps.h"
#include "WorkflowFixture.h"

namespace corvane::test
{
namespace
{
juce::String hex (int32_t v) { return "0x" + juce::String::toHexString (v); }

// One line per job, with file names instead of paths.
juce::String describe (const Job& j)
{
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
    for (const auto& j : jobs)
        if (j.type == jobProgramFile && j.path == image)
            blocks.push_back (2 * j.fileOffset());
    return blocks;
}

std::vector<int32_t> range (int32_t from, int32_t to, int32_t step)
{
    std::vector<int32_t> out;
    for (auto v = from; v < to; v += step)
        out.push_back (v);
    return out;
}

class Planner : public WorkflowFixture
{
public:
    Planner() { freshController(); }

    void freshController()
    {
        controller = nullptr;
        view = RecorderView();
        makeController();
        image = work.getChildFile ("Kp300_image.bin");
        controller->setChosenFile (image);
        controller->driver().path = drivers().getChildFile ("fit.bin").getFullPathName();
    }

    void useSectors (std::vector<Sector> map)
    {
        auto& info = controller->driver();
        info.sectorMap = std::move (map);
        info.sectorCount = (int32_t) info.sectorMap.size();
    }

    void plan (void (UpdateController::*procedure)(), int32_t imageSize, StepParams params)
    {
        controller->setImageSize (imageSize);
        controller->params() = params;
        ((*controller).*procedure)();
    }

    const std::vector<Job>& jobs() { return controller->jobQueue().jobs(); }

    juce::File image;
};

// The small-image route's length of 0x20000 words: an image shorter than 256 KiB
// is treated whole, a longer one only up to 256 KiB, in the same two blocks.
TEST_F (Planner, SmallImageQueuesOneChainPerBlockOfTheFirst256KiBAndStartsTheFirstJob)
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
    for (const auto c : { Case { 0x30000, 0x30000 }, Case { 0x60000, 0x40000 } })
    {
        SCOPED_TRACE (hex (c.imageSize));
        freshController();
        useSectors (uniformSectors (64, 0x10000));
        plan (&UpdateController::programSmallImage, c.imageSize, { 0x20000, 0, 0, 0 });

        EXPECT_EQ (describeAll (jobs()), expected);
        EXPECT_EQ (controller->jobQueue().nextJobIndex(), 1);
        EXPECT_EQ (controller->driver().rangeLength, c.rangeLength);
        EXPECT_EQ (view.progress, 0.0);
    }
}

TEST_F (Planner, BlocksStartingAtOrBeyondTheImageEndAreNotQueued)
{
    useSectors (uniformSectors (8, 0x80000)); // the range's end rounds up to 0x80000
    plan (&UpdateController::programSmallImage, 0x10000, {});
    EXPECT_EQ (programmedBlocks (jobs(), image), std::vector<int32_t> { 0 });

    useSectors (uniformSectors (256, 0x20000));
    controller->jobQueue().clearJobs();
    plan (&UpdateController::writeRange, 0x2010000, { 0, 0x1000000, 0, 0x400 }); // 64 KiB left for the second pass
    EXPECT_EQ (jobs().size(), 4u);
}

TEST_F (Planner, Qzt205WritesSupportProgramsThenBlocksFrom0x60000Up)
{
    useSectors (mixedSectors());
    writeSupportProgram ("Special.bin");
    plan (&UpdateController::programQzt205, 0x150000, {});

    const std::vector<juce::String> support {
        "load fit.bin",
        "program boot2.bin 0x0 0x0 0x20000 0x8000",
        "load fit.bin",
        "zero 0x0 0x0 0x7800 0x800",
        "load fit.bin",
        "zero 0x0 0x0 0x1f800 0x800",
        "load Special.bin",
        "command05 0x0",
    };
    EXPECT_EQ (describeAll (jobs(), 0, support.size()), support);

    auto expectedBlocks = range (0x60000, 0x150000, 0x20000);
    expectedBlocks.insert (expectedBlocks.end(), { 0x20000, 0, 0x40000 });
    EXPECT_EQ (programmedBlocks (jobs(), image), expectedBlocks);
    EXPECT_EQ (jobs().size(), support.size() + 4 * expectedBlocks.size());
}

TEST_F (Planner, Qzt242UsesItsSupportProgramAndOneZeroFill)
{
    useSectors (mixedSectors());
    writeSupportProgram ("Special202.bin");
    writeSupportProgram ("Special202_3800.bin");

    for (bool kp3800 : { false, true })
    {
        SCOPED_TRACE (kp3800 ? "Kp3800 flash" : "other flash");
        controller->setKp3800Driver (kp3800);
        plan (&UpdateController::programQzt242, 0x50000, {});

        const std::vector<juce::String> expected {
            "load fit.bin",
            "program flashpgm.bin 0x0 0x0 0x20000 0x8000",
            "load fit.bin",
            "zero 0x0 0x0 0x7800 0x800",
            juce::String ("load ") + (kp3800 ? "Special202_3800.bin" : "Special202.bin"),
            "command05 0x0",
        };
        EXPECT_EQ (describeAll (jobs(), 0, expected.size()), expected);
        // No block from 0x60000 up fits an image that ends before it.
        EXPECT_EQ (programmedBlocks (jobs(), image), (std::vector<int32_t> { 0x20000, 0, 0x40000 }));
    }
}

TEST_F (Planner, MissingSupportProgramRaisesMissDriver)
{
    writeSupportProgram ("Special202.bin"); // the 3800 one is missing

    struct Case
    {
        const char* what;
        void (UpdateController::*procedure)();
        bool kp3800;
    };
    const Case cases[] = {
        { "QZT242 with Kp3800 flash", &UpdateController::programQzt242, true },
        { "QZT205 without Special.bin", &UpdateController::programQzt205, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        freshController();
        useSectors (mixedSectors());
        controller->setKp3800Driver (c.kp3800);
        plan (c.procedure, 0x150000, {});
        ASSERT_EQ (view.warnings.size(), 1u);
        EXPECT_EQ (view.warnings[0].text, "Miss driver!");
        EXPECT_EQ (view.quits, 1);
        EXPECT_TRUE (jobs().empty());
    }
}

TEST_F (Planner, RangeThatCannotBeLocatedRaises47)
{
    useSectors (uniformSectors (64, 0x10000));
    plan (&UpdateController::programSmallImage, 0x30000, { 0, 0, 0x100, 0 });
    ASSERT_EQ (view.warnings.size(), 1u);
    EXPECT_EQ (view.warnings[0].text, "lash driver has error1,please contact with engineer!");
    EXPECT_EQ (view.quits, 1);
    EXPECT_TRUE (jobs().empty());
}

TEST_F (Planner, EraseRangeInSteps256KiBForEachPass)
{
    useSectors (uniformSectors (256, 0x20000));
    for (int32_t bank : { 0, 0x400 })
    {
        SCOPED_TRACE (bank);
        plan (&UpdateController::eraseRange, 0x4000000, { 0, bank == 0 ? 0 : 0x1000000, 0, bank });
        ASSERT_EQ (jobs().size(), 1u + 128u);
        EXPECT_EQ (describe (jobs()[0]), "load fit.bin");
        EXPECT_EQ (describe (jobs()[1]), "erase " + hex (bank) + " 0x0 0x20000");
        EXPECT_EQ (describe (jobs()[128]), "erase " + hex (bank) + " 0xfe0000 0x20000");
        EXPECT_FALSE (view.isVisible (ViewControl::progressBar));
        EXPECT_EQ (view.progressText, "Erasing...");
    }
}

TEST_F (Planner, SecondWritePassTakesTheImageFrom0x2000000ToBank0x400)
{
    useSectors (uniformSectors (256, 0x20000));
    plan (&UpdateController::writeRange, 0x4000000, { 0, 0x1000000, 0, 0x400 });

    ASSERT_EQ (jobs().size(), 4u * 256u);
    const std::vector<juce::String> first {
        "load fit.bin",
        "write Kp300_image.bin 0x400 0x1000000 0x0 0x10000",
        "read Comparetemp.rom 0x400 0x0 0x10000",
        "verify Kp300_image.bin 0x2000000 Comparetemp.rom",
    };
    EXPECT_EQ (describeAll (jobs(), 0, 4), first);
    const std::vector<juce::String> last {
        "load fit.bin",
        "write Kp300_image.bin 0x400 0x1ff0000 0xff0000 0x10000",
        "read Comparetemp.rom 0x400 0xff0000 0x10000",
        "verify Kp300_image.bin 0x3fe0000 Comparetemp.rom",
    };
    EXPECT_EQ (describeAll (jobs(), jobs().size() - 4, 4), last);
    EXPECT_EQ (view.progressText, "Writing...");
}

TEST_F (Planner, SecondPassOfAnImageShorterThanOneHalfRaises47)
{
    useSectors (uniformSectors (256, 0x20000));
    plan (&UpdateController::eraseRange, 0x1000000, { 0, 0x1000000, 0, 0x400 });
    ASSERT_EQ (view.warnings.size(), 1u);
    EXPECT_EQ (view.warnings[0].text, "lash driver has error1,please contact with engineer!");
}

TEST_F (Planner, VersionReadAndItsDisplay)
{
    controller->queueVersionRead();
    const std::vector<juce::String> expected { "load fit.bin", "read Versiontemp.rom 0x0 0xf800 0x800" };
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

TEST_F (Planner, FinishUpdateReturnsToIdle)
{
    useSectors (uniformSectors (64, 0x10000));
    const auto imageFile = writeImage ("Kp300_image.bin", ImageSpec { 0x30000 });
    controller->updateState().firmwareFile.reset (openFileForReading (imageFile));
    view.setEnabled (ViewControl::updateButton, true);
    view.setVisible (ViewControl::progressBar, true);
    plan (&UpdateController::programSmallImage, 0x30000, {});
    ASSERT_FALSE (jobs().empty());

    controller->finishUpdate();
    EXPECT_TRUE (jobs().empty());
    EXPECT_EQ (controller->updateState().firmwareFile, nullptr);
    EXPECT_EQ (controller->link().engineState(), EngineState::idle);
    EXPECT_FALSE (view.isVisible (ViewControl::progressBar));
    EXPECT_FALSE (view.isEnabled (ViewControl::updateButton));
    EXPECT_EQ (controller->getProgressValue(), 0.0);
}

} // namespace
} // namespace corvane::test
