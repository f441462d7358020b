// Covers: update/EventHandling.cpp, update/UpdateRun.cpp, update/KeptPaceBook.cpp, update/FirmwareSelection.cpp, update/FlashOperations.cpp, update/FlashOperationRun.cpp, update/RunWatching.cpp, update/WorkflowWatch.cpp, update/StepMachine.cpp, update/UpdateController.cpp, update/UpdateModes.cpp, update/UpdateProcedures.cpp, update/WorkFolderSearch.cpp, link/Communication.cpp, link/Discovery.cpp, link/FileOperations.cpp, link/PortSharing.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp
// Where the program works when started without Drivers/ in the current folder.
#include "support/ScratchFolder.h"
#include "update/WorkFolderSearch.h"

#include <gtest/gtest.h>

namespace corvane::test
{
// Runs findWorkFolder on a folder tree built under a scratch root and checks both the folder it
// settles on and how many it looked in. The table runs top to bottom on that one tree, so what an
// earlier case created still stands for the later ones. A second test, on the workflow fixture,
// hands the controller a list of searched folders and checks how the missing-folder warning
// presents it.
TEST (WorkFolderSearch, TakesTheFirstFolderWithDriversAndQzDocInItsOrder)
{
    const ScratchFolder scratch { "corvane-work-search-" };
    const auto& root = scratch.dir;
    auto folder = [&root] (const char* name) { return root.getChildFile (name); };
    // Creating a folder also creates its missing parents, which the deep data folders need, and
    // succeeds where it already exists, as Drivers does by the time the program's folder is
    // filled.
    auto vendorFolders = [] (const juce::File& f)
    {
        EXPECT_TRUE (f.getChildFile ("Drivers").createDirectory());
        EXPECT_TRUE (f.getChildFile ("QzDoc").createDirectory());
    };
    const auto current = folder ("home"), exe = folder ("bin"), home = folder ("home");
    ASSERT_TRUE (current.createDirectory() && exe.createDirectory());
    const auto dataHome = home.getChildFile (".local/share/corvane"), usrShare = folder ("usr/share/corvane");

    struct Case
    {
        const char* what;
        std::function<void()> arrange;
        juce::String xdgDataHome, xdgDataDirs;
        juce::File expected;
        // Folders tried up to and including the hit; 0 when the current folder already serves.
        int looked;
    };
    // A new hit has to outrank the older ones: the third case expects the user's data folder
    // although usr/share/corvane from the second still qualifies. The relative entry adds nothing
    // to the second count, which stays at 3.
    const Case cases[] = {
        { "nothing anywhere: the current folder, all looked in", [] {}, {}, root.getFullPathName() + "/usr/share", current, 3 },
        { "the data folders' entry", [&] { vendorFolders (usrShare); }, {}, "relative:" + root.getFullPathName() + "/usr/share",
          usrShare, 3 },
        { "the user's data folder before it", [&] { vendorFolders (dataHome); }, {}, root.getFullPathName() + "/usr/share",
          dataHome, 2 },
        { "Drivers/ without QzDoc/ beside the program does not count",
          [&] { EXPECT_TRUE (exe.getChildFile ("Drivers").createDirectory()); }, {}, root.getFullPathName() + "/usr/share",
          dataHome, 2 },
        { "beside the program first", [&] { vendorFolders (exe); }, {}, {}, exe, 1 },
        { "Drivers/ in the current folder: no search", [&] { EXPECT_TRUE (current.getChildFile ("Drivers").createDirectory()); },
          {}, {}, current, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.arrange();
        const auto found = findWorkFolder (current, exe, home, c.xdgDataHome, c.xdgDataDirs, true);
        EXPECT_EQ (found.folder, c.expected);
        EXPECT_EQ (found.looked.size(), c.looked);
    }
    // Windows: beside the program only.
    current.getChildFile ("Drivers").deleteRecursively();
    // With Drivers still in the current folder the count would be 0. Both data folders still
    // qualify, so a count of 1 shows that the final false keeps the search out of them.
    EXPECT_EQ (findWorkFolder (current, folder ("elsewhere"), home, {}, {}, false).looked.size(), 1);
}

} // namespace corvane::test

#include "WorkflowFixture.h"

namespace corvane::test
{
class MissingFolders : public WorkflowFixture
{
};

// The missing-folder warning keeps its text; its context line names both of the vendor's
// folders and every folder looked in, the working folder first.
TEST_F (MissingFolders, WarningNamesTheFoldersLookedIn)
{
    ASSERT_TRUE (drivers().deleteRecursively());
    makeController();
    // Set before start(), which raises the warning. The working folder is not in this list, yet
    // the expected context puts it in front.
    controller->setFoldersLookedIn ({ juce::File ("/opt/corvane"), juce::File ("/usr/share/corvane") });
    controller->start();
    ASSERT_EQ (view.warnings.size(), 1u);
    EXPECT_EQ (view.lastWarning(), "Please put 'Drivers' and 'app' in the same directory " + work.getFullPathName());
    EXPECT_EQ (view.reports[0].context, "Drivers and QzDoc, the vendor's folders, go side by side in one folder; looked in "
                                            + work.getFullPathName() + ", /opt/corvane, /usr/share/corvane");
    EXPECT_EQ (view.quits, 1);
}

} // namespace corvane::test
