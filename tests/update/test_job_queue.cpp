// Covers: update/ChosenImage.cpp, update/Job.cpp, update/JobQueue.cpp, link/CCustomMessage.h, link/Communication.cpp, link/Discovery.cpp, link/EventCodes.h, link/FileOperations.cpp, link/PortSharing.cpp, sim/DemoFiles.cpp, sim/ModulePresets.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, platform/MessagePump.cpp
#include "support/RecorderView.h"
#include "link/CCustomMessage.h"
#include "link/EventCodes.h"
#include "sim/DemoFiles.h"
#include "support/Presets.h"
#include "support/VirtualRig.h"
#include "update/JobQueue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace corvane::test
{
namespace
{
// Keeps each event as its three numbers, code first, in the order of delivery. Events are posted,
// not called directly, so the list fills while messages are pumped; look at it after
// pumpMessages() or settle().
struct EventLog : juce::MessageListener
{
    void handleMessage (const juce::Message& m) override
    {
        if (auto* e = dynamic_cast<const CCustomMessage*> (&m))
            events.push_back ({ e->code, e->value1, e->value2 });
    }
    std::vector<std::array<int, 3>> events;
};

class JobQueueTest : public ::testing::Test, public BusRig
{
public:
    JobQueueTest() : BusRig ("corvane-jobs-")
    {
        queue.link().useManualTimer (true);
    }
    ~JobQueueTest() override
    {
        // The body of a destructor runs before any member is destroyed, so the queue still exists
        // when the image is closed.
        chosen.close();
    }

    // These jobs post no event, so they can stand behind the job under test and show by return
    // value and count whether the list goes on.
    void addNothing (int n)
    {
        for (int i = 0; i < n; ++i)
        {
            Job job;
            job.type = jobNothing;
            queue.addJob (job);
        }
    }

    juce::File writeFile (const char* name, const std::vector<uint8_t>& bytes)
    {
        auto f = work.getChildFile (name);
        f.replaceWithData (bytes.data(), bytes.size());
        return f;
    }

    // A module linked to the queue's link, `content` in its flash from byte 0, its driver
    // uploaded. Then a read job of `bytes` from flash byte `from` into `target`, run
    // through the queue as an update runs it: the read-back a verify compares.
    void readFromModule (const std::vector<uint8_t>& content, const juce::File& target, int32_t from, int32_t bytes)
    {
        const auto config = presetConfig ("qzt242");
        // A test may call this several times, as the failed-verify cases do. The module is made
        // and linked on the first call; later calls keep it and load its flash anew.
        if (module == nullptr)
        {
            module = std::make_unique<VirtualModule> (bus, config);
            queue.startPortScan();
            settle();
            ASSERT_TRUE (queue.link().isLinked());
        }
        module->loadFlash (0, content.data(), content.size());
        const auto driver = writeFile ("driver.bin", makeDriverBytes (config.driver));
        // Clearing first puts the next index back to 0, so the two rounds below run just these two
        // jobs: the driver, then the read.
        queue.clearJobs();
        queue.addLoadDriver (driver);
        // The read job counts in 16-bit words, hence the halves: 0x2000 bytes from byte 0x1000
        // become 0x1000 words from word 0x800. Both numbers have to be even, since the division
        // drops an odd byte.
        queue.addReadToFile (target, 0, from / 2, bytes / 2);
        for (int job = 0; job < 2; ++job)
        {
            // Cleared each round, so that the comparison sees this job's events alone: one event
            // of three zeros is a job that ended well.
            log.events.clear();
            queue.runNextJob();
            settle();
            ASSERT_EQ (log.events, (std::vector<std::array<int, 3>> { { 0, 0, 0 } }));
        }
        ASSERT_EQ (target.getSize(), bytes);
        // The caller gets an empty list and an empty log, so its own first job and first event
        // stand at index 0.
        queue.clearJobs();
        log.events.clear();
    }

    RecordingPlatform platform;
    ChosenImage chosen;
    EventLog log;
    std::unique_ptr<VirtualModule> module; // before the queue: its link goes first
    // Last, because it is given chosen, platform and the address of log: built after them, it is
    // also destroyed before them.
    JobQueue queue { bus, chosen, platform, &log };
};

TEST_F (JobQueueTest, RunsOneJobPerCallAndThenReportsTheEnd)
{
    // 0 means a job was run, 1 that none was left; asking again at the end is allowed and gives 1
    // again.
    EXPECT_EQ (queue.runNextJob(), 1);
    EXPECT_EQ (queue.runNextJob(), 1);
    EXPECT_EQ (queue.currentJob().type, jobNone);

    addNothing (3);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (queue.runNextJob(), 0);
        EXPECT_EQ (queue.currentJob().type, jobNothing);
        EXPECT_EQ (queue.nextJobIndex(), i + 1);
    }
    EXPECT_EQ (queue.runNextJob(), 1);
    EXPECT_EQ (queue.currentJob().type, jobNone);
    EXPECT_EQ (queue.jobCount(), 3); // the list keeps its jobs until it is cleared

    // Clearing also resets the next index. Were it still 3, the job added below would not be
    // reached.
    queue.clearJobs();
    EXPECT_EQ (queue.jobCount(), 0);
    EXPECT_EQ (queue.nextJobIndex(), 0);
    addNothing (1);
    EXPECT_EQ (queue.runNextJob(), 0);
}

TEST_F (JobQueueTest, AppendOperationsFillTheirFixedValues)
{
    const auto image = work.getChildFile ("image.bin");
    const auto readBack = work.getChildFile ("back.rom");
    queue.addZeroFill (3, 0x7800);
    queue.addEraseRegion (0, 0x20000);
    queue.addWriteFileRegion (image, 0x400, 0x1000000, 0x8000);
    queue.addProgramFile (image, 1, 2, 3, 4);
    queue.addReadToFile (readBack, 5, 6, 7);
    queue.addVerify (image, 0x20000, readBack, 0x20000);
    queue.addCommand05 (0x4001);
    queue.addLoadDriver (image);

    const auto& j = queue.jobs();
    ASSERT_EQ (j.size(), 8u);
    // type, bank, where the bytes come from (image or zero buffer), flash offset, length
    auto values = [] (const Job& job) {
        return std::array<int32_t, 5> { job.type, job.bank(), job.fileOffset() + job.bufferOffset(), job.flashOffset(), job.length() };
    };
    // The length 0x800 is not passed in: addZeroFill sets it itself, as addWriteFileRegion sets
    // its 0x10000.
    EXPECT_EQ (values (j[0]), (std::array<int32_t, 5> { jobZeroFill, 3, 0, 0x7800, 0x800 }));
    EXPECT_EQ (values (j[1]), (std::array<int32_t, 5> { jobEraseRegion, 0, 0, 0x20000, 0x20000 }));
    EXPECT_EQ (values (j[2]), (std::array<int32_t, 5> { jobWriteFileRegion, 0x400, 0x1000000, 0x8000, 0x10000 }));
    EXPECT_EQ (values (j[3]), (std::array<int32_t, 5> { jobProgramFile, 1, 2, 3, 4 }));
    EXPECT_EQ (values (j[4]), (std::array<int32_t, 5> { jobReadToFile, 5, 0, 6, 7 }));
    EXPECT_EQ (j[5].type, jobVerify);
    EXPECT_EQ (j[5].imageOffsetBytes(), 0x20000);
    EXPECT_EQ (j[5].path, image);
    EXPECT_EQ (j[5].path2, readBack);
    EXPECT_EQ (j[6].type, jobSendCommand05);
    EXPECT_EQ (j[6].command, 0x4001);
    EXPECT_EQ (j[7].type, jobLoadDriverFile);
    EXPECT_EQ (j[7].path, image);
}

// A failed verify abandons the rest of the chain; the link has posted the reason.
TEST_F (JobQueueTest, FailedVerifyEmptiesTheList)
{
    std::vector<uint8_t> image (0x1000);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = (uint8_t) (i * 13);
    auto differing = image;
    // At 0x800 the pattern gives 0x800 * 13, whose low byte is 0; the flipped bit makes it 0x10.
    // One wrong bit in 0x1000 bytes has to be enough to fail the verify.
    differing[0x800] ^= 0x10;

    struct Case
    {
        const char* what;
        std::vector<uint8_t> flash; // what the module holds where the block is read
        std::function<void (const juce::File& readBack)> after; // done to the read-back
        int32_t offset;
        int code;
    };
    const auto unchanged = [] (const juce::File&) {};
    // Offset 0x1001 lies one byte past the end position of the 0x1000-byte image and has a code of
    // its own, 33. A read-back cut to half its length gives the same 34 as a differing byte,
    // although the bytes it still holds are right.
    const Case cases[] = {
        { "read-back missing", image, [] (const juce::File& f) { f.deleteFile(); }, 0, 48 },
        { "a byte differs", differing, unchanged, 0, 34 },
        { "offset beyond the image", image, unchanged, 0x1001, 33 },
        { "the read-back cut short", image, [] (const juce::File& f) { std::filesystem::resize_file (f.getFullPathName().toStdString(), 0x800); }, 0, 34 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto imageFile = writeFile ("image.bin", image);
        const auto readBack = work.getChildFile ("back.rom");
        readFromModule (c.flash, readBack, 0, (int32_t) image.size());
        // Spoiled after the read, whose own check wants the file complete.
        c.after (readBack);
        chosen.checked (imageFile);
        chosen.measured ((int32_t) image.size(), {});
        ASSERT_TRUE (chosen.open());

        queue.addVerify (imageFile, c.offset, readBack, 0x20000);
        addNothing (2);
        // The 0 says only that the verify job was run. Its failure shows in the count, which drops
        // from 3 to 0, and in the next call, which finds nothing to do.
        EXPECT_EQ (queue.runNextJob(), 0);
        EXPECT_EQ (queue.jobCount(), 0);
        EXPECT_EQ (queue.runNextJob(), 1);
        pumpMessages();
        ASSERT_EQ (log.events.size(), 1u);
        EXPECT_EQ (log.events[0][0], c.code);
    }
}

TEST_F (JobQueueTest, VerifiedBlockReportsWriteProgressAndTheChainGoesOn)
{
    std::vector<uint8_t> image (0x3000, 0x5A);
    const auto imageFile = writeFile ("image.bin", image);
    const auto readBack = work.getChildFile ("back.rom");
    // Flash bytes 0x1000 to 0x2FFF, up to the very end of the image. The read-back file begins
    // with flash byte 0x1000, so the offset given to the verify below is one into the image.
    readFromModule (image, readBack, 0x1000, 0x2000);
    chosen.checked (imageFile);
    chosen.measured ((int32_t) image.size(), {});
    ASSERT_TRUE (chosen.open());

    queue.addVerify (imageFile, 0x1000, readBack, 0x2000);
    addNothing (1);
    EXPECT_EQ (queue.runNextJob(), 0);
    EXPECT_EQ (queue.jobCount(), 2);
    pumpMessages();
    ASSERT_EQ (log.events.size(), 1u);
    EXPECT_EQ (log.events[0], (std::array<int, 3> { 0, 36, 0x2000 })); // the block's own length
    EXPECT_EQ (queue.runNextJob(), 0);
}

TEST_F (JobQueueTest, ScanJobAndStepEventArePosted)
{
    queue.addJob (makeJob::scanPorts());
    EXPECT_EQ (queue.runNextJob(), 0);
    queue.postStepEvent();
    pumpMessages();
    ASSERT_EQ (log.events.size(), 2u);
    EXPECT_EQ (log.events[0], (std::array<int, 3> { 41, 0, 0 }));
    EXPECT_EQ (log.events[1], (std::array<int, 3> { 43, 1, 0 }));
}

// The job hands its bytes to the link: a driver's erase list becomes the sector table
// and its upload starts (which, with no module linked here, ends at once with event 8);
// bytes without an erase list, or no bytes at all, are refused with event 6.
TEST_F (JobQueueTest, DriverDataJobUploadsTheBytesItCarries)
{
    const auto driver = makeDriverBytes (presetConfig ("qzt242").driver);
    struct Case
    {
        const char* what;
        std::shared_ptr<const juce::MemoryBlock> data;
        bool takesTheTable;
        int code;
    };
    // The driver goes first and fills the link's sector table. Both rows after it expect the table
    // empty, so a refused load must not leave the earlier table standing.
    const Case cases[] = {
        { "a driver", std::make_shared<const juce::MemoryBlock> (driver.data(), driver.size()), true, event::noLinkedOutput },
        { "bytes without an erase list", std::make_shared<const juce::MemoryBlock> (16, true), false, event::driverListEmpty },
        { "no bytes", nullptr, false, event::driverListEmpty },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        log.events.clear();
        queue.clearJobs();
        queue.addJob (makeJob::loadDriverData (c.data));
        EXPECT_EQ (queue.runNextJob(), 0);
        EXPECT_EQ (queue.currentJob().type, jobLoadDriverData);
        // Compares the shared pointers, not the bytes: the job has to carry the very block it was
        // given.
        EXPECT_EQ (queue.currentJob().driverData, c.data);
        pumpMessages();
        EXPECT_EQ (! queue.link().sectorTable().empty(), c.takesTheTable);
        ASSERT_EQ (log.events.size(), 1u);
        EXPECT_EQ (log.events[0][0], c.code);
    }
}

TEST_F (JobQueueTest, JobsOfUnknownTypeAreSkipped)
{
    Job odd;
    odd.type = 99;
    queue.addJob (odd);
    addNothing (1);
    // The unknown job takes a call of its own and returns 0 like one that ran, so two calls pass
    // before the 1 that tells the end.
    EXPECT_EQ (queue.runNextJob(), 0);
    EXPECT_EQ (queue.runNextJob(), 0);
    EXPECT_EQ (queue.runNextJob(), 1);
    pumpMessages();
    EXPECT_TRUE (log.events.empty());
}

} // namespace
} // namespace corvane::test
