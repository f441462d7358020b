#pragma once
// The one screen of the updater: eleven widgets at fixed places over the logo, and the
// time an update has left under the progress bar while there is an estimate. It shows
// what the workflow (UpdateController) decides and hands it every click and choice.
#include "update/UpdateController.h"
#include "update/UpdateOutcomes.h"
#include "update/UpdateView.h"
#include "ui/FittingLabel.h"
#include "ui/PathLabel.h"
#include "ui/RunEndNotice.h"
#include "ui/UpdateButton.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace corvane
{
// Its tooltip (over the background and the logo) names the folder it works in.
class MainComponent : public juce::Component,
                      public juce::SettableTooltipClient,
                      public juce::Button::Listener,
                      public juce::ComboBox::Listener,
                      private UpdateView,
                      private UpdateOutcomes
{
public:
    // What the screen asks of the program around it.
    struct Actions
    {
        std::function<void()> quit; // end the program
        // The BROWSE dialog; an empty file when the user cancelled. Unset: the real file chooser.
        std::function<juce::File()> chooseFile;
        // Called as a warning's or a question's dialog is about to run its modal loop
        // (tests close it from there).
        std::function<void()> warningOpening;
        // Shows UPDATE's menu and returns the item chosen (0: none). Unset: the real
        // pop-up menu, which answers once the message loop runs.
        std::function<int (const juce::PopupMenu&)> chooseFromMenu;
        // Where the program looked for Drivers/ besides the working folder (the
        // missing-folder warning names them).
        juce::Array<juce::File> foldersLookedIn;
        // Sends the notification of a long update's end. Unset: the desktop's own service.
        RunEndNotice::Sender notify;
    };

    // `workFolder` holds Drivers/ and QzDoc/. Runs the whole start-up, including the
    // modal warning when Drivers/ is missing.
    MainComponent (const juce::File& workFolder, MidiPortSystem& ports, Platform& platform, Actions actions);
    ~MainComponent() override;

    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void comboBoxChanged (juce::ComboBox* box) override;

    // The BROWSE action: the file chooser, then the checks of the chosen file; for an
    // image the working folder has the record of an interrupted update of, the question
    // whether to resume it.
    void chooseFirmwareFile();
    // A request to close the program: true when it may quit now. While the module's
    // flash is being erased or written the user is asked first; while a question is
    // open the request waits for its answer.
    bool confirmQuit();
    // UPDATE's menu (a right click on it): the whole update, or rewriting only what
    // changed. Nothing while UPDATE is disabled.
    void showUpdateMenu();
    // The items of UPDATE's menu.
    enum UpdateMenuItem
    {
        updateWhole = 1,
        updateChangedOnly = 2
    };
    // Shows the time the running update has left, or hides it while the workflow has no
    // estimate; each tick of the window's timer while an update runs, and each progress.
    void refreshTimeLeft();

    //==== for the program and the tests
    UpdateController& workflow() { return *controller; }
    // The workflow's verdict: the update completed.
    bool hasSucceeded() const { return controller->hasSucceeded(); }
    juce::Label& getStatusLabel() { return *statusLabel; }
    PathLabel& getFileLabel() { return *fileLabel; }
    UpdateButton& getUpdateButton() { return *updateButton; }
    juce::ImageButton& getBrowseButton() { return *browseButton; }
    juce::Label& getDevVersionLabel() { return *devVersionLabel; }
    juce::Label& getFileVersionLabel() { return *fileVersionLabel; }
    juce::Label& getDevVersionValue() { return *devVersionValue; }
    juce::Label& getFileVersionValue() { return *fileVersionValue; }
    juce::ProgressBar& getProgressBar() { return *progressBar; }
    juce::ComboBox& getModelBox() { return *modelBox; }
    FittingLabel& getNoticeLabel() { return *noticeLabel; }
    juce::Label& getTimeLeftLabel() { return *timeLeftLabel; }
    // What the last resumed or changed-only update's compare found, as it was shown.
    const juce::String& getLastCompareNote() const { return lastCompareNote; }
    double getProgressValue() const { return progressValue; }
    juce::String getProgressText() const { return progressText; }

    static constexpr int width = 571;
    static constexpr int height = 283;

private:
    // UpdateView: the workflow's calls, on the widgets.
    void setText (ViewLabel label, const juce::String& text) override;
    void setTooltip (ViewLabel label, const juce::String& text) override;
    void setTextColour (ViewLabel label, juce::uint32 argb) override;
    void setVisible (ViewControl control, bool visible) override;
    void setEnabled (ViewControl control, bool enabled) override;
    void setProgress (double value) override;
    void setProgressText (const juce::String& text) override;
    void setProgressColour (juce::uint32 argb) override;
    void startTimeLeftTicks();
    void hideTimeLeft();
    void showWarning (const WarningReport& warning) override;
    void quit() override;

    // UpdateOutcomes: what the window needs of how things went.
    // The workflow's progress comes once its estimate has taken the progress in.
    void progress (ProgressPhase phase, int64_t done, int64_t total) override;
    void succeeded() override;
    void stopped (const StopReport& report) override;
    void resumeChecked (const ResumeReport& report) override;
    void unitsSkipped (const SkipReport& report) override;
    void otherProgramsOnPorts (const PortUsers& users) override;

    void parentHierarchyChanged() override;
    void takeKeyboardFocus();
    // After an accepted image: the resume question, when the workflow offers to resume.
    void offerResume();
    void updateMenuChosen (int item);
    // UPDATE; with other programs on the module's ports, the question whether to go on. A taken
    // UPDATE starts the run whose end the notice says.
    void pressUpdate();
    // The screen again after a question's dialog has closed.
    void questionClosed();

    juce::Label* labelFor (ViewLabel label) const;
    juce::Component* controlFor (ViewControl control) const;

    Actions actions;
    double progressValue = 0.0; // the progress bar watches it for its whole life
    juce::String progressText;
    bool asking = false; // the close question or the resume question is open
    std::optional<PortUsers> portUsers; // of the last UPDATE that other programs kept from starting
    // Before the controller, which may end a run as it goes.
    RunEndNotice runEndNotice;
    std::unique_ptr<UpdateController> controller; // outlives the widgets

    std::unique_ptr<juce::Label> statusLabel;
    std::unique_ptr<PathLabel> fileLabel;
    std::unique_ptr<UpdateButton> updateButton;
    std::unique_ptr<juce::ImageButton> browseButton;
    std::unique_ptr<juce::Label> devVersionLabel;
    std::unique_ptr<juce::Label> fileVersionLabel;
    std::unique_ptr<juce::Label> devVersionValue;
    std::unique_ptr<juce::Label> fileVersionValue;
    std::unique_ptr<juce::ProgressBar> progressBar;
    std::unique_ptr<juce::ComboBox> modelBox;
    std::unique_ptr<FittingLabel> noticeLabel;
    std::unique_ptr<juce::Label> timeLeftLabel;
    // What a resumed or changed-only update's compare found, in the time left's place
    // until the time left can be said.
    juce::String compareNote, lastCompareNote;

    // Refreshes the time left between two progress reports (a block can take minutes).
    struct Ticker final : juce::Timer
    {
        std::function<void()> tick;
        void timerCallback() override { tick(); }
    };
    Ticker timeLeftTicker;

    juce::Image logoImage;
    // Shows the chosen file's full path over the file label and the working folder over the
    // screen; a desktop window, not a child.
    juce::TooltipWindow tooltipWindow { nullptr, 700 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

} // namespace corvane
