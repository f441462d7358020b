#include "ui/MainComponent.h"
#include "ui/QuitQuestion.h"
#include "ui/ResumeQuestion.h"
#include "ui/SharedPortQuestion.h"
#include "ui/Artwork.h"
#include "ui/TimeLeftText.h"
#include "ui/WarningMsg.h"
#include "update/FirmwareChecks.h"

namespace corvane
{
namespace
{
juce::Font labelFont (float height) { return juce::Font (height, juce::Font::plain).withTypefaceStyle ("Regular"); }

template <typename LabelType>
std::unique_ptr<LabelType> placeLabel (juce::Component& parent, std::unique_ptr<LabelType> label, float fontHeight,
                                       juce::uint32 colour, juce::Rectangle<int> bounds)
{
    parent.addAndMakeVisible (*label);
    label->setFont (labelFont (fontHeight));
    label->setJustificationType (juce::Justification::centredLeft);
    label->setEditable (false, false, false);
    label->setColour (juce::Label::textColourId, juce::Colour (colour));
    label->setColour (juce::TextEditor::textColourId, juce::Colour (0xff000000));
    label->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    label->setBounds (bounds);
    return label;
}

std::unique_ptr<juce::Label> makeLabel (juce::Component& parent, const char* name, const juce::String& text,
                                        float fontHeight, juce::uint32 colour, juce::Rectangle<int> bounds)
{
    return placeLabel (parent, std::make_unique<juce::Label> (name, text), fontHeight, colour, bounds);
}

template <typename ButtonType = juce::ImageButton>
std::unique_ptr<ButtonType> makeButton (MainComponent& parent, const juce::Image& normal, const juce::Image& pressed,
                                        juce::Rectangle<int> bounds)
{
    auto button = std::make_unique<ButtonType>();
    button->setName ("new button");
    parent.addAndMakeVisible (*button);
    artwork::setFaces (*button, normal, pressed);
    button->addListener (&parent);
    button->setBounds (bounds);
    return button;
}

juce::File chooseWithDialog()
{
    juce::FileChooser chooser ("Choose a bin file to save sound bank...", juce::File(), "*.bin;*.rom");
    return chooser.browseForFileToOpen() ? chooser.getResult() : juce::File();
}
} // namespace

MainComponent::MainComponent (const juce::File& workFolder, MidiPortSystem& ports, Platform& platform, Actions a)
    : actions (std::move (a)),
      runEndNotice (platform,
                    [this]() -> void*
                    {
                        auto* peer = getPeer();
                        return peer != nullptr ? peer->getNativeHandle() : nullptr;
                    },
                    actions.notify),
      controller (std::make_unique<UpdateController> (workFolder, ports, platform, static_cast<UpdateView&> (*this)))
{
    statusLabel = makeLabel (*this, "new label", "Drum Connecting ...", 19.3f, 0xfff0ffff, { 168, 32, 287, 32 });
    fileLabel = placeLabel (*this, std::make_unique<PathLabel> ("new label", "No file selected"), 19.3f, 0xfff0ffff,
                            { 168, 112, 424, 32 });
    updateButton = makeButton<UpdateButton> (*this, artwork::updateNormal(), artwork::updatePressed(), { 424, 72, 112, 48 });
    browseButton = makeButton (*this, artwork::browseNormal(), artwork::browsePressed(), { 312, 72, 112, 48 });
    devVersionLabel = makeLabel (*this, "devVersion label", "Dev Ver:", 18.0f, 0xffffffff, { 352, 256, 120, 16 });
    fileVersionLabel = makeLabel (*this, "fileVersion label", "File Ver:", 18.0f, 0xffffffff, { 352, 232, 120, 16 });
    devVersionValue = makeLabel (*this, "disDveVersion label", {}, 15.0f, 0xffffffff, { 440, 256, 120, 18 });
    fileVersionValue = makeLabel (*this, "disFileVersion label", {}, 15.0f, 0xffffffff, { 440, 232, 120, 16 });

    progressBar = std::make_unique<juce::ProgressBar> (progressValue);
    addAndMakeVisible (*progressBar);
    progressBar->setName ("new component");
    progressBar->setBounds (24, 176, 520, 48);

    modelBox = std::make_unique<juce::ComboBox> ("new combo box");
    addAndMakeVisible (*modelBox);
    modelBox->setEditableText (false);
    modelBox->setJustificationType (juce::Justification::centred);
    modelBox->setTextWhenNothingSelected ({});
    modelBox->setTextWhenNoChoicesAvailable ("(no choices)");
    modelBox->addItemList (modelNames(), 1);
    modelBox->addListener (this);
    modelBox->setBounds (168, 80, 128, 30);

    // A notice too long for its place (the success text) takes the width to the window's
    // edge and the lines it needs, over the progress bar's place: the bar is hidden then.
    const juce::Rectangle<int> noticePlace { 168, 144, 320, 32 };
    noticeLabel = placeLabel (*this,
                              std::make_unique<FittingLabel> ("new label", juce::String(),
                                                              FittingLabel::Layout { noticePlace, labelFont (15.0f), 168,
                                                                                     width - 168 - 8, labelFont (15.0f) }),
                              15.0f, 0xffff0000, noticePlace);

    // The time left goes under the progress bar, left of the version lines: the notice
    // line above the bar keeps the file's update-time warning during the update, and
    // this place holds no other text while an update runs. Shown only with an estimate.
    timeLeftLabel = makeLabel (*this, "time left label", {}, 15.0f, 0xffffffff, { 24, 232, 320, 16 });
    timeLeftLabel->setVisible (false);
    timeLeftTicker.tick = [this] { refreshTimeLeft(); };

    // Rewriting only what changed is a right click on UPDATE, whose menu offers it beside
    // the whole update: the screen keeps its widgets and places, a left click stays the
    // plain UPDATE, and the menu can only be had when UPDATE itself can be pressed, so it
    // follows UPDATE's enabling through every state of the screen. The tooltip tells of it.
    updateButton->onMenuClick = [this] { showUpdateMenu(); };
    updateButton->setTooltip ("Right-click: rewrite only what changed");

    logoImage = artwork::logo();
    // The notification comes once the message loop runs, and forgets any chosen file.
    modelBox->setSelectedId (1, juce::sendNotificationAsync);

    controller->setOutcomes (this);
    controller->setFoldersLookedIn (actions.foldersLookedIn);
    juce::SettableTooltipClient::setTooltip ("Working folder (Drivers and QzDoc): " + workFolder.getFullPathName());
    setWantsKeyboardFocus (true);
    setSize (width, height);
    progressBar->setPercentageDisplay (true);
    // The rest of the start-up is the workflow's: the texts, the Drivers check (a modal
    // warning and the end of the program when it is missing) and the port scan.
    controller->start();
}

MainComponent::~MainComponent()
{
    timeLeftTicker.stopTimer();
    // The widgets go first, in the order they were made; the workflow, with the link
    // that closes its ports, after them.
    statusLabel = nullptr;
    fileLabel = nullptr;
    updateButton = nullptr;
    browseButton = nullptr;
    devVersionLabel = nullptr;
    fileVersionLabel = nullptr;
    devVersionValue = nullptr;
    fileVersionValue = nullptr;
    progressBar = nullptr;
    modelBox = nullptr;
    noticeLabel = nullptr;
    timeLeftLabel = nullptr;
    logoImage = {};
    controller = nullptr;
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff6495ed));
    g.setColour (juce::Colour (0xff000000));
    g.drawImage (logoImage, 28, 39, 100, 97, 0, 0, logoImage.getWidth(), logoImage.getHeight());
}

bool MainComponent::keyPressed (const juce::KeyPress&)
{
    return controller->keyPressed(); // never consumes the key
}

void MainComponent::resized() {}

void MainComponent::buttonClicked (juce::Button* button)
{
    if (button == updateButton.get())
        pressUpdate();
    else if (button == browseButton.get())
        chooseFirmwareFile();
}

void MainComponent::comboBoxChanged (juce::ComboBox* box)
{
    if (box != modelBox.get())
        return;
    controller->selectModel (modelBox->getSelectedItemIndex());
    refreshTimeLeft(); // the model's change forgets the file: no time to say
    // A running update keeps its model: the box shows it again.
    if (modelBox->getSelectedItemIndex() != controller->selectedModel())
        modelBox->setSelectedItemIndex (controller->selectedModel(), juce::dontSendNotification);
}

void MainComponent::chooseFirmwareFile()
{
    if (controller->isBusy())
        return; // no file choice while an update runs
    const auto chosen = actions.chooseFile ? actions.chooseFile() : chooseWithDialog();
    // Without a compositing window manager the area the chooser covered is not drawn
    // again while a warning's modal loop runs, unless the screen asks for it.
    repaint();
    if (chosen == juce::File())
        return; // cancelled: nothing changes
    if (controller->chooseFirmwareFile (chosen).verdict == FileChoice::Verdict::accepted)
        offerResume();
    refreshTimeLeft(); // how long an update of the file takes, where it can be said
}

void MainComponent::offerResume()
{
    const auto offer = controller->resumeOffer();
    if (! offer || asking)
        return;
    if (actions.warningOpening)
        actions.warningOpening();
    ResumeQuestion::Choice choice;
    {
        const juce::ScopedValueSetter<bool> askingNow (asking, true);
        choice = ResumeQuestion::ask (offer->percent, this);
    }
    questionClosed();
    // A warning while the question was open (the module lost) may have ended the
    // workflow's readiness: then both calls are refused and nothing starts.
    if (choice == ResumeQuestion::Choice::resume && controller->setUpdateMode (UpdateMode::resume))
        pressUpdate();
    else
        controller->setUpdateMode (UpdateMode::whole); // the next UPDATE writes it all
}

void MainComponent::showUpdateMenu()
{
    if (! updateButton->isEnabled() || asking)
        return;
    juce::PopupMenu menu;
    menu.addItem (updateWhole, "Update: write the whole image");
    menu.addItem (updateChangedOnly, "Update: rewrite only what changed");
    if (actions.chooseFromMenu)
    {
        updateMenuChosen (actions.chooseFromMenu (menu));
        return;
    }
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (updateButton.get()),
                        [safe = juce::Component::SafePointer<MainComponent> (this)] (int item)
                        {
                            if (safe != nullptr)
                                safe->updateMenuChosen (item);
                        });
}

void MainComponent::updateMenuChosen (int item)
{
    // The mode is refused, as UPDATE is, unless the workflow takes user actions (the
    // screen may have changed while the menu was open).
    if (item == updateChangedOnly && controller->setUpdateMode (UpdateMode::changedOnly))
        pressUpdate();
    else if (item == updateWhole && controller->setUpdateMode (UpdateMode::whole))
        pressUpdate();
}

void MainComponent::pressUpdate()
{
    portUsers.reset();
    controller->pressUpdate();
    if (! portUsers || asking)
    {
        if (controller->isUpdating())
            runEndNotice.started();
        return;
    }
    const auto programs = portUsers->programs;
    if (actions.warningOpening)
        actions.warningOpening();
    bool goOn = false;
    {
        const juce::ScopedValueSetter<bool> askingNow (asking, true);
        goOn = SharedPortQuestion::ask (programs, this);
    }
    questionClosed();
    // The module may have gone while the question was open: the press is refused then.
    if (goOn)
    {
        controller->allowOtherProgramsOnPorts();
        controller->pressUpdate();
        if (controller->isUpdating())
            runEndNotice.started();
    }
}

void MainComponent::otherProgramsOnPorts (const PortUsers& users) { portUsers = users; }

bool MainComponent::confirmQuit()
{
    // The workflow's own end (a warning that ends the program, even one shown while the
    // question is open) is not asked about.
    if (controller->hasQuit())
        return true;
    if (! controller->isUpdating() || ! controller->hasFlashBeenTouched() || asking)
        return ! asking; // a second close request while asking waits for the answer
    if (actions.warningOpening)
        actions.warningOpening();
    bool quitAnyway = false;
    {
        const juce::ScopedValueSetter<bool> askingNow (asking, true);
        quitAnyway = QuitQuestion::ask (this);
    }
    questionClosed();
    return quitAnyway || controller->hasQuit();
}

void MainComponent::questionClosed()
{
    // Without a compositing window manager the area the question covered is drawn
    // again only when the screen asks for it (as after the file chooser), and without
    // any window manager the keyboard focus stays with the closed question: the screen
    // takes it back, so that the key after the success text still ends the program.
    repaint();
    takeKeyboardFocus();
}

void MainComponent::refreshTimeLeft()
{
    if (timeLeftLabel == nullptr)
        return; // the screen is being built or taken down
    // During an update, its time left; before it, once a file is accepted, how long it
    // takes at the pace this module kept in its last update.
    // Until then, what the module is doing.
    const auto left = controller->remainingSeconds();
    const auto expected = left ? std::nullopt : controller->expectedSeconds();
    const auto activity = controller->moduleActivity();
    if (! controller->isUpdating())
        compareNote.clear(); // said for the update it came with only
    const auto text = left                     ? (controller->timeLeftFromKeptPace() ? keptPaceTimeLeftText (*left) : timeLeftText (*left))
                      : compareNote.isNotEmpty() ? compareNote
                      : expected               ? expectedTimeText (*expected)
                      : activity               ? activityLabelText (moduleActivityText (*activity))
                                               : juce::String();
    timeLeftLabel->setText (text, juce::dontSendNotification);
    timeLeftLabel->setVisible (text.isNotEmpty());
    if (! controller->isUpdating())
        timeLeftTicker.stopTimer();
}

void MainComponent::hideTimeLeft()
{
    timeLeftTicker.stopTimer();
    if (timeLeftLabel != nullptr)
        timeLeftLabel->setVisible (false);
}

void MainComponent::startTimeLeftTicks()
{
    if (controller->isUpdating() && ! timeLeftTicker.isTimerRunning())
        timeLeftTicker.startTimer (1000);
}

//==============================================================================
juce::Label* MainComponent::labelFor (ViewLabel label) const
{
    switch (label)
    {
        case ViewLabel::status: return statusLabel.get();
        case ViewLabel::file: return fileLabel.get();
        case ViewLabel::notice: return noticeLabel.get();
        case ViewLabel::devVersionLabel: return devVersionLabel.get();
        case ViewLabel::devVersionValue: return devVersionValue.get();
        case ViewLabel::fileVersionLabel: return fileVersionLabel.get();
        case ViewLabel::fileVersionValue: return fileVersionValue.get();
    }
    return nullptr;
}

juce::Component* MainComponent::controlFor (ViewControl control) const
{
    switch (control)
    {
        case ViewControl::statusLabel: return statusLabel.get();
        case ViewControl::fileLabel: return fileLabel.get();
        case ViewControl::noticeLabel: return noticeLabel.get();
        case ViewControl::updateButton: return updateButton.get();
        case ViewControl::browseButton: return browseButton.get();
        case ViewControl::modelBox: return modelBox.get();
        case ViewControl::progressBar: return progressBar.get();
    }
    return nullptr;
}

void MainComponent::setText (ViewLabel label, const juce::String& text)
{
    if (auto* l = labelFor (label))
        l->setText (text, juce::dontSendNotification);
}

void MainComponent::setTooltip (ViewLabel label, const juce::String& text)
{
    if (auto* l = labelFor (label))
        l->setTooltip (text);
}

void MainComponent::setTextColour (ViewLabel label, juce::uint32 argb)
{
    if (auto* l = labelFor (label))
        l->setColour (juce::Label::textColourId, juce::Colour (argb));
}

void MainComponent::setVisible (ViewControl control, bool visible)
{
    if (auto* c = controlFor (control))
        c->setVisible (visible);
    // The bar comes with an update's first progress and goes at each of its ends: the
    // time left follows it.
    if (control == ViewControl::progressBar)
    {
        startTimeLeftTicks();
        refreshTimeLeft();
    }
}

void MainComponent::setEnabled (ViewControl control, bool enabled)
{
    // UPDATE is locked as an update starts: from then on the label follows it.
    if (control == ViewControl::updateButton && ! enabled)
    {
        startTimeLeftTicks();
        refreshTimeLeft();
    }
    if (auto* c = controlFor (control))
        c->setEnabled (enabled);
    // A disabled control drops the keyboard focus; the screen takes it back, so that
    // a key press still reaches it (after a successful update any key quits).
    if (! enabled)
        takeKeyboardFocus();
}

void MainComponent::setProgress (double value)
{
    progressValue = value;
    progressBar->repaint();
}

void MainComponent::setProgressText (const juce::String& text)
{
    progressText = text;
    progressBar->setTextToDisplay (text);
}

void MainComponent::setProgressColour (juce::uint32 argb)
{
    progressBar->setColour (juce::ProgressBar::foregroundColourId, juce::Colour (argb));
}

namespace
{
// Under a warning that cut an update: how to go on from what it verified.
juce::String withResumeHint (const juce::String& context, int percent)
{
    if (percent < 0)
        return context;
    const auto hint = "Start the updater again and choose the same image: it offers to continue, comparing the "
                    + juce::String (percent) + " % verified so far with the image first.";
    return context.isEmpty() ? hint : context + "\n" + hint;
}
} // namespace

void MainComponent::showWarning (const WarningReport& warning)
{
    hideTimeLeft(); // a warning during an update ends it: no time is left to count
    // Before the dialog, which waits for its OK.
    runEndNotice.ended ("The firmware update failed",
                        warning.context.isEmpty() ? warning.text : warning.text + "\n" + warning.context);
    if (actions.warningOpening)
        actions.warningOpening();
    warningMsg::showModal (warning.title, warning.text, this, withResumeHint (warning.context, warning.resumablePercent));
}

void MainComponent::progress (ProgressPhase, int64_t done, int64_t total)
{
    runEndNotice.progress (done, total);
    startTimeLeftTicks();
    refreshTimeLeft();
}

void MainComponent::succeeded()
{
    refreshTimeLeft();
    runEndNotice.ended ("The firmware update is complete", successText);
}

// A stop is said in the same dialog as a warning; the program goes on.
void MainComponent::stopped (const StopReport& report)
{
    hideTimeLeft();
    const auto& text = report.text;
    const auto shown = text.substring (0, 1).toUpperCase() + text.substring (1);
    runEndNotice.ended ("The firmware update stopped", shown);
    if (actions.warningOpening)
        actions.warningOpening();
    warningMsg::showModal ("warning", shown, this, withResumeHint ({}, report.resumablePercent));
}

void MainComponent::resumeChecked (const ResumeReport& report)
{
    const int differing = report.compared - report.equal;
    compareNote = differing == 0 ? "The " + juce::String (report.percent) + " % already written agrees"
                                 : juce::String (differing) + (differing == 1 ? " block differs" : " blocks differ")
                                       + " from the record: written again";
    lastCompareNote = compareNote;
    refreshTimeLeft();
}

void MainComponent::unitsSkipped (const SkipReport& report)
{
    const int rewritten = report.units - report.skippedUnits;
    compareNote = "Writing " + juce::String (rewritten) + " of " + juce::String (report.units) + " units"
                + (rewritten > report.differingUnits
                       ? " (" + juce::String (rewritten - report.differingUnits) + " for the opening)"
                       : juce::String());
    lastCompareNote = compareNote;
    refreshTimeLeft();
}

void MainComponent::quit()
{
    if (actions.quit)
        actions.quit();
}

void MainComponent::parentHierarchyChanged() { takeKeyboardFocus(); }

void MainComponent::takeKeyboardFocus()
{
    if (isShowing() && ! hasKeyboardFocus (true))
        grabKeyboardFocus();
}

} // namespace corvane
