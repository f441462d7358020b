// Covers: update/Job.cpp, update/PlanFilters.cpp, update/ResumeRecord.cpp, update/RoutePlan.cpp, update/UpdateRun.cpp, link/DriverFile.cpp, sim/DemoFiles.cpp, sim/ModulePresets.cpp
// The filters on a route's plan, without a bus or a module: which jobs a resumed and a
// changed-only update keep, and that they keep the whole update's jobs unchanged; what a
// run records of the blocks it verified while the image's digest is still being taken.
#include "support/Presets.h"
#include "support/ScratchFolder.h"
#include "sim/DemoFiles.h"
#include "update/PlanFilters.h"
#include "update/ResumeRecord.h"
#include "update/UpdateRun.h"

#include <gtest/gtest.h>

#include <future>

namespace corvane::test
{
namespace
{
class PlanFilters : public ::testing::Test
{
public:
    ScratchFolder scratch { "corvane-filters-" };
    UpdatePaths paths { scratch.dir };

    RoutePlan planFor (const char* preset, int32_t imageSize)
    {
        paths.docFolder.createDirectory();
        for (const auto* name : { "Special.bin", "Special202.bin", "Special202_3800.bin", "flashpgm.bin", "boot2.bin" })
            paths.docFolder.getChildFile (name).replaceWithText ("x");
        DriverInfo driver;
        const auto file = scratch.dir.getChildFile ("driver.bin");
        EXPECT_TRUE (writeDriverFile (file, presetConfig (preset).driver));
        EXPECT_EQ (parseDriverFile (driver, file), 0);
        return planRoute (driver, imageSize, scratch.dir.getChildFile ("image.bin"), paths);
    }

    // The flash byte of every job that writes, erases or reads, by kind, in order.
    static std::vector<std::pair<int32_t, int64_t>> touches (const RoutePlan& plan)
    {
        std::vector<std::pair<int32_t, int64_t>> out;
        for (const auto& pass : plan.passes)
            for (const auto& job : pass.jobs)
                if (job.type == jobProgramFile || job.type == jobWriteFileRegion || job.type == jobEraseRegion
                    || job.type == jobReadToFile || job.type == jobZeroFill)
                    out.push_back ({ job.type, (int64_t) job.bank() * 0x20000 + 2 * (int64_t) job.flashOffset() });
        return out;
    }
};

TEST_F (PlanFilters, AResumedPlanStartsAtTheEraseUnitOfTheFirstUnverifiedBlock)
{
    struct Case
    {
        const char* name;
        const char* preset;
        int32_t imageSize;
        int verified;
        int fromBlock;           // the first block written again
        int64_t firstErase;      // -1: no erase pass
        int64_t firstWrite;      // flash byte of the first block written
    };
    const Case cases[] = {
        // Split flash: units of 256 KiB hold two blocks of 128 KiB.
        { "split, in a unit's second block", "s29gl", 0x200000, 5, 4, 0x80000, 0x80000 },
        { "split, at a unit's first block", "s29gl", 0x200000, 4, 4, 0x80000, 0x80000 },
        { "split, nothing verified", "s29gl", 0x200000, 0, 0, 0, 0 },
        // Chip route: blocks from 0x60000 up, then 0x20000, 0 and 0x40000.
        { "chip, among the ascending blocks", "qzt242", 0x200000, 5, 5, -1, 0x100000 },
        // Block 0 is zeroed by the opening jobs again: it is written again too.
        { "chip, past a block the opening overwrites", "qzt242", 0x200000, 15, 14, -1, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto whole = planFor (c.preset, c.imageSize);
        ASSERT_TRUE (whole.ok());
        int from = -1;
        const auto resumed = resumedPlan (whole, c.verified, from);
        EXPECT_EQ (from, c.fromBlock);
        const auto t = touches (resumed);
        ASSERT_FALSE (t.empty());
        const auto firstErase = std::find_if (t.begin(), t.end(), [] (auto& x) { return x.first == jobEraseRegion; });
        EXPECT_EQ (firstErase == t.end() ? -1 : firstErase->second, c.firstErase);
        const auto firstWrite = std::find_if (t.begin(), t.end(), [] (auto& x) {
            return x.first == jobProgramFile || x.first == jobWriteFileRegion;
        });
        ASSERT_NE (firstWrite, t.end());
        // The chip route's opening program at 0x40000 comes first; its first block after it.
        if (std::string (c.preset) == "qzt242")
        {
            EXPECT_EQ (firstWrite->second, 0x40000);
            const auto block = std::find_if (firstWrite + 1, t.end(), [] (auto& x) { return x.first == jobProgramFile; });
            ASSERT_NE (block, t.end());
            EXPECT_EQ (block->second, c.firstWrite);
        }
        else
            EXPECT_EQ (firstWrite->second, c.firstWrite);
        // What is left is the whole plan's tail from that block on, job for job.
        const auto blocks = planBlocks (whole);
        std::vector<Job> tail;
        for (auto p = blocks[(size_t) from].pass; p < whole.passes.size(); ++p)
        {
            const auto& jobs = whole.passes[p].jobs;
            tail.insert (tail.end(), jobs.begin() + (p == blocks[(size_t) from].pass ? (std::ptrdiff_t) blocks[(size_t) from].chainStart : 0), jobs.end());
        }
        const auto left = resumed.allJobs();
        ASSERT_GE (left.size(), tail.size());
        for (size_t k = 0; k < tail.size(); ++k)
        {
            const auto& a = tail[k];
            const auto& b = left[left.size() - tail.size() + k];
            EXPECT_TRUE (a.type == b.type && a.bank() == b.bank() && a.flashOffset() == b.flashOffset() && a.fileOffset() == b.fileOffset())
                << "job " << k;
        }
        // Progress counts the verified part as done.
        EXPECT_EQ (resumed.writtenBytes(), whole.writtenBytes());
    }
}

TEST_F (PlanFilters, EveryBlockVerifiedLeavesNothingToWrite)
{
    const auto whole = planFor ("qzt242", 0x200000);
    int from = 0;
    const auto resumed = resumedPlan (whole, (int) planBlocks (whole).size(), from);
    EXPECT_TRUE (resumed.passes.empty());
    EXPECT_EQ (from, 16);
}

TEST_F (PlanFilters, AChangedOnlyPlanKeepsTheDifferingUnitsAndLeavesBlankBlocksUnwritten)
{
    const auto whole = planFor ("s29gl", 0x200000);
    SkipReport report;
    // Block 5 differs (unit 0x80000, blocks 4 and 5); block 4 is blank in the image.
    const auto changed = changedOnlyPlan (whole, { 5 }, { 4, 9 }, report);
    std::vector<std::pair<int32_t, int64_t>> expected {
        { jobEraseRegion, 0x80000 },     { jobReadToFile, 0x80000 },  // block 4: blank, not written
        { jobWriteFileRegion, 0xA0000 }, { jobReadToFile, 0xA0000 },
    };
    EXPECT_EQ (touches (changed), expected);
    EXPECT_EQ (report.units, 8);
    EXPECT_EQ (report.skippedUnits, 7);
    EXPECT_EQ (report.skippedBytes, 14 * 0x20000);
    EXPECT_EQ (report.blankBlocks, 1);

    const auto none = changedOnlyPlan (whole, {}, {}, report);
    EXPECT_TRUE (none.passes.empty());
    EXPECT_EQ (report.skippedUnits, 8);
}

TEST_F (PlanFilters, AChangedOnlyChipRouteWritesItsOpeningAndTheBlocksItOverwrites)
{
    const auto whole = planFor ("qzt242", 0x200000);
    SkipReport report;
    const auto changed = changedOnlyPlan (whole, { 2 }, {}, report); // block 2: 0xA0000
    std::vector<int64_t> programmed;
    for (const auto& [type, at] : touches (changed))
        if (type == jobProgramFile)
            programmed.push_back (at);
    // The opening zeroes a marker in block 0 and programs 0x40000: both are written again.
    EXPECT_EQ (programmed, (std::vector<int64_t> { 0x40000, 0xA0000, 0, 0x40000 }));
    EXPECT_EQ (report.skippedUnits, 13);
}

TEST_F (PlanFilters, ARecordIsReadBackWholeAndABrokenOneIsNeverTrusted)
{
    const auto file = scratch.dir.getChildFile ("QzDoc/update-progress.json");
    file.getParentDirectory().createDirectory();
    ResumeRecord record;
    record.identity = { juce::String::repeatedString ("ab", 32), 0x200000, "Kp800", juce::String::repeatedString ("0f", 32),
                        "QZT242", "NOR128_T", "qzt242", 16 };
    record.verifiedBlocks = 7;
    record.lastImageOffset = 0x120000;
    record.time = "2026-12-18T14:00:00.000Z";
    ASSERT_TRUE (writeResumeRecord (file, record));
    const auto back = readResumeRecord (file);
    ASSERT_EQ (back.status, RecordReading::Status::ok);
    EXPECT_EQ (back.record.identity, record.identity);
    EXPECT_EQ (back.record.verifiedBlocks, 7);
    EXPECT_EQ (back.record.lastImageOffset, 0x120000);

    const auto text = file.loadFileAsString();
    const std::pair<const char*, juce::String> broken[] = {
        { "cut short", text.substring (0, text.length() / 2) },
        { "not an object", "[1,2]" },
        { "empty", "" },
        { "a digest that is not one", text.replace (record.identity.imageSha256, "abc") },
        { "more verified than there are blocks", text.replace ("\"verified_blocks\": 7", "\"verified_blocks\": 17") },
        { "a negative size", text.replace ("\"image_bytes\": 2097152", "\"image_bytes\": -1") },
        { "another format", text.replace ("\"format\": 1", "\"format\": 2") },
        { "a format that is 1 only once cut to 32 bits", text.replace ("\"format\": 1", "\"format\": 4294967297") },
        // 7 of 16 once cut to 32 bits.
        { "counts past 32 bits",
          text.replace ("\"verified_blocks\": 7", "\"verified_blocks\": 4294967303").replace ("\"total_blocks\": 16", "\"total_blocks\": 4294967312") },
        { "more blocks than an image of its size has",
          text.replace ("\"verified_blocks\": 7", "\"verified_blocks\": 1999999999").replace ("\"total_blocks\": 16", "\"total_blocks\": 2000000000") },
        { "an image larger than any the updater writes", text.replace ("\"image_bytes\": 2097152", "\"image_bytes\": 1099511627776") },
    };
    for (const auto& [name, content] : broken)
    {
        SCOPED_TRACE (name);
        ASSERT_NE (content, text);
        file.replaceWithText (content);
        const auto reading = readResumeRecord (file);
        EXPECT_EQ (reading.status, RecordReading::Status::unreadable);
        EXPECT_TRUE (reading.why.isNotEmpty());
    }
    file.deleteFile();
    EXPECT_EQ (readResumeRecord (file).status, RecordReading::Status::none);

    auto other = record.identity;
    other.model = "Kp500";
    EXPECT_EQ (identityDifference (record.identity, other), "the model");
    other = record.identity;
    other.imageBytes += 2;
    EXPECT_EQ (identityDifference (record.identity, other), "the image");
}

// A run whose identity waits for the image's digest writes no record until the digest is
// taken; then the first record (at the next verified block, or when settled) counts every
// block verified meanwhile and names the image by that digest. An image that could not be
// read whole is never recorded.
TEST_F (PlanFilters, BlocksVerifiedWhileTheImagesDigestIsTakenAreRecordedOnceItIs)
{
    const auto whole = planFor ("qzt242", 0x200000);
    ASSERT_TRUE (whole.ok());
    const auto digest = juce::String::repeatedString ("ab", 32);
    enum class Then { nextBlock, settle, unreadable };
    for (const auto then : { Then::nextBlock, Then::settle, Then::unreadable })
    {
        SCOPED_TRACE ((int) then);
        const auto file = scratch.dir.getChildFile ("update-progress.json");
        file.deleteFile();
        double now = 0.0;
        UpdateRun run (file, [&] { return now; });
        ResumeIdentity identity { {}, 0x200000, "Kp800", juce::String::repeatedString ("0f", 32), "QZT242", "NOR128_T", "qzt242",
                                  (int) planBlocks (whole).size() };
        std::promise<std::optional<juce::String>> taken;
        run.begin (whole, identity, taken.get_future().share());
        run.blockVerified (run.blocks()[0].imageOffset);
        now = 2000.0;
        run.blockVerified (run.blocks()[1].imageOffset);
        EXPECT_FALSE (file.exists()) << "no record before the image is named";

        taken.set_value (then == Then::unreadable ? std::nullopt : std::optional<juce::String> (digest));
        now = 4000.0;
        if (then == Then::nextBlock)
            run.blockVerified (run.blocks()[2].imageOffset);
        run.settleRecord();
        if (then == Then::unreadable)
        {
            EXPECT_FALSE (file.exists());
            continue;
        }
        const auto reading = readResumeRecord (file);
        ASSERT_EQ (reading.status, RecordReading::Status::ok);
        EXPECT_EQ (reading.record.verifiedBlocks, then == Then::nextBlock ? 3 : 2);
        EXPECT_EQ (reading.record.identity.imageSha256, digest);
        EXPECT_TRUE (run.recordIsThisRuns());
    }
}

} // namespace
} // namespace corvane::test
