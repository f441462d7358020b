// Covers: update/FlashOperationPlan.cpp, update/ReadPlans.cpp, update/FlashLayout.cpp, update/RoutePlan.cpp
// What a save, a backup and a verify-only read, planned from the workflow's facts alone:
// no bus, no module, no controller.
#include "support/Presets.h"
#include "support/ScratchFolder.h"
#include "link/EventCodes.h"
#include "sim/DemoFiles.h"
#include "update/FlashOperationPlan.h"

#include <gtest/gtest.h>

#include <cstring>

namespace corvane::test
{
namespace
{
constexpr int32_t chipImage = 0x100000; // the chip route's image of the presets

// Holds what a planning call takes: the scratch folder, the paths in it, a parsed driver and a 1
// MiB image. Nothing is rebuilt between the calls of one test, so a test that alters driver has to
// restore it before it relies on the original.
class OperationPlanning : public ::testing::Test
{
public:
    // First, because paths and image are initialised from scratch.dir, and members are built in
    // the order they are declared.
    ScratchFolder scratch { "corvane-operation-plan-" };
    UpdatePaths paths { scratch.dir };
    DriverInfo driver;
    juce::File image = scratch.dir.getChildFile ("image.bin");

    void SetUp() override
    {
        paths.docFolder.createDirectory();
        // What is set up here is the presence of files at these names; each holds the single
        // letter x.
        for (const auto* name : { "Special.bin", "Special202.bin", "Special202_3800.bin", "flashpgm.bin", "boot2.bin" })
            paths.docFolder.getChildFile (name).replaceWithText ("x");
        const auto file = scratch.dir.getChildFile ("driver.bin");
        ASSERT_TRUE (writeDriverFile (file, presetConfig ("qzt242").driver));
        ASSERT_EQ (parseDriverFile (driver, file), 0);
        // The true fills the block with zeros; the file is as long as the default imageSize of
        // facts() and route().
        juce::MemoryBlock bytes ((size_t) chipImage, true);
        ASSERT_TRUE (image.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    OperationFacts facts (WorkflowState state, int32_t imageSize = chipImage) const
    {
        return { state, driver, imageSize, paths.compareTempFile };
    }
    // Reads driver at the moment of the call, so a change a test makes to it shows in the next
    // route. A larger imageSize is just a number: the file image stays at 1 MiB.
    RoutePlan route (int32_t imageSize = chipImage) const { return planRoute (driver, imageSize, image, paths); }
};

TEST_F (OperationPlanning, AnOperationStartsOnlyOnceTheVersionIsReadAndNothingElseRuns)
{
    const auto busy = "another operation is running", unread = "the module's version has not been read";
    const struct
    {
        WorkflowState state;
        const char* refusal; // nullptr: it starts
    } cases[] = {
        { WorkflowState::searching, unread },     { WorkflowState::connecting, unread },
        { WorkflowState::ready, nullptr },        { WorkflowState::updating, busy },
        { WorkflowState::flashOperation, busy },  { WorkflowState::finished, unread },
        { WorkflowState::quitting, unread },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ((int) c.state);
        const auto expected = c.refusal == nullptr ? OperationPlan::Outcome::start : OperationPlan::Outcome::refused;
        // This range is accepted in the ready state, so a refusal in the other rows comes from the
        // state alone.
        const auto save = planSave (facts (c.state), 0, 0x20000);
        const auto verify = planReadBack (FlashOperation::verify, facts (c.state), route());
        const auto backup = planReadBack (FlashOperation::backup, facts (c.state), route());
        for (const auto* plan : { &save, &verify, &backup })
        {
            EXPECT_EQ (plan->outcome, expected);
            EXPECT_EQ (plan->text, c.refusal == nullptr ? juce::String() : juce::String (c.refusal));
            // Blocks are there exactly when the plan starts; a refused plan carries none.
            EXPECT_EQ (plan->blocks.empty(), c.refusal != nullptr);
        }
    }
}

// The same driver serves two cases. With the chip name OTHER there is no route, and the plan stops
// with a reason; the driver file is then parsed again to bring the old name back, so that the
// second case fails on the image size alone.
TEST_F (OperationPlanning, AReadBackIsPlannedFromTheUpdatesRouteOrSaysWhyNot)
{
    std::strcpy (driver.chipName, "OTHER"); // no route takes an image past the small one's size then
    const auto none = planReadBack (FlashOperation::verify, facts (WorkflowState::ready), route());
    EXPECT_EQ (none.outcome, OperationPlan::Outcome::stopped);
    EXPECT_EQ (none.reason, StopReason::noRoute);
    EXPECT_TRUE (none.text.endsWith ("\nNothing was compared.")) << none.text;
    EXPECT_TRUE (planReadBack (FlashOperation::backup, facts (WorkflowState::ready), route()).text.endsWith ("\nNothing was saved or written."));

    // Past the end of the sector map: the route's plan fails, and its warning is raised.
    ASSERT_EQ (parseDriverFile (driver, scratch.dir.getChildFile ("driver.bin")), 0);
    // 17 MiB. The facts and the route must be given the same size.
    const int32_t tooLarge = 0x1100000;
    for (const auto operation : { FlashOperation::verify, FlashOperation::backup })
    {
        const auto plan = planReadBack (operation, facts (WorkflowState::ready, tooLarge), route (tooLarge));
        EXPECT_EQ (plan.outcome, OperationPlan::Outcome::warned);
        EXPECT_EQ (plan.event, event::sectorMapMismatch);
        EXPECT_TRUE (plan.blocks.empty());
    }
}

TEST_F (OperationPlanning, AVerifyReadsTheWrittenBlocksInFlashOrderAndABackupEveryByteTheUpdateChanges)
{
    const auto planned = route();
    ASSERT_TRUE (planned.ok());

    const auto verify = planReadBack (FlashOperation::verify, facts (WorkflowState::ready), planned);
    ASSERT_EQ (verify.outcome, OperationPlan::Outcome::start);
    // Starts at -1 so that a first block at flash address 0 passes the strict comparison, which
    // also rules out reading the same address twice.
    int64_t compared = 0, lastAddress = -1;
    for (const auto& block : verify.blocks)
    {
        EXPECT_GT (FlashChain::flashAddressOf (block.read), lastAddress);
        lastAddress = FlashChain::flashAddressOf (block.read);
        EXPECT_GE (block.imageOffset, 0);
        EXPECT_LE (block.imageOffset + block.keep, chipImage); // never compared past the image's end
        compared += block.keep;
    }
    EXPECT_EQ (compared, imageBytesCoveredBy (planned, chipImage));
    // Without this, a plan that covers nothing would pass the comparison above as 0 == 0.
    EXPECT_GT (compared, 0);

    // From file byte 0 on without a gap, and at least as far as the image: a backup an
    // update writes back must give back every byte the update erases.
    const auto backup = planReadBack (FlashOperation::backup, facts (WorkflowState::ready), planned);
    ASSERT_EQ (backup.outcome, OperationPlan::Outcome::start);
    int64_t next = 0;
    for (const auto& block : backup.blocks)
    {
        // next is where the block before ended: after a first block that keeps 0x20000 bytes, the
        // second would have to start at file byte 0x20000.
        EXPECT_EQ (block.fileOffset, next);
        next += block.keep;
    }
    EXPECT_GE (next, chipImage);

    // The state is ready, so the refusal can only come from the range, which starts at 16 MiB.
    const auto outside = planSave (facts (WorkflowState::ready), 0x1000000, 0x20000);
    EXPECT_EQ (outside.outcome, OperationPlan::Outcome::refused);
    EXPECT_TRUE (outside.text.contains ("does not lie inside the flash driver's sector map")) << outside.text;
}

} // namespace
} // namespace corvane::test
