// Covers: update/ChosenImage.cpp, update/EventHandling.cpp, update/KeptPaceBook.cpp, update/FirmwareSelection.cpp, update/FlashOperations.cpp, update/FlashOperationRun.cpp, update/JobQueue.cpp, update/RunWatching.cpp, update/WorkflowWatch.cpp, update/StepMachine.cpp, update/UpdateController.cpp, update/UpdateModes.cpp, update/UpdateProcedures.cpp, update/UpdateRun.cpp, link/CCustomMessage.h, link/Communication.cpp, link/Discovery.cpp, link/EventCodes.h, link/FileOperations.cpp, link/PortSharing.cpp, sim/DemoFiles.cpp, sim/ModulePresets.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, platform/MessagePump.cpp
// The handling of the event codes, without a module: warnings, status texts,
// progress, and what a started screen shows.
#include "WorkflowFixture.h"

#include "link/CCustomMessage.h"
#include "link/EventCodes.h"

namespace corvane::test
{
namespace
{
// Hands event codes to a controller and checks the warnings, quit requests, status texts and
// progress that the recording view collects. Codes go straight into handleEvent(), except in the
// last test, which posts one and pumps the messages. Where an event could make the step machine
// move on, the test first leaves a job in the queue to hold it back. A code that ends the program
// makes the controller ignore what follows, so the warnings test starts a new controller for each
// code.
class EventHandling : public WorkflowFixture
{
public:
    // Returns the started controller so that a test can chain its first event onto the call.
    // Start-up itself writes to the view, so a test that wants a clean view has to replace it
    // before this call.
    UpdateController& started()
    {
        makeController().start();
        return *controller;
    }
};

TEST_F (EventHandling, EveryWarningWithItsTextTitleAndWhetherTheProgramEnds)
{
    struct Case
    {
        int code;
        juce::String text;
        bool quits;
    };
    const auto folder = work.getFullPathName();
    const auto driversFolder = drivers().getFullPathName();
    // Codes 10, 11, 44, 45 and 46 leave the program running; the rest of the table ends it. Texts
    // are compared character for character, so a change of wording in the controller has to be
    // made here too. Code 2 is missing because its title differs, and it has a test of its own.
    const Case cases[] = {
        { 4, "There are more than one Flash connected!", true },
        { 5, "There is somgthing wrong with the file5!", true },
        { 6, "Flash driver has error2,please contact with engineer!", true },
        { 8, "Please check whether device is connected or not!", true },
        { 10, "There is no suitable driver! " + driversFolder, false },
        { 11, "There is no suitable driver or device!", false },
        { 14, "There is error1 when erasing!", true },
        { 15, "There is error2 when erasing!", true },
        { 23, "There is error1 when writing!", true },
        { 32, "There is somgthing wrong with the Versiontemp file!", true },
        { 33, "There is somgthing wrong with the file4!", true },
        { 34, "There is somgthing wrong when writing!", true },
        { 42, "Device has no response!", true },
        { 44, "Please select file!", false },
        { 45, "The file you selected is not existed!", false },
        { 46, "The file you selected is incorrect!", false },
        { 47, "lash driver has error1,please contact with engineer!", true },
        { 48, "There is somgthing wrong with the file2!", true },
        { 49, "There is somgthing wrong with the file3!", true },
        { 51, "Miss driver!", true },
        { 52, "Please put 'Drivers' and 'app' in the same directory " + folder, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.code);
        view = RecorderView();
        started();
        // Button and bar are put into the opposite of their reset state, so the last two checks
        // fail if the reset is skipped.
        view.setEnabled (ViewControl::updateButton, true);
        view.setVisible (ViewControl::progressBar, true);

        controller->handleEvent (c.code);
        ASSERT_EQ (view.warnings.size(), 1u);
        EXPECT_EQ (view.warnings[0].title, "warning");
        EXPECT_EQ (view.warnings[0].text, c.text);
        EXPECT_EQ (view.quits, c.quits ? 1 : 0);
        // the reset runs after every warning
        EXPECT_FALSE (view.isEnabled (ViewControl::updateButton));
        EXPECT_FALSE (view.isVisible (ViewControl::progressBar));
    }
}

TEST_F (EventHandling, SearchGivenUpHasItsOwnTitle)
{
    started().handleEvent (2);
    ASSERT_EQ (view.warnings.size(), 1u);
    EXPECT_EQ (view.warnings[0].title, "No module detected");
    EXPECT_EQ (view.warnings[0].text, "Please launch the app again or connect the module.");
    // The context stays empty because this platform does have a MIDI system; the next test shows
    // the case where it is filled.
    EXPECT_TRUE (view.reports[0].context.isEmpty()) << view.reports[0].context;
    EXPECT_EQ (view.quits, 1);
}

// Where the platform has no MIDI system no port can ever appear: the search gives up as
// soon as it would start, and the line under the warning says what is missing. No
// module is asked before the warning.
TEST_F (EventHandling, WithoutAMidiSystemTheSearchEndsAtOnceAndSaysWhy)
{
    const juce::String advice = "this computer has no MIDI system: load its driver";
    // Has to be set before started(), since the search would begin there.
    platform.missingMidiSystem = advice;
    // The module is present only to count frames: it shows that the search did not ask it,
    // although it was there.
    addModule (preset ("qzt242"));
    // Starts at -1 so that a warning that never came cannot pass for one that came with 0 frames
    // seen.
    int framesBeforeWarning = -1;
    // Takes the count at the moment of the warning, so frames sent later would not blur the
    // result.
    view.onWarning = [&] { framesBeforeWarning = module->framesSeenTotal(); };
    started();
    EXPECT_FALSE (controller->link().timerActive());
    // Gives delayed work the chance to run, so that the single report below also rules out a
    // second warning.
    settle();
    ASSERT_EQ (view.reports.size(), 1u);
    EXPECT_EQ (view.reports[0].code, 2);
    EXPECT_EQ (view.reports[0].title, "No module detected");
    EXPECT_EQ (view.reports[0].text, "Please launch the app again or connect the module.");
    EXPECT_EQ (view.reports[0].context, advice);
    EXPECT_EQ (view.quits, 1);
    EXPECT_EQ (framesBeforeWarning, 0);
}

TEST_F (EventHandling, StartedScreenAndStatusTextsFollowTheLogo)
{
    // The pass without the logo has to come first: once written, Logo.PNG stays in the folder for
    // the rest of the test.
    for (bool logo : { false, true })
    {
        SCOPED_TRACE (logo ? "with logo" : "without logo");
        view = RecorderView();
        if (logo)
            doc().getChildFile ("Logo.PNG").replaceWithText ("picture");
        started();

        EXPECT_EQ (view.text (ViewLabel::status), logo ? "Connecting to Module" : "QZT is connecting");
        EXPECT_EQ (view.text (ViewLabel::file), "");
        EXPECT_FALSE (view.isEnabled (ViewControl::updateButton));
        for (auto hidden : { ViewControl::fileLabel, ViewControl::modelBox, ViewControl::browseButton,
                             ViewControl::updateButton, ViewControl::progressBar })
            EXPECT_FALSE (view.isVisible (hidden));
        EXPECT_EQ (view.colours[ViewLabel::notice], 0xffffffffu);
        EXPECT_FALSE (platform.screenSaverEnabled);

        // a module answers; the driver search then finds nothing here
        controller->handleEvent (1);
        EXPECT_EQ (view.text (ViewLabel::status), logo ? "Module Connected" : "QZT connected!");
        EXPECT_TRUE (view.isVisible (ViewControl::modelBox));
        EXPECT_EQ (controller->getConnectPhase(), ConnectPhase::connected);

        // Filled by hand, so that the empty label after code 3 proves that losing the module
        // clears the version.
        view.setText (ViewLabel::devVersionValue, "V1.00");
        // Code 3 takes the screen back to the status text it had at start-up, and the phase back
        // to searching.
        controller->handleEvent (3);
        EXPECT_EQ (view.text (ViewLabel::status), logo ? "Connecting to Module" : "QZT is connecting");
        EXPECT_EQ (view.text (ViewLabel::devVersionValue), "");
        EXPECT_EQ (controller->getConnectPhase(), ConnectPhase::searching);
    }
}

TEST_F (EventHandling, EraseProgressOnlyWhileErasingIsShown)
{
    started();
    // The total against which the erase events are measured: 0x100000 bytes, of which each event
    // below reports 0x20000, or one eighth.
    controller->updateRun().startPassProgress (0x100000, 0);

    controller->handleEvent (38, 0x20000);
    EXPECT_TRUE (view.progressTexts.size() == 1u && view.progressTexts[0].isEmpty()); // only start-up's
    EXPECT_EQ (view.progress, 0.0);

    controller->updateRun().showEraseProgress (true);
    controller->handleEvent (38, 0x20000);
    controller->handleEvent (38, 0x20000);
    EXPECT_EQ (view.progressText, "Erasing...");
    EXPECT_EQ (view.progressColour, 0xffff0000u);
    // Two counted events give 0x40000 / 0x100000 = 0.25. The event sent before erasing was shown
    // is not made up for later; with it the value would be 0.375.
    EXPECT_DOUBLE_EQ (view.progress, 0.25);
    EXPECT_TRUE (view.isVisible (ViewControl::progressBar));
}

TEST_F (EventHandling, WriteProgressShowsTruncatedWholePercents)
{
    struct Case
    {
        int32_t total;
        std::vector<int32_t> steps;
        const char* text;
    };
    // Percents are cut, not rounded: 999 of 1000 is 99.9 and shows 99, and 0x20000 of 0x60000 is
    // 33.3 and shows 33. In the last case the steps add up to 0x40000 of 0x30000, about 133
    // percent, which is held at 100.
    const Case cases[] = {
        { 1000, { 999 }, "Writing....99%" },
        { 0x60000, { 0x20000 }, "Writing....33%" },
        { 0x60000, { 0x20000, 0x20000, 0x20000 }, "Writing....100%" },
        { 0x30000, { 0x20000, 0x20000 }, "Writing....100%" }, // a short last block counts in full
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        view = RecorderView();
        started();
        controller->updateRun().startPassProgress (c.total, 0);
        for (auto step : c.steps)
        {
            Job wait; // a job left in the queue keeps the step machine from moving on
            wait.type = jobNothing;
            // One job is added for each event, because each completion runs the queue and would
            // otherwise find it empty at the second step.
            controller->jobQueue().addJob (wait);
            // Write progress arrives as code 0 with 36 as its first value and the size as its
            // second, whereas erase progress is a code of its own, 38, with the size first.
            controller->handleEvent (0, 36, step);
        }
        EXPECT_EQ (view.progressText, c.text);
        EXPECT_EQ (view.progressColour, 0xffbce9feu);
        EXPECT_LE (view.progress, 1.0);
        EXPECT_TRUE (view.warnings.empty()); // the queue still held a job: no step was taken
        EXPECT_TRUE (view.isVisible (ViewControl::progressBar));
    }
}

// The link reports whether the module took the driver; a fresh update then goes on to
// step 1, except that a full-size image needs a driver of 0x600 sectors.
TEST_F (EventHandling, AcceptedDriverMovesAFreshUpdateToStepOne)
{
    // The code and both values go to handleEvent() as they stand; the step, image size and sector
    // count are the state that the event meets.
    struct Case
    {
        const char* name;
        int code, value1, value2;
        UpdateStep step;
        bool fullSize;
        int32_t sectorCount;
        UpdateStep expectedStep;
    };
    constexpr auto driver = UpdateStep::findDriver;
    constexpr auto route = UpdateStep::startRoute;
    constexpr auto later = UpdateStep::nextPass;
    // Only the first two cases move on. The others each miss one condition: 0x200 sectors instead
    // of 0x600 for a full-size image, a step that is no longer findDriver, a status other than
    // driverAccepted, a first value of 1, or code 0 instead of 43.
    const Case cases[] = {
        { "accepted, ordinary image", 43, 0, event::driverAccepted, driver, false, 0, route },
        { "accepted, full-size image, 0x600 sectors", 43, 0, event::driverAccepted, driver, true, 0x600, route },
        { "accepted, full-size image, 0x200 sectors", 43, 0, event::driverAccepted, driver, true, 0x200, driver },
        { "accepted in a later step", 43, 0, event::driverAccepted, later, false, 0, later },
        { "refused (status 01)", 43, 0, 0, driver, false, 0, driver },
        { "UPDATE pressed", 43, 1, 0, driver, false, 0, driver },
        { "a completion, not a step", 0, 0, event::driverAccepted, driver, false, 0, driver },
    };
    // One controller serves all cases, so each pass has to set the step, image, driver and queue
    // anew; anything left out would carry over from the case before.
    started();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        controller->updateStep() = c.step;
        // 0xC000000 bytes, 192 MiB, counts as full size and 0x40000 does not. No file is needed,
        // as the size is entered directly.
        controller->chosenImage().measured (c.fullSize ? 0xC000000 : 0x40000, {});
        controller->driver().sectorCount = c.sectorCount;
        Job wait; // a job left in the queue keeps the step machine from taking the step
        wait.type = jobNothing;
        // Removes what the previous case may have left, so the waiting job is the only one in the
        // queue.
        controller->jobQueue().clearJobs();
        controller->jobQueue().addJob (wait);

        controller->handleEvent (c.code, c.value1, c.value2);
        EXPECT_EQ (controller->updateStep(), c.expectedStep);
        EXPECT_EQ (controller->jobQueue().currentJob().type, jobNothing); // the completion ran the queue
        EXPECT_TRUE (view.warnings.empty());
    }
}

TEST_F (EventHandling, UpdateButtonEnabledByCode54AndUnknownCodesIgnored)
{
    started();
    // A copy of all label texts, so that a change to any one of them by an unknown code is
    // noticed.
    const auto before = view.texts;
    controller->handleEvent (7);
    controller->handleEvent (99);
    EXPECT_EQ (view.texts, before);
    EXPECT_TRUE (view.warnings.empty());

    controller->handleEvent (54);
    EXPECT_TRUE (view.isEnabled (ViewControl::updateButton));
}

TEST_F (EventHandling, NothingHappensAfterTheProgramWasAskedToEnd)
{
    // Code 42 is one of those that end the program. The check after it makes sure that the quit
    // request is there before the later codes are tried.
    started().handleEvent (42);
    ASSERT_EQ (view.quits, 1);
    // On a running controller code 54 would enable the button and code 34 would add a warning and
    // a quit request, so each would leave a trace in the checks below.
    controller->handleEvent (54);
    controller->handleEvent (34);
    controller->handleEvent (1);
    EXPECT_FALSE (view.isEnabled (ViewControl::updateButton));
    EXPECT_EQ (view.warnings.size(), 1u);
    EXPECT_EQ (view.quits, 1);
}

TEST_F (EventHandling, PostedEventsReachTheHandler)
{
    started();
    // The message is created with new and handed over with the call; the test keeps no pointer and
    // does not delete it. The handler runs only once the messages are pumped.
    controller->postMessage (new CCustomMessage (54));
    pumpMessages();
    EXPECT_TRUE (view.isEnabled (ViewControl::updateButton));
}

} // namespace
} // namespace corvane::test
