// Covers: update/ChosenImage.cpp, update/Job.cpp, update/JobQueue.cpp, update/RoutePlan.cpp, link/CCustomMessage.h, link/Communication.cpp, link/Discovery.cpp, link/DriverFile.cpp, link/EventCodes.h, link/FileOperations.cpp, link/FlashGeometry.h, link/PortSharing.cpp, sim/DemoFiles.cpp, sim/ModulePresets.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, platform/MessagePump.cpp
// A block is verified only from a read-back that holds the whole block its read
// fetched. The read and verify jobs here are the ones the route planner makes for an
// update, run through the job queue against the virtual module: the read-back they
// leave is cut short or emptied before the verify, whichever route planned the block.
#include "link/CCustomMessage.h"
#include "link/EventCodes.h"
#include "link/FlashGeometry.h"
#include "sim/DemoFiles.h"
#include "support/PatternBytes.h"
#include "support/Presets.h"
#include "support/RecordingPlatform.h"
#include "support/VirtualRig.h"
#include "update/JobQueue.h"
#include "update/RoutePlan.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

namespace corvane::test
{
namespace
{
using Event = std::array<int, 3>;
const Event verified { event::done, 36, 0x20000 };
const std::vector<Event> completed { { event::done, 0, 0 } };
const std::vector<Event> differs { { event::verifyDifference, 0, 0 } };

struct EventLog : juce::MessageListener
{
    void handleMessage (const juce::Message& m) override
    {
        if (auto* e = dynamic_cast<const CCustomMessage*> (&m))
            events.push_back ({ e->code, e->value1, e->value2 });
    }
    std::vector<Event> events;
};

// A block of a plan: the read job, the verify job after it and the driver load before it.
struct PlannedBlock
{
    Job driver, read, verify;
};

std::vector<PlannedBlock> blocksOf (const std::vector<Job>& jobs)
{
    std::vector<PlannedBlock> blocks;
    const Job* driver = nullptr;
    for (size_t i = 0; i < jobs.size(); ++i)
    {
        if (jobs[i].type == jobLoadDriverFile)
            driver = &jobs[i];
        if (driver != nullptr && i + 1 < jobs.size() && jobs[i].type == jobReadToFile && jobs[i + 1].type == jobVerify)
            blocks.push_back ({ *driver, jobs[i], jobs[i + 1] });
    }
    return blocks;
}

// A module of one preset on the bus, linked to a job queue, and an image the route
// planner plans an update of.
class PlannedRig : public VirtualRig
{
public:
    PlannedRig (const char* preset, int32_t imageSize) : VirtualRig ("corvane-readback-"), imageBytes (patternBytes ((size_t) imageSize, 23))
    {
        const auto config = presetConfig (preset);
        plugModule (config);
        paths.driversFolder.createDirectory();
        paths.docFolder.createDirectory();
        // The chip routes plan only with their support programs there; none of them runs here.
        for (const auto& f : { paths.specialFile, paths.special202File, paths.special202x3800File, paths.flashProgrammerFile,
                               paths.boot2File })
            f.replaceWithText ("support");
        const auto driverFile = paths.driversFolder.getChildFile ("fit.bin");
        EXPECT_TRUE (writeDriverFile (driverFile, config.driver));
        EXPECT_EQ (parseDriverFile (driver, driverFile), 0);
        image.replaceWithData (imageBytes.data(), imageBytes.size());

        queue.link().useManualTimer (true);
        queue.startPortScan();
        settle();
        EXPECT_TRUE (queue.link().isLinked());
        chosen.checked (image);
        chosen.measured (imageSize, {});
        EXPECT_TRUE (chosen.open());
    }
    ~PlannedRig() override { chosen.close(); }

    RoutePlan plan() const { return planRoute (driver, (int32_t) imageBytes.size(), image, paths); }

    // Runs one job to its end; the events it posted.
    std::vector<Event> run (const Job& job)
    {
        log.events.clear();
        queue.clearJobs();
        queue.addJob (job);
        queue.runNextJob();
        settle();
        return log.events;
    }

    // The flash under the block holds what the image has there, so that every byte the
    // read-back still holds compares equal.
    void flashHoldsTheImage (const PlannedBlock& block)
    {
        const auto address = (uint64_t) block.read.bank() * 0x20000u + (uint64_t) flash::wordsToBytes64 (block.read.flashOffset());
        const auto from = (size_t) block.verify.imageOffsetBytes();
        const auto count = std::min (imageBytes.size() - from, (size_t) flash::wordsToBytes64 (block.read.length()));
        module->loadFlash (address, imageBytes.data() + from, count);
    }

    std::vector<uint8_t> imageBytes;
    UpdatePaths paths { work };
    juce::File image = work.getChildFile ("Kp300_image.bin");
    DriverInfo driver;
    RecordingPlatform platform;
    ChosenImage chosen;
    EventLog log;
    JobQueue queue { bus, chosen, platform, &log };
};
} // namespace

TEST (ShortReadBack, AShortOrEmptyReadBackIsNeverVerifiedOnAnyRoute)
{
    struct RouteKind
    {
        const char* name;
        const char* preset;
        int32_t imageSize;
    };
    const RouteKind routes[] = {
        { "chip route", "qzt242", 0x100000 },
        { "small image", "qzt242", 0x60000 },
        { "split flash", "s29gl", 0x100000 },
    };
    struct Spoil
    {
        const char* name;
        std::function<uintmax_t (uintmax_t)> keep; // the bytes of the read-back kept, of its size
    };
    const Spoil spoils[] = {
        { "one byte short", [] (uintmax_t n) { return n - 1; } },
        { "half of it", [] (uintmax_t n) { return n / 2; } },
        { "empty", [] (uintmax_t) { return (uintmax_t) 0; } },
    };
    for (const auto& route : routes)
    {
        SCOPED_TRACE (route.name);
        PlannedRig rig (route.preset, route.imageSize);
        const auto plan = rig.plan();
        ASSERT_TRUE (plan.ok());
        const auto blocks = blocksOf (plan.allJobs());
        ASSERT_GE (blocks.size(), 2u);
        // The first and the last block the route verifies.
        for (const auto* block : { &blocks.front(), &blocks.back() })
        {
            SCOPED_TRACE ("block at image byte " + std::to_string (block->verify.imageOffsetBytes()));
            rig.flashHoldsTheImage (*block);
            const auto readBack = block->read.path;
            ASSERT_EQ (rig.run (block->driver), completed);

            // The whole read-back is verified: the flash holds the image there.
            ASSERT_EQ (rig.run (block->read), completed);
            EXPECT_EQ (rig.run (block->verify), (std::vector<Event> { verified }));

            for (const auto& spoil : spoils)
            {
                SCOPED_TRACE (spoil.name);
                ASSERT_EQ (rig.run (block->read), completed);
                const auto path = readBack.getFullPathName().toStdString();
                std::filesystem::resize_file (path, spoil.keep (std::filesystem::file_size (path)));
                EXPECT_EQ (rig.run (block->verify), differs);
                EXPECT_EQ (rig.queue.jobCount(), 0); // the chain is abandoned
            }
        }
    }
}

} // namespace corvane::test
