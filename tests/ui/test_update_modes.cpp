// Covers: app/WaveProgrammerApplication.cpp, ui/MainComponent.cpp, ui/ResumeQuestion.h, ui/TimeLeftText.cpp, update/EventHandling.cpp, update/UpdateRun.cpp, update/KeptPaceBook.cpp, update/FirmwareSelection.cpp, update/FlashOperations.cpp, update/FlashOperationRun.cpp, update/RunWatching.cpp, update/WorkflowWatch.cpp, update/StepMachine.cpp, update/UpdateController.cpp, update/UpdateModes.cpp, update/PlannedUpdate.cpp, update/UpdateProcedures.cpp, link/Communication.cpp, link/Discovery.cpp, link/EventCodes.h, link/FileOperations.cpp, link/PortSharing.cpp, sim/DemoFolder.cpp, sim/ModulePresets.cpp, sim/ModuleWire.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, platform/MessagePump.cpp
// The window's side of resuming an interrupted update, rewriting only what changed and
// the time an update has left: the resume question after BROWSE, UPDATE's menu, and the
// time-left line under the progress bar.
#include "ScreenFixture.h"
#include "link/EventCodes.h"
#include "sim/ModuleWire.h"
#include "ui/ResumeQuestion.h"
#include "ui/TimeLeftText.h"

#include <algorithm>
#include <mutex>

namespace corvane::test
{
namespace
{
using With = QuestionAnswer::With;

std::vector<uint8_t> fileBytes (const juce::File& f)
{
    juce::MemoryBlock block;
    f.loadFileAsData (block);
    const auto* p = static_cast<const uint8_t*> (block.getData());
    return { p, p + block.getSize() };
}

// The demo image's 128 KiB blocks in the order the Kp800's route writes them: from
// 0x60000 up, then the three below (rewritten after its support program, which also
// writes at 0x40000 and 0xF000 on its own).
const uint32_t routeBlocks[] = { 0x60000, 0x80000, 0xA0000, 0xC0000, 0xE0000, 0x20000, 0, 0x40000 };

// The flash addresses the module is told to write at, as they come.
struct WriteLog
{
    void watch (VirtualModule& module)
    {
        module.watchFrames ([this] (const modulewire::DecodedFrame& frame, FaultCounter&)
        {
            if (frame.kind == modulewire::HostFrame::writeAddress)
            {
                const std::lock_guard<std::mutex> lock (mutex);
                addresses.push_back (frame.byteAddress);
            }
        });
    }

    // Whether the module was told to write at `address`.
    bool wrote (uint32_t address)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return std::find (addresses.begin(), addresses.end(), address) != addresses.end();
    }

    std::mutex mutex;
    std::vector<uint32_t> addresses;
};

// A right click (press and release) on a child of the window, through the window's peer
// as the system delivers it.
void rightClick (juce::Component& window, juce::Component& target)
{
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto at = window.getLocalPoint (&target, target.getLocalBounds().getCentre()).toFloat();
    const auto now = juce::Time::currentTimeMillis();
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at,
                            juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier), juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, now);
    peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, juce::ModifierKeys(),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now + 1);
}

class UpdateModesScreen : public ScreenFixture
{
public:
    ~UpdateModesScreen() override
    {
        // The module's frame watcher writes into `writes`: the module goes first.
        window = nullptr;
        module = nullptr;
    }

    // The demo image's update stopped as asked once `shown` is on the bar (three of its
    // eight blocks written: "Writing....37%"), then the program started again on the
    // same working folder with the module as it was left.
    void interruptedDemoUpdate (const char* shown = "Writing....37%")
    {
        plugModule();
        openWindow();
        settle();
        ASSERT_TRUE (writeDemoImage());
        ASSERT_TRUE (settleUntil ([&] { return screen->getProgressText() == shown; }));
        closer.closeNext (CloseWith::ok);
        screen->workflow().requestStop();
        settle(); // the stop's message, closed
        ASSERT_FALSE (screen->workflow().isUpdating());
        ASSERT_FALSE (screen->hasSucceeded());
        ASSERT_TRUE (screen->workflow().resumeRecordFile().existsAsFile());

        window = nullptr;
        openWindow();
        settle();
        selectModel (demo.model);
        closer.seen.clear();
    }

    // The running update, to its end: the flash reads that compare blocks with the image
    // go on at the link's ticks.
    void runUpdateToItsEnd()
    {
        settle();
        for (int i = 0; i < 1000 && screen->workflow().isUpdating(); ++i)
            ticks (1);
    }

    void expectFlashHoldsTheImage()
    {
        const auto image = fileBytes (demo.image);
        EXPECT_EQ (module->readFlash (0, image.size()), image);
    }

    // UPDATE with the demo image, each block taking a minute of the platform's clock,
    // until three are written: from then on the pace is known.
    void writeThreeMinuteBlocks()
    {
        selectModel (demo.model);
        browse (demo.image);
        screen->getUpdateButton().triggerClick();
        for (const char* shown : { "Writing....12%", "Writing....25%" })
        {
            ASSERT_TRUE (settleUntil ([&] { return screen->getProgressText() == shown; }));
            screen->refreshTimeLeft();
            // No pace known yet: what the module is doing instead.
            EXPECT_TRUE (screen->getTimeLeftLabel().getText().startsWith ("Block ")) << "at " << shown;
            platform.clockMs += 60000.0;
        }
        ASSERT_TRUE (settleUntil ([&] { return screen->getProgressText() == "Writing....37%"; }));
    }

    WriteLog writes;
};
} // namespace

TEST (TimeLeftText, WholeMinutesThenHours)
{
    const std::pair<double, const char*> cases[] = {
        { 0.0, "Less than 1 min left" },
        { 29.9, "Less than 1 min left" },
        { 30.0, "About 1 min left" },
        { 89.0, "About 1 min left" },
        { 90.0, "About 2 min left" },
        { 12 * 60.0 + 10, "About 12 min left" },
        { 59 * 60.0 + 29, "About 59 min left" },
        { 59 * 60.0 + 30, "About 1 h left" },
        { 65 * 60.0, "About 1 h 5 min left" },
        { 3 * 3600.0, "About 3 h left" },
        { 1.0e12, "About 99 h left" }, // a figure of years says nothing more than this
        { -1.0, "" },
        { std::numeric_limits<double>::quiet_NaN(), "" },
        { std::numeric_limits<double>::infinity(), "" },
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ (timeLeftText (seconds), text) << seconds << " s";
}

// RESUME goes on from the interrupted update's record: the blocks it had verified are
// not written again, and the flash ends up holding the image.
TEST_F (UpdateModesScreen, TheSameImageAfterAnInterruptedUpdateAsksAndResumes)
{
    interruptedDemoUpdate();
    writes.watch (*module);
    questions.next (With::first);
    browse (demo.image); // the question, RESUME, and the update runs to its end
    ASSERT_EQ (questions.seen.size(), 1u);
    EXPECT_EQ (questions.seen[0].title, "Interrupted update");
    EXPECT_EQ (questions.seen[0].text,
               "An update of this image stopped at 37 %.\nRESUME compares it first, then writes the rest.");
    EXPECT_EQ (questions.seen[0].firstCaption, "RESUME");
    EXPECT_EQ (questions.seen[0].secondCaption, "START OVER");

    // Under the sanitizers' build the resumed update was seen to end within the file
    // choice (its mode back to whole): the blocks written below tell that it resumed.
    if (screen->workflow().isUpdating())
    {
        EXPECT_EQ (screen->workflow().updateMode(), UpdateMode::resume);
    }
    runUpdateToItsEnd();
    EXPECT_TRUE (screen->hasSucceeded());
    EXPECT_TRUE (screen->getNoticeLabel().getText().startsWith ("Your firmware has been updated."));
    EXPECT_TRUE (closer.seen.empty());
    expectFlashHoldsTheImage();
    // The three blocks the record holds as verified are not written again; the rest are.
    for (size_t i = 0; i < std::size (routeBlocks); ++i)
        EXPECT_EQ (writes.wrote (routeBlocks[i]), i >= 3) << std::hex << routeBlocks[i];
}

// A recorded block that no longer holds what was verified (spoiled, or another module of
// the same model a version behind) is found by RESUME's compare, said under the bar, and
// written again; the update ends with the flash equal to the image.
TEST_F (UpdateModesScreen, ResumeOverAChangedFlashWritesAgainWhatDiffers)
{
    struct Case
    {
        const char* name;
        std::vector<uint32_t> spoiled; // of the three recorded blocks
        const char* note;
    };
    const Case cases[] = {
        { "the last verified block", { 0xA0000 }, "1 block differs from the record: written again" },
        { "the one in the middle", { 0x80000 }, "1 block differs from the record: written again" },
        { "several", { 0x60000, 0xA0000 }, "2 blocks differ from the record: written again" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        interruptedDemoUpdate();
        for (const auto at : c.spoiled)
        {
            auto bytes = module->readFlash (at + 0x100, 16);
            for (auto& b : bytes)
                b = (uint8_t) ~b;
            module->loadFlash (at + 0x100, bytes.data(), bytes.size());
        }
        writes.addresses.clear();
        writes.watch (*module);
        questions.next (With::first);
        browse (demo.image);
        runUpdateToItsEnd();
        EXPECT_TRUE (screen->hasSucceeded());
        expectFlashHoldsTheImage();
        EXPECT_EQ (screen->getLastCompareNote(), c.note);
        for (const auto at : { 0x60000u, 0x80000u, 0xA0000u })
            EXPECT_EQ (writes.wrote (at), std::find (c.spoiled.begin(), c.spoiled.end(), at) != c.spoiled.end()) << std::hex << at;
        window = nullptr;
        module = nullptr;
        makeDemo ("qzt242");
        questions.seen.clear();
    }
}

// START OVER, the close button and Escape leave the window ready with nothing started;
// UPDATE then writes the whole image. A close request while the question is open waits
// for the answer, as it does while the close question is open.
TEST_F (UpdateModesScreen, StartOverLeavesTheWholeUpdate)
{
    interruptedDemoUpdate();
    auto& s = *screen;
    for (const auto how : { With::second, With::closeButton, With::escape })
    {
        SCOPED_TRACE ((int) how);
        bool mayQuit = true;
        questions.seen.clear();
        questions.next (how, [&] { mayQuit = s.confirmQuit(); });
        browse (demo.image);
        ASSERT_EQ (questions.seen.size(), 1u);
        EXPECT_EQ (questions.seen[0].text, ResumeQuestion::textFor (37));
        EXPECT_FALSE (mayQuit);
        EXPECT_FALSE (s.workflow().isUpdating());
        EXPECT_EQ (s.workflow().updateMode(), UpdateMode::whole);
        EXPECT_TRUE (s.getUpdateButton().isEnabled());
        EXPECT_TRUE (s.confirmQuit()); // answered, and nothing runs: at once
    }
    EXPECT_EQ (quits, 0);

    writes.watch (*module);
    click (s.getUpdateButton());
    runUpdateToItsEnd();
    EXPECT_TRUE (s.hasSucceeded());
    expectFlashHoldsTheImage();
    for (const auto block : routeBlocks)
        EXPECT_TRUE (writes.wrote (block)) << std::hex << block;
    EXPECT_FALSE (s.workflow().resumeRecordFile().existsAsFile());
}

// A record of another image, or none: BROWSE asks nothing and starts nothing.
TEST_F (UpdateModesScreen, NoQuestionWithoutARecordOfThisImage)
{
    interruptedDemoUpdate();
    auto& s = *screen;
    // Another image of the same size, named for the same model.
    auto other = fileBytes (demo.image);
    other[0x30000] ^= 0xFF;
    const auto otherImage = demo.image.getSiblingFile ("Kp800_V2.01.bin");
    ASSERT_TRUE (otherImage.replaceWithData (other.data(), other.size()));
    // No record at all.
    const auto noRecord = [&] { return s.workflow().resumeRecordFile().deleteFile(); };
    for (const auto& [image, before] : { std::pair<juce::File, std::function<bool()>> { otherImage, [] { return true; } },
                                         std::pair<juce::File, std::function<bool()>> { demo.image, noRecord } })
    {
        SCOPED_TRACE (image.getFileName());
        ASSERT_TRUE (before());
        questions.next (With::first);
        browse (image);
        EXPECT_TRUE (questions.seen.empty());
        EXPECT_EQ (s.getFileLabel().getText(), image.getFullPathName());
        EXPECT_TRUE (s.getUpdateButton().isEnabled());
        EXPECT_FALSE (s.workflow().isUpdating());
    }
}

// A right click on UPDATE offers the whole update and rewriting only what changed; the
// latter leaves the erase units that already hold the image as they are.
TEST_F (UpdateModesScreen, UpdatesMenuRewritesOnlyWhatChanged)
{
    plugModule();
    // The module holds the image but for one byte in its sixth block.
    auto image = fileBytes (demo.image);
    auto older = image;
    older[5 * 0x20000 + 100] ^= 0x5A;
    module->loadFlash (0, older.data(), older.size());
    auto& s = openWindow();
    settle();
    selectModel (demo.model);

    // UPDATE disabled (no file yet): no menu.
    nextMenuItem = MainComponent::updateChangedOnly;
    ASSERT_FALSE (s.getUpdateButton().isEnabled());
    rightClick (*window, s.getUpdateButton());
    settle();
    EXPECT_TRUE (menuItems.isEmpty());

    browse (demo.image);
    ASSERT_TRUE (s.getUpdateButton().isEnabled());
    // The menu closed without a choice: nothing starts.
    nextMenuItem = 0;
    rightClick (*window, s.getUpdateButton());
    settle();
    EXPECT_EQ (menuItems, juce::StringArray ("Update: write the whole image", "Update: rewrite only what changed"));
    EXPECT_FALSE (s.workflow().isUpdating());
    EXPECT_TRUE (s.getUpdateButton().isEnabled());

    writes.watch (*module);
    nextMenuItem = MainComponent::updateChangedOnly;
    rightClick (*window, s.getUpdateButton());
    EXPECT_EQ (s.workflow().updateMode(), UpdateMode::changedOnly);
    runUpdateToItsEnd();
    EXPECT_TRUE (s.hasSucceeded());
    EXPECT_EQ (module->readFlash (0, image.size()), image);
    // The block holding the changed byte is written; those that held the image already
    // are not, but for the three the route rewrites after its support program.
    for (const auto block : routeBlocks)
        EXPECT_EQ (writes.wrote (block), block == 0xA0000 || block == 0 || block == 0x40000) << std::hex << block;
}

// The time left shows once the update has a measured pace (here each block takes a
// minute of the platform's clock), is counted down by the window's timer between two
// blocks, and goes with the update's end. Its place is clear of every other widget.
TEST_F (UpdateModesScreen, TheTimeLeftShowsWithAnEstimateOnly)
{
    plugModule();
    auto& s = openWindow();
    settle();
    auto& label = s.getTimeLeftLabel();
    EXPECT_FALSE (label.isVisible());
    for (int i = 0; i < s.getNumChildComponents(); ++i)
    {
        if (s.getChildComponent (i) != &label)
        {
            EXPECT_FALSE (s.getChildComponent (i)->getBounds().intersects (label.getBounds())) << "widget " << i;
        }
    }

    writeThreeMinuteBlocks();
    EXPECT_TRUE (label.isVisible());
    EXPECT_EQ (label.getText(), "About 5 min left"); // five blocks of a minute

    platform.clockMs += 45000.0;
    s.refreshTimeLeft(); // a tick of the window's timer
    EXPECT_EQ (label.getText(), "About 4 min left");

    settle();
    EXPECT_TRUE (s.hasSucceeded());
    EXPECT_FALSE (label.isVisible());
}

// The module falls silent: its warning ends the update, and no time left is shown
// while it is open, nor after.
TEST_F (UpdateModesScreen, AWarningTakesTheTimeLeftAway)
{
    plugModule();
    auto& s = openWindow();
    settle();
    writeThreeMinuteBlocks();
    ASSERT_TRUE (s.getTimeLeftLabel().isVisible());

    bool shownDuringWarning = true;
    juce::MessageManager::callAsync ([&] { shownDuringWarning = s.getTimeLeftLabel().isVisible(); }); // in its modal loop
    s.workflow().handleEvent (event::noResponse);
    ASSERT_EQ (closer.seen.size(), 1u);
    EXPECT_EQ (closer.seen[0].text, "Device has no response!");
    EXPECT_FALSE (shownDuringWarning);
    s.refreshTimeLeft();
    EXPECT_FALSE (s.getTimeLeftLabel().isVisible());
}

// After an update whose blocks took a minute each, the same module's next update says,
// once its image is chosen, how long it takes at that pace; a model change, which
// forgets the file, takes it away, and the update's own time left takes its place.
TEST_F (UpdateModesScreen, BeforeAnUpdateItsTimeAtTheLastOnesPaceShows)
{
    plugModule();
    auto& first = openWindow();
    settle();
    writeThreeMinuteBlocks();
    for (const char* shown : { "Writing....50%", "Writing....62%", "Writing....75%", "Writing....87%" })
    {
        platform.clockMs += 60000.0;
        ASSERT_TRUE (settleUntil ([&] { return first.getProgressText() == shown; })) << shown;
    }
    platform.clockMs += 60000.0;
    settle();
    ASSERT_TRUE (first.hasSucceeded());

    window = nullptr;
    auto& s = openWindow();
    settle();
    auto& label = s.getTimeLeftLabel();
    EXPECT_FALSE (label.isVisible()) << "no image chosen yet";
    selectModel (demo.model);
    browse (demo.image);
    EXPECT_TRUE (label.isVisible());
    EXPECT_EQ (label.getText(), "The update takes about 8 min"); // eight blocks of a minute

    selectModel (demo.model == "Kp800" ? "Kp700" : "Kp800");
    EXPECT_FALSE (label.isVisible());
}

// Until the first percent the label says what the module is doing, one job after the
// other; a second update of the same module says from UPDATE on how long it takes at the
// first one's pace, which the first block's own measure does not yet replace.
TEST_F (UpdateModesScreen, TheFirstSecondsSayWhatTheModuleDoesThenTheKeptPacesTime)
{
    plugModule();
    auto& first = openWindow();
    settle();
    const auto labelsUntilFirstPercent = [this] (MainComponent& s)
    {
        juce::StringArray seen;
        selectModel (demo.model);
        browse (demo.image);
        s.getUpdateButton().triggerClick();
        EXPECT_TRUE (settleUntil ([&]
                                  {
                                      s.refreshTimeLeft(); // a tick of the window's timer
                                      if (s.getTimeLeftLabel().isVisible())
                                          seen.addIfNotAlreadyThere (s.getTimeLeftLabel().getText());
                                      return s.getProgressText() == "Writing....12%";
                                  }));
        return seen;
    };
    const auto firstSeen = labelsUntilFirstPercent (first);
    for (const char* said : { "Uploading the flash driver", "Writing a support program into the flash",
                              "Block 1 of 8: uploading the flash driver", "Block 1 of 8: erasing and writing",
                              "Block 1 of 8: reading back" })
        EXPECT_TRUE (firstSeen.contains (said)) << said << " not in: " << firstSeen.joinIntoString (" | ").toStdString();
    for (const auto& said : firstSeen)
        EXPECT_FALSE (said.endsWith ("left")) << "a time left with no pace known: " << said;
    for (int block = 1; block < 8; ++block)
    {
        platform.clockMs += 60000.0;
        ASSERT_TRUE (settleUntil ([&] { return first.getProgressText() == "Writing...." + juce::String ((block + 1) * 100 / 8) + "%"
                                               || first.hasSucceeded(); }));
    }
    settle();
    ASSERT_TRUE (first.hasSucceeded());

    window = nullptr;
    auto& s = openWindow();
    settle();
    const auto secondSeen = labelsUntilFirstPercent (s);
    ASSERT_FALSE (secondSeen.isEmpty());
    EXPECT_TRUE (secondSeen.contains ("About 8 min left, at the last update's pace")) << secondSeen.joinIntoString (" | ");
    platform.clockMs += 60000.0;
    ASSERT_TRUE (settleUntil ([&] { return s.getProgressText() == "Writing....25%"; }));
    s.refreshTimeLeft();
    EXPECT_EQ (s.getTimeLeftLabel().getText(), "About 6 min left, at the last update's pace");
}

} // namespace corvane::test
