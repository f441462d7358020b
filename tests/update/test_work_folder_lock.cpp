// Covers: update/EventHandling.cpp, update/UpdateRun.cpp, update/KeptPaceBook.cpp, update/FirmwareSelection.cpp, update/FlashOperations.cpp, update/FlashOperationRun.cpp, update/RunWatching.cpp, update/WorkflowWatch.cpp, update/StepMachine.cpp, update/UpdateController.cpp, update/UpdateModes.cpp, update/UpdateProcedures.cpp, link/Communication.cpp, link/Discovery.cpp, link/FileOperations.cpp, link/PortSharing.cpp, sim/DemoFiles.cpp, sim/ModulePresets.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, platform/MessagePump.cpp
// One update at a time per working folder: its temporary files are shared by name.
#include "WorkflowFixture.h"

namespace corvane::test
{
namespace
{
class WorkFolderShare : public WorkflowFixture
{
public:
    // A second workflow on the same folder and bus, with its own view.
    std::unique_ptr<UpdateController> second (RecorderView& secondView)
    {
        auto c = std::make_unique<UpdateController> (work, bus, platform, secondView);
        c->link().useManualTimer (true);
        return c;
    }
};

TEST_F (WorkFolderShare, SecondUpdateInTheFolderEndsBeforeItTalksToTheModule)
{
    addModule (preset ("qzt242"));
    writeDriver ("fit.bin", moduleConfig.driver);
    connect();
    ASSERT_EQ (view.text (ViewLabel::devVersionValue), "V1.00");
    const int framesBefore = module->framesSeenTotal();

    RecorderView otherView;
    auto other = second (otherView);
    other->start();
    settle();
    ticks (3);

    ASSERT_EQ (otherView.warnings.size(), 1u);
    EXPECT_EQ (otherView.warnings[0].title, "warning");
    EXPECT_EQ (otherView.warnings[0].text,
               "Another update is using the folder " + work.getFullPathName() + ". Let it finish, then start this one again.");
    EXPECT_EQ (otherView.quits, 1);
    EXPECT_TRUE (other->hasQuit());
    EXPECT_FALSE (other->link().timerActive()); // no search was started
    EXPECT_EQ (module->framesSeenTotal(), framesBefore);
    EXPECT_TRUE (view.warnings.empty()); // the first update goes on undisturbed

    // Once the first has ended, the folder is free again.
    other.reset();
    controller.reset();
    RecorderView thirdView;
    auto third = second (thirdView);
    third->start();
    EXPECT_TRUE (thirdView.warnings.empty());
    EXPECT_FALSE (third->hasQuit());
}

TEST_F (WorkFolderShare, RestartFreesTheFolderForTheProgramThatFollows)
{
    addModule (preset ("regular-ping"));
    writeDriver ("fit.bin", moduleConfig.driver);
    connect();
    ticks (2); // the ping finds the module in its regular firmware: switch and relaunch
    ASSERT_EQ (platform.relaunches, 1);

    // The relaunched program starts while this one is still ending.
    RecorderView nextView;
    auto next = second (nextView);
    next->start();
    EXPECT_TRUE (nextView.warnings.empty()) << nextView.lastWarning();
}

TEST_F (WorkFolderShare, FolderWithoutQzDocIsNoReasonToStop)
{
    // Nothing can be shared there; the version read reports the folder itself.
    doc().deleteRecursively();
    addModule (preset ("qzt242"));
    writeDriver ("fit.bin", moduleConfig.driver);
    connect();
    ASSERT_EQ (view.warnings.size(), 1u);
    EXPECT_EQ (view.warnings[0].text, "There is somgthing wrong with the Versiontemp file!");
}

} // namespace
} // namespace corvane::test
