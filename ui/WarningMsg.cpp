#include "ui/WarningMsg.h"
#include "ui/Artwork.h"

namespace corvane
{
warningMsg::warningMsg()
{
    okButton = std::make_unique<juce::ImageButton> ("new button");
    addAndMakeVisible (*okButton);
    okButton->addListener (this);
    artwork::setFaces (*okButton, artwork::okNormal(), artwork::okPressed());
    okButton->setBounds (168, 152, 84, 40);

    messageLabel = std::make_unique<juce::Label> ("new label", juce::translate ("label text"));
    addAndMakeVisible (*messageLabel);
    messageLabel->setFont (juce::Font (20.0f, juce::Font::plain).withTypefaceStyle ("Regular"));
    messageLabel->setJustificationType (juce::Justification::centred);
    messageLabel->setEditable (false, false, false);
    messageLabel->setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
    messageLabel->setColour (juce::TextEditor::textColourId, juce::Colour (0xff000000));
    messageLabel->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    messageLabel->setBounds (32, 104, 344, 24);

    backgroundImage = artwork::dialogBackground();
    setSize (410, 218);
}

warningMsg::~warningMsg()
{
    okButton = nullptr;
    messageLabel = nullptr;
    backgroundImage = {};
}

void warningMsg::setMessage (const juce::String& text) { messageLabel->setText (text, juce::dontSendNotification); }

void warningMsg::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xffffffff));
    g.setColour (juce::Colour (0xff000000));
    g.drawImage (backgroundImage, 0, 0, 410, 218, 0, 0, backgroundImage.getWidth(), backgroundImage.getHeight());
}

void warningMsg::resized() {}

void warningMsg::buttonClicked (juce::Button* button)
{
    if (button != okButton.get())
        return;
    if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>())
        dialog->exitModalState (0);
}

void warningMsg::showModal (const juce::String& title, const juce::String& text, juce::Component* centreAround)
{
    warningMsg content;
    content.setMessage (text);
    // A warning of the start-up comes before the main screen is on the desktop: then
    // the dialog is centred on the screen instead of at the screen's corner.
    auto* around = centreAround != nullptr && centreAround->isShowing() ? centreAround : nullptr;
    juce::DialogWindow::showModalDialog (title, &content, around, juce::Colour (0xffffffff), true, false, false);
}

} // namespace corvane
