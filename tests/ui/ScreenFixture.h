#pragma once
// The real main window with its main screen, in a demo working folder, on a virtual
// MIDI bus delivered by hand, with the link's timer, the watch and the platform's clock driven by hand.
#include "QuestionAnswer.h"
#include "WarningCloser.h"
#include "app/WaveProgrammerApplication.h"
#include "sim/DemoFolder.h"
#include "sim/ModulePresets.h"
#include "ui/MainComponent.h"
#include "support/RecorderView.h"
#include "support/VirtualRig.h"

#include <gtest/gtest.h>

namespace corvane::test
{
// The recording platform with a clock the test sets (the time an update has left).
struct ClockedPlatform : RecordingPlatform
{
    double nowMs() override { return clockMs; }
    double clockMs = 0.0;
};

class ScreenFixture : public ::testing::Test, public VirtualRig
{
public:
    ScreenFixture() : VirtualRig ("corvane-window-")
    {
        makeDemo ("qzt242");
    }

    // A working folder with drivers, support programs and an image fitting the preset.
    void makeDemo (const char* preset)
    {
        emptyFolder();
        juce::String error;
        EXPECT_TRUE (makeDemoFolder (work, preset, -1, demo, error)) << error;
    }

    ~ScreenFixture() override { window = nullptr; }

    void plugModule (const char* preset = "qzt242") { VirtualRig::plugModule (*modulePreset (preset)); }

    // Builds the window as the program does; the start-up runs in the screen's constructor.
    MainComponent& openWindow()
    {
        MainComponent::Actions actions;
        // The program's own quit asks the screen first, as the close button does.
        actions.quit = [this] { if (! quitAsksFirst || screen->confirmQuit()) ++quits; };
        actions.chooseFile = [this] { return nextChoice; };
        actions.warningOpening = [this] { closer.post(); };
        // UPDATE's menu: its items are recorded, and the one the test chose is taken.
        actions.chooseFromMenu = [this] (const juce::PopupMenu& menu)
        {
            menuItems.clear();
            for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
                menuItems.add (it.getItem().text);
            return nextMenuItem;
        };
        // No desktop of the machine's is told of a long update: the notice is recorded.
        actions.notify = [this] (const juce::String& summary, const juce::String& body, juce::String&)
        {
            notices.push_back ({ summary, body });
            return true;
        };
        auto* content = new MainComponent (work, bus, platform, std::move (actions));
        window = std::make_unique<WaveProgrammerApplication::MainWindow> ("Corvane  Firmware Updater", content);
        screen = content;
        screen->workflow().link().useManualTimer (true);
        screen->workflow().runWatch().useManual (true); // no real 100 ms ticks: nothing here waits for them
        return *screen;
    }

    void ticks (int n)
    {
        // Only while the link's timer runs: a stopped timer never ticks, so a hang shows.
        for (int i = 0; i < n && quits == 0 && screen->workflow().link().timerActive(); ++i)
        {
            screen->workflow().link().timerCallback();
            settle();
        }
    }

    void click (juce::Button& button)
    {
        button.triggerClick(); // delivered as a posted message, as a real click's callback is
        settle();
    }

    void selectModel (const juce::String& name)
    {
        auto& box = screen->getModelBox();
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == name)
                box.setSelectedItemIndex (i, juce::sendNotificationSync);
        ASSERT_EQ (box.getText(), name);
    }

    void browse (const juce::File& file)
    {
        nextChoice = file;
        click (screen->getBrowseButton());
    }

    // UPDATE, then the window's messages until the progress shows the write.
    bool updateUntilWriting()
    {
        screen->getUpdateButton().triggerClick();
        return settleUntil ([this] { return screen->getProgressText().startsWith ("Writing...."); });
    }

    // The demo's model and image chosen, then updateUntilWriting().
    bool writeDemoImage()
    {
        selectModel (demo.model);
        browse (demo.image);
        return updateUntilWriting();
    }

    juce::Colour progressColour() const
    {
        return screen->getProgressBar().findColour (juce::ProgressBar::foregroundColourId);
    }

    DemoFolder demo;
    ClockedPlatform platform;
    std::unique_ptr<WaveProgrammerApplication::MainWindow> window;
    MainComponent* screen = nullptr;
    WarningCloser closer;
    juce::File nextChoice;
    QuestionAnswer questions;
    int nextMenuItem = 0;
    juce::StringArray menuItems; // of the last menu shown
    int quits = 0;
    bool quitAsksFirst = false;
    std::vector<std::pair<juce::String, juce::String>> notices; // summary, body
};

} // namespace corvane::test
