// Covers: update/ChosenImage.cpp, update/EventHandling.cpp, update/UpdateRun.cpp, update/KeptPaceBook.cpp, update/FirmwareSelection.cpp, update/FlashOperations.cpp, update/FlashOperationRun.cpp, update/RunWatching.cpp, update/WorkflowWatch.cpp, update/StepMachine.cpp, update/UpdateController.cpp, update/UpdateModes.cpp, update/UpdateProcedures.cpp, link/Communication.cpp, link/Discovery.cpp, link/FileOperations.cpp, link/PortSharing.cpp, sim/DemoFiles.cpp, sim/ModulePresets.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, platform/MessagePump.cpp
// BROWSE (the checks of a chosen file), UPDATE and the model selector.
#include "WorkflowFixture.h"

namespace corvane::test
{
namespace
{
// Chooses firmware files, changes the model and presses UPDATE, then checks what the recording
// view and the controller hold afterwards. The fixture's constructor starts a controller with no
// file chosen, and choose() does all that BROWSE needs in one call. Warnings pile up in the view,
// so tests that loop replace the view before each pass. Only the last test adds a module; the
// others check what happens without one.
constexpr int kp300 = 0;
constexpr int kp700 = 5;

class Buttons : public WorkflowFixture
{
public:
    Buttons() { makeController().start(); }

    // Selects the model before handing over the file, because a change of model forgets the file
    // chosen so far. Checks nothing itself, so tests can also use it for files that are refused.
    juce::File choose (const char* name, ImageSpec spec, int model = kp300)
    {
        const auto image = writeImage (name, spec);
        controller->selectModel (model);
        controller->chooseFirmwareFile (image);
        return image;
    }
};

TEST_F (Buttons, AcceptedFileShowsItsVersionAndRecordsItsLength)
{
    const auto image = choose ("Kp300_V2.bin", ImageSpec { 0x40000 });
    EXPECT_EQ (view.text (ViewLabel::file), image.getFullPathName());
    EXPECT_EQ (view.tooltips[ViewLabel::file], image.getFullPathName());
    EXPECT_TRUE (view.isEnabled (ViewControl::updateButton));
    EXPECT_EQ (view.text (ViewLabel::notice), "");
    EXPECT_EQ (view.text (ViewLabel::fileVersionLabel), "File Ver:");
    EXPECT_EQ (view.text (ViewLabel::fileVersionValue), "V2.00");
    EXPECT_EQ (controller->getImageSize(), 0x40000);
    EXPECT_FALSE (controller->chosenImage().isFullSize());
    EXPECT_TRUE (view.warnings.empty());
}

TEST_F (Buttons, RejectedNameEndsWithTheHintInTheFileLabel)
{
    struct Case
    {
        const char* name;
        bool nameShown;
    };
    // Both names end in the same label text and differ in the tooltip: the first leaves the bare
    // file name there, the second the full path.
    const Case cases[] = { { "Kp301.bin", true }, { "Zenit 70.bin", false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        view = RecorderView();
        const auto image = choose (c.name, ImageSpec { 0x40000 });
        ASSERT_EQ (view.warnings.size(), 1u);
        EXPECT_EQ (view.warnings[0].text, "The file you selected is incorrect!");
        EXPECT_EQ (view.quits, 0);
        EXPECT_EQ (view.text (ViewLabel::file), "Please chose right file.");
        EXPECT_EQ (view.tooltips[ViewLabel::file], c.nameShown ? juce::String (c.name) : image.getFullPathName());
        EXPECT_FALSE (view.isEnabled (ViewControl::updateButton));
    }
}

TEST_F (Buttons, ImageWithoutMarkerKeepsItsPathButIsRefused)
{
    ImageSpec spec { 0x40000 };
    // With both halves of the marker left out and a file name that is accepted elsewhere, the
    // refusal can only come from the content. Unlike a refused name, this one leaves the path in
    // the label.
    spec.markerLow = false;
    spec.markerHigh = false;
    const auto image = choose ("Kp300.bin", spec);
    ASSERT_EQ (view.warnings.size(), 1u);
    EXPECT_EQ (view.warnings[0].text, "The file you selected is incorrect!");
    EXPECT_EQ (view.text (ViewLabel::file), image.getFullPathName());
    EXPECT_FALSE (view.isEnabled (ViewControl::updateButton));
    EXPECT_EQ (controller->getImageSize(), 0x40000);
}

TEST_F (Buttons, ImageWithoutSignatureShowsNoVersion)
{
    ImageSpec spec { 0x40000 };
    spec.signature = false;
    // The old text makes the check meaningful: an empty label at the end proves that it was
    // cleared, not just never written.
    view.setText (ViewLabel::fileVersionValue, "old");
    choose ("Kp300.bin", spec);
    EXPECT_TRUE (view.warnings.empty());
    EXPECT_EQ (view.text (ViewLabel::fileVersionLabel), "");
    EXPECT_EQ (view.text (ViewLabel::fileVersionValue), "");
}

TEST_F (Buttons, ImageTooSmallForItsModelIsCheckedButCannotBeUpdated)
{
    // The first test accepts the same 0x40000 bytes for kp300, so the model alone makes this image
    // too small. Version and length are still taken from it; only the button stays disabled.
    choose ("Kp700.bin", ImageSpec { 0x40000 }, kp700);
    EXPECT_EQ (view.text (ViewLabel::notice), "Warning:Update rom is err.");
    EXPECT_FALSE (view.isEnabled (ViewControl::updateButton));
    EXPECT_EQ (view.text (ViewLabel::fileVersionValue), "V2.00");
    EXPECT_EQ (controller->getImageSize(), 0x40000);
}

TEST_F (Buttons, ChoosingAnotherModelForgetsTheFile)
{
    choose ("Kp300.bin", ImageSpec { 0x40000 });
    // Set by hand, as choosing this file leaves the notice empty and its clearing would otherwise
    // not show.
    view.setText (ViewLabel::notice, "Warning:Update time may be over 5 minutes!");
    controller->selectModel (3);
    EXPECT_EQ (controller->selectedModel(), 3);
    for (auto label : { ViewLabel::notice, ViewLabel::file, ViewLabel::fileVersionLabel, ViewLabel::fileVersionValue })
        EXPECT_EQ (view.text (label), "");
    EXPECT_FALSE (view.isEnabled (ViewControl::updateButton));
    EXPECT_EQ (controller->chosenImage().file(), juce::File());
}

TEST_F (Buttons, UpdateWithoutAUsableFileWarnsAndContinues)
{
    struct Case
    {
        const char* what;
        std::function<void (Buttons&)> prepare;
        const char* text;
    };
    // The order matters: the first case needs the controller as the constructor left it, and the
    // second puts one in its place that was not started, which the last two go on using.
    const Case cases[] = {
        { "nothing chosen since start-up", [] (Buttons&) {}, "The file you selected is not existed!" },
        { "the design-time text", [] (Buttons& t) {
              t.controller = nullptr;
              t.makeController(); // not started: the label still holds its first text
          },
          "Please select file!" },
        { "the chosen file was deleted", [] (Buttons& t) { t.choose ("Kp300.bin", ImageSpec { 0x40000 }).deleteFile(); },
          "The file you selected is not existed!" },
        { "a rejected file", [] (Buttons& t) {
              t.choose ("Kp999.bin", ImageSpec { 0x40000 });
              // Choosing the refused file has already raised a warning. Dropping it here leaves
              // only the one from UPDATE to be counted.
              t.view = RecorderView();
          },
          "The file you selected is not existed!" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        view = RecorderView();
        c.prepare (*this);
        controller->pressUpdate();
        ASSERT_EQ (view.warnings.size(), 1u);
        EXPECT_EQ (view.warnings[0].text, c.text);
        EXPECT_EQ (view.quits, 0);
    }
}

TEST_F (Buttons, UpdateDoesNothingWhileNoModuleAnswers)
{
    choose ("Kp300.bin", ImageSpec { 0x40000 });
    // A step other than findDriver, so that a press which started an update would show as a
    // changed step.
    controller->updateStep() = UpdateStep::showVersion;
    controller->pressUpdate();
    // Delivers whatever the press may have posted, so the checks below also cover delayed effects.
    pumpMessages();
    EXPECT_TRUE (view.warnings.empty());
    EXPECT_TRUE (view.isEnabled (ViewControl::updateButton));
    EXPECT_EQ (controller->updateStep(), UpdateStep::showVersion);
}

TEST_F (Buttons, UpdateWithAnAnsweringModuleStartsFromStep0)
{
    // Lets go of the constructor's controller, which was started before there was a module. The
    // checks below use the one that connect() leaves behind.
    controller = nullptr;
    addModule (preset ("qzt242"));
    writeDriver ("fit.bin", moduleConfig.driver);
    connect();
    ASSERT_TRUE (controller->link().isAnswered());

    choose ("Kp300.bin", ImageSpec { 0x40000 });
    // No messages are pumped after the press, so the checks see only what pressUpdate() does at
    // once: it disables the button and sets the step back.
    controller->pressUpdate();
    EXPECT_FALSE (view.isEnabled (ViewControl::updateButton));
    EXPECT_EQ (controller->updateStep(), UpdateStep::findDriver);
    EXPECT_EQ (module->framesSeen (modulewire::HostFrame::driverUpload), 2); // nothing new before the event is delivered
}

} // namespace
} // namespace corvane::test
