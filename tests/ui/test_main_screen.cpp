// Covers: app/WaveProgrammerApplication.cpp, ui/MainComponent.cpp, ui/QuitQuestion.h, update/EventHandling.cpp, update/UpdateRun.cpp, update/KeptPaceBook.cpp, update/FirmwareSelection.cpp, update/FlashOperations.cpp, update/FlashOperationRun.cpp, update/RunWatching.cpp, update/WorkflowWatch.cpp, update/StepMachine.cpp, update/UpdateController.cpp, update/UpdateModes.cpp, update/UpdateProcedures.cpp, link/Communication.cpp, link/Discovery.cpp, link/EventCodes.h, link/FileOperations.cpp, link/ModelTable.cpp, link/PortSharing.cpp, sim/DemoFiles.cpp, sim/DemoFolder.cpp, sim/ModulePresets.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, platform/MessagePump.cpp
// The real window followed through a whole update, and the start-ups that end early.
#include "ScreenFixture.h"
#include "ui/QuitQuestion.h"
#include "link/EventCodes.h"
#include "link/ModelTable.h"

namespace corvane::test
{
namespace
{
struct WidgetPlace
{
    const char* name;
    juce::Rectangle<int> bounds;
};

// The screen's widgets, in the order they are made.
const WidgetPlace places[] = {
    { "new label", { 168, 32, 287, 32 } },            // status
    { "new label", { 168, 112, 424, 32 } },           // file
    { "new button", { 424, 72, 112, 48 } },           // UPDATE
    { "new button", { 312, 72, 112, 48 } },           // BROWSE
    { "devVersion label", { 352, 256, 120, 16 } },
    { "fileVersion label", { 352, 232, 120, 16 } },
    { "disDveVersion label", { 440, 256, 120, 18 } },
    { "disFileVersion label", { 440, 232, 120, 16 } },
    { "new component", { 24, 176, 520, 48 } },       // progress bar
    { "new combo box", { 168, 80, 128, 30 } },
    { "new label", { 168, 144, 320, 32 } },           // notice
    { "time left label", { 24, 232, 320, 16 } },      // under the progress bar, shown with an estimate only
};

bool pressKey (juce::Component& window, juce::juce_wchar character)
{
    auto* peer = window.getPeer();
    return peer != nullptr && peer->handleKeyPress (juce::KeyPress (character, 0, character));
}

std::vector<uint8_t> fileBytes (const juce::File& f)
{
    juce::MemoryBlock block;
    f.loadFileAsData (block);
    const auto* p = static_cast<const uint8_t*> (block.getData());
    return { p, p + block.getSize() };
}
} // namespace

TEST_F (ScreenFixture, TheWindowAndTheScreenAsTheyComeUp)
{
    plugModule();
    auto& s = openWindow();

    EXPECT_EQ (window->getName(), "Corvane Firmware Updater V3.2");
    EXPECT_EQ (s.getWidth(), 571);
    EXPECT_EQ (s.getHeight(), 283);
    const int flags = window->getDesktopWindowStyleFlags();
    EXPECT_TRUE (flags & juce::ComponentPeer::windowHasCloseButton);
    EXPECT_TRUE (flags & juce::ComponentPeer::windowHasMinimiseButton);
    EXPECT_FALSE (flags & juce::ComponentPeer::windowHasMaximiseButton);
    EXPECT_FALSE (flags & juce::ComponentPeer::windowIsResizable);
    EXPECT_FALSE (window->isResizable());

    ASSERT_EQ (s.getNumChildComponents(), (int) std::size (places));
    for (int i = 0; i < s.getNumChildComponents(); ++i)
    {
        EXPECT_EQ (s.getChildComponent (i)->getName(), places[i].name) << "widget " << i;
        EXPECT_EQ (s.getChildComponent (i)->getBounds(), places[i].bounds) << "widget " << i;
    }
    const int models = modelNames().size();
    ASSERT_EQ (s.getModelBox().getNumItems(), models);
    EXPECT_EQ (s.getModelBox().getItemText (4), "Zenit 70");
    EXPECT_EQ (s.getModelBox().getItemId (models - 1), models);

    // Searching: only the status and the empty notice and version labels show.
    EXPECT_EQ (s.getStatusLabel().getText(), "Connecting to Module");
    EXPECT_TRUE (s.getStatusLabel().isVisible());
    for (juce::Component* hidden : { (juce::Component*) &s.getFileLabel(), (juce::Component*) &s.getModelBox(),
                                     (juce::Component*) &s.getBrowseButton(), (juce::Component*) &s.getUpdateButton(),
                                     (juce::Component*) &s.getProgressBar(), (juce::Component*) &s.getTimeLeftLabel() })
        EXPECT_FALSE (hidden->isVisible());
    EXPECT_FALSE (s.getUpdateButton().isEnabled());
    EXPECT_TRUE (s.getBrowseButton().isEnabled());
    EXPECT_EQ (s.getModelBox().getText(), "Kp300");
    EXPECT_EQ (s.getDevVersionLabel().getText(), "");
    EXPECT_EQ (s.getFileVersionLabel().getText(), "");
    EXPECT_EQ (s.getNoticeLabel().findColour (juce::Label::textColourId), juce::Colour (0xffffffff));
    // The folder the window works in, over its background.
    EXPECT_EQ (s.getTooltip(), "Working folder (Drivers and QzDoc): " + work.getFullPathName());

    // Resizing moves nothing.
    s.setSize (700, 400);
    EXPECT_EQ (s.getUpdateButton().getBounds(), places[2].bounds);
}

TEST_F (ScreenFixture, FromStartUpThroughAnUpdateToTheSuccessText)
{
    plugModule();
    auto& s = openWindow();

    pumpMessages(); // the model box's first selection arrives and empties the file label
    EXPECT_EQ (s.getFileLabel().getText(), "");

    settle(); // the module answers, a driver is accepted, the version is read
    EXPECT_EQ (s.getStatusLabel().getText(), "Module Connected");
    for (juce::Component* shown : { (juce::Component*) &s.getFileLabel(), (juce::Component*) &s.getModelBox(),
                                    (juce::Component*) &s.getBrowseButton(), (juce::Component*) &s.getUpdateButton() })
        EXPECT_TRUE (shown->isVisible());
    EXPECT_EQ (s.getDevVersionLabel().getText(), "Dev Ver:");
    EXPECT_EQ (s.getDevVersionValue().getText(), "V1.00");
    EXPECT_TRUE (s.getUpdateButton().isEnabled());

    // UPDATE before any file: the label is empty, not "No file selected".
    closer.closeNext (CloseWith::ok);
    click (s.getUpdateButton());
    ASSERT_EQ (closer.seen.size(), 1u);
    EXPECT_EQ (closer.seen[0].title, "warning");
    EXPECT_EQ (closer.seen[0].text, "The file you selected is not existed!");
    EXPECT_FALSE (s.getUpdateButton().isEnabled());

    // A file named for another model.
    browse (demo.image);
    ASSERT_EQ (closer.seen.size(), 2u);
    EXPECT_EQ (closer.seen[1].text, "The file you selected is incorrect!");
    EXPECT_EQ (s.getFileLabel().getText(), "Please chose right file.");
    EXPECT_EQ (s.getFileLabel().getTooltip(), demo.image.getFileName());
    EXPECT_FALSE (s.getUpdateButton().isEnabled());

    // The right model, the right file.
    selectModel ("Kp800");
    browse (demo.image);
    EXPECT_EQ (closer.seen.size(), 2u);
    EXPECT_EQ (s.getFileLabel().getText(), demo.image.getFullPathName());
    EXPECT_EQ (s.getFileLabel().getTooltip(), demo.image.getFullPathName());
    EXPECT_EQ (s.getFileVersionLabel().getText(), "File Ver:");
    EXPECT_EQ (s.getFileVersionValue().getText(), "V2.00");
    EXPECT_EQ (s.getNoticeLabel().getText(), "");
    EXPECT_TRUE (s.getUpdateButton().isEnabled());

    // Another model forgets the file; choosing again brings it back.
    selectModel ("Kp500");
    EXPECT_EQ (s.getFileLabel().getText(), "");
    EXPECT_EQ (s.getFileVersionValue().getText(), "");
    EXPECT_FALSE (s.getUpdateButton().isEnabled());
    selectModel ("Kp800");
    browse (demo.image);
    ASSERT_TRUE (s.getUpdateButton().isEnabled());

    EXPECT_FALSE (pressKey (*window, 'q')); // before success a key does nothing
    EXPECT_EQ (quits, 0);

    ASSERT_TRUE (updateUntilWriting());
    EXPECT_TRUE (s.getProgressBar().isVisible());
    EXPECT_EQ (progressColour(), juce::Colour (0xffbce9fe));
    EXPECT_EQ (s.getProgressText(), "Writing....12%"); // the first of eight 128 KiB blocks
    EXPECT_DOUBLE_EQ (s.getProgressValue(), 0.125);
    EXPECT_FALSE (s.getUpdateButton().isEnabled());

    settle();
    EXPECT_EQ (s.getNoticeLabel().getText(),
               "Your firmware has been updated. Unplug your module, then switch it back on while holding + and -. "
               "You can now quit this app. ");
    EXPECT_EQ (s.getProgressText(), "Writing....100%");
    EXPECT_FALSE (s.getProgressBar().isVisible());
    EXPECT_FALSE (s.getUpdateButton().isEnabled());
    EXPECT_FALSE (s.getBrowseButton().isEnabled());
    EXPECT_FALSE (s.getModelBox().isEnabled());
    EXPECT_EQ (closer.seen.size(), 2u);

    const auto image = fileBytes (demo.image);
    EXPECT_EQ (module->readFlash (0, image.size()), image);

    // Any key now ends the program; the key is still not consumed.
    EXPECT_FALSE (pressKey (*window, 'x'));
    EXPECT_EQ (quits, 1);
}

TEST_F (ScreenFixture, SplitFlashShowsErasingInRedThenWriting)
{
    makeDemo ("s29gl");
    plugModule ("s29gl");
    auto& s = openWindow();
    settle();
    selectModel (demo.model);
    browse (demo.image);
    ASSERT_TRUE (s.getUpdateButton().isEnabled());

    s.getUpdateButton().triggerClick();
    ASSERT_TRUE (settleUntil ([&] { return s.getProgressBar().isVisible(); }));
    EXPECT_EQ (s.getProgressText(), "Erasing...");
    EXPECT_EQ (progressColour(), juce::Colour (0xffff0000));
    EXPECT_GT (s.getProgressValue(), 0.0);

    ASSERT_TRUE (settleUntil ([&] { return s.getProgressText().startsWith ("Writing...."); }));
    EXPECT_EQ (progressColour(), juce::Colour (0xffbce9fe));
    settle();
    EXPECT_TRUE (s.getNoticeLabel().getText().startsWith ("Your firmware has been updated."));
    EXPECT_TRUE (closer.seen.empty());
}

// UPDATE locks BROWSE and the model box; a driver that fits no route says so in a
// dialog, changes nothing on the module and gives the controls back.
TEST_F (ScreenFixture, DriverOfNoRouteSaysSoAndGivesTheControlsBack)
{
    // The module takes the driver of another chip name as its own.
    auto config = *modulePreset ("qzt242");
    config.driver.chipName = "QZT300";
    for (const auto& f : work.getChildFile ("Drivers").findChildFiles (juce::File::findFiles, false, "2_*"))
        ASSERT_TRUE (writeDriverFile (f, config.driver));
    VirtualRig::plugModule (config);
    auto& s = openWindow();
    settle();
    selectModel (demo.model);
    browse (demo.image);
    ASSERT_TRUE (s.getUpdateButton().isEnabled());

    s.buttonClicked (&s.getUpdateButton());
    EXPECT_FALSE (s.getBrowseButton().isEnabled());
    EXPECT_FALSE (s.getModelBox().isEnabled());
    settle();

    ASSERT_EQ (closer.seen.size(), 1u);
    EXPECT_EQ (closer.seen[0].title, "warning");
    EXPECT_TRUE (closer.seen[0].text.startsWith ("The update stopped before anything was written: the flash driver 2_"));
    EXPECT_TRUE (closer.seen[0].text.contains ("The module was not changed."));
    EXPECT_TRUE (s.getBrowseButton().isEnabled());
    EXPECT_TRUE (s.getModelBox().isEnabled());
    EXPECT_FALSE (s.hasSucceeded());
    EXPECT_EQ (quits, 0);
    EXPECT_EQ (module->highestWrittenEnd(), 0u);
}

// Answers the quit question from inside its modal loop, after `first` has run there;
// counts the questions seen.
struct QuitAnswer
{
    void next (bool quit, std::function<void()> first = {})
    {
        juce::MessageManager::callAsync ([this, quit, first]
        {
            if (first)
                first();
            auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent());
            auto* question = dialog != nullptr ? dynamic_cast<QuitQuestion*> (dialog->getContentComponent()) : nullptr;
            if (question == nullptr)
                return;
            ++asked;
            titles.add (dialog->getName());
            (quit ? question->getQuitButton() : question->getGoOnButton()).triggerClick();
        });
    }
    int asked = 0;
    juce::StringArray titles;
};

TEST_F (ScreenFixture, ClosingWhileTheFlashIsWrittenAsksFirst)
{
    plugModule();
    auto& s = openWindow();
    settle();
    selectModel (demo.model);
    browse (demo.image);
    EXPECT_TRUE (s.confirmQuit()); // no update: at once

    ASSERT_TRUE (updateUntilWriting());
    QuitAnswer answer;
    answer.next (false);
    EXPECT_FALSE (s.confirmQuit()); // go on
    answer.next (true);
    EXPECT_TRUE (s.confirmQuit()); // quit anyway
    EXPECT_EQ (answer.asked, 2);
    EXPECT_EQ (answer.titles[0], QuitQuestion::title);

    settle(); // the update went on after both answers: nothing here quits by itself
    EXPECT_TRUE (s.getNoticeLabel().getText().startsWith ("Your firmware has been updated."));
    EXPECT_TRUE (s.confirmQuit()); // after the success text: at once
    EXPECT_EQ (answer.asked, 2);
}

// The module falls silent while the close question is open: its warning shows and
// ends the program, whatever the answer to the question was.
TEST_F (ScreenFixture, AWarningDuringTheCloseQuestionStillEndsTheProgram)
{
    quitAsksFirst = true;
    plugModule();
    auto& s = openWindow();
    settle();
    ASSERT_TRUE (writeDemoImage());

    QuitAnswer answer;
    answer.next (false, [&] { s.workflow().handleEvent (event::noResponse); }); // its warning opens over the question
    s.confirmQuit();

    EXPECT_EQ (answer.asked, 1);
    // (The closer armed as the question opened may record the warning a second time.)
    ASSERT_FALSE (closer.seen.empty());
    EXPECT_EQ (closer.seen[0].text, "Device has no response!");
    EXPECT_EQ (quits, 1);
    EXPECT_FALSE (s.hasSucceeded());
}

TEST_F (ScreenFixture, NoModuleAnswersTheSearchEndsWithItsOwnTitle)
{
    auto& s = openWindow();
    ticks (3);
    EXPECT_EQ (s.getStatusLabel().getText(), "Connecting to Module");
    EXPECT_TRUE (closer.seen.empty());

    ticks (100);
    ASSERT_EQ (closer.seen.size(), 1u);
    EXPECT_EQ (closer.seen[0].title, "No module detected");
    EXPECT_EQ (closer.seen[0].text, "Please launch the app again or connect the module.");
    EXPECT_EQ (quits, 1);
}

// On a computer without a MIDI system the window does not search: "No module detected"
// comes as soon as the screen is up, with what is missing and what to load under it.
TEST_F (ScreenFixture, WithoutAMidiSystemNoModuleIsSaidAtOnceWithWhatToLoad)
{
    platform.missingMidiSystem = "this computer has no MIDI system (no ALSA sequencer): load the snd-seq kernel module "
                                 "(sudo modprobe snd-seq), connect the module and start again";
    plugModule();
    auto& s = openWindow();
    EXPECT_FALSE (s.workflow().link().timerActive()); // no search runs
    settle();

    ASSERT_EQ (closer.seen.size(), 1u);
    EXPECT_EQ (closer.seen[0].title, "No module detected");
    EXPECT_EQ (closer.seen[0].text, "Please launch the app again or connect the module.");
    EXPECT_EQ (closer.seen[0].context, platform.missingMidiSystem);
    EXPECT_TRUE (closer.seen[0].contextShown);
    EXPECT_EQ (quits, 1);
}

TEST_F (ScreenFixture, WithoutDriversTheStartUpWarnsAndEnds)
{
    ASSERT_TRUE (work.getChildFile ("Drivers").deleteRecursively());
    plugModule();
    openWindow();

    ASSERT_EQ (closer.seen.size(), 1u);
    EXPECT_EQ (closer.seen[0].title, "warning");
    EXPECT_EQ (closer.seen[0].text, "Please put 'Drivers' and 'app' in the same directory " + work.getFullPathName());
    // Under it: both of the vendor's folders, and where they were looked for.
    EXPECT_EQ (closer.seen[0].context, "Drivers and QzDoc, the vendor's folders, go side by side in one folder; looked in "
                                           + work.getFullPathName());
    EXPECT_TRUE (closer.seen[0].contextShown);
    EXPECT_EQ (quits, 1);
    settle();
    EXPECT_EQ (closer.seen.size(), 1u); // no search, no further warning
}

TEST_F (ScreenFixture, WithoutTheLogoFileTheNeutralTextsShow)
{
    ASSERT_TRUE (work.getChildFile ("QzDoc").getChildFile ("Logo.PNG").deleteFile());
    plugModule();
    auto& s = openWindow();
    EXPECT_EQ (s.getStatusLabel().getText(), "QZT is connecting");
    settle();
    EXPECT_EQ (s.getStatusLabel().getText(), "QZT connected!");
}

TEST_F (ScreenFixture, AModuleInItsRegularFirmwareIsSwitchedAndTheProgramRestarts)
{
    plugModule ("regular-ping");
    openWindow();
    ticks (4);
    EXPECT_EQ (platform.relaunches, 1);
    EXPECT_EQ (quits, 1);
    EXPECT_TRUE (closer.seen.empty());
}

} // namespace corvane::test
