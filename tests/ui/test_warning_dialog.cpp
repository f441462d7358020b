// Covers: app/WaveProgrammerApplication.cpp, ui/MainComponent.cpp, ui/WarningMsg.cpp, link/Communication.cpp, link/Discovery.cpp, link/FileOperations.cpp, link/PortSharing.cpp, sim/DemoFolder.cpp, sim/ModulePresets.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, platform/MessagePump.cpp
// The modal warning: every way of closing it counts as OK, and the workflow goes on after it.
#include "ScreenFixture.h"

namespace corvane::test
{
TEST_F (ScreenFixture, AWarningClosesWithOkTheCloseButtonOrEscapeAlike)
{
    plugModule();
    auto& s = openWindow();
    settle();

    for (auto how : { CloseWith::ok, CloseWith::closeButton, CloseWith::escape })
    {
        SCOPED_TRACE ((int) how);
        const auto before = closer.seen.size();
        closer.closeNext (how);
        browse (demo.image); // named for Kp800 while Kp300 is selected
        ASSERT_EQ (closer.seen.size(), before + 1);
        EXPECT_EQ (closer.seen.back().title, "warning");
        EXPECT_EQ (closer.seen.back().text, "The file you selected is incorrect!");
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
        // The handling went on after the dialog: the reset, then the label's hint.
        EXPECT_EQ (s.getFileLabel().getText(), "Please chose right file.");
        EXPECT_FALSE (s.getUpdateButton().isEnabled());
        EXPECT_EQ (quits, 0);
    }
}

TEST (WarningMsg, LayoutAndAnOkClickOutsideADialog)
{
    warningMsg box;
    box.setMessage ("Device has no response!");
    EXPECT_EQ (box.getWidth(), 410);
    EXPECT_EQ (box.getHeight(), 218);
    EXPECT_EQ (box.getMessage(), "Device has no response!");
    EXPECT_EQ (box.getOkButton().getBounds(), juce::Rectangle<int> (168, 152, 84, 40));

    auto* label = dynamic_cast<juce::Label*> (box.getChildComponent (1));
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (32, 104, 344, 24));
    EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colour (0xffffffff));
    EXPECT_EQ (label->getJustificationType(), juce::Justification::centred);

    box.buttonClicked (&box.getOkButton()); // no dialog around it: nothing happens
    EXPECT_EQ (box.getMessage(), "Device has no response!");
}

} // namespace corvane::test
