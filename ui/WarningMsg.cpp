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

void warningMsg::setMessage (const juce::String& text)
{
    messageLabel->setText (text, juce::dontSendNotification);
    // A text too wide for the one line even squeezed (a path, a stop's explanation) is
    // shown whole on several lines of a smaller font instead of being cut.
    const juce::Font lineFont (20.0f, juce::Font::plain);
    const bool oneLine = ! text.containsChar ('\n')
                         && lineFont.withTypefaceStyle ("Regular").getStringWidthFloat (text) <= 344.0f / 0.7f;
    if (oneLine)
    {
        messageLabel->setFont (lineFont.withTypefaceStyle ("Regular"));
        messageLabel->setMinimumHorizontalScale (0.7f);
        messageLabel->setBounds (32, 104, 344, 24);
    }
    else
    {
        const auto font = juce::Font (15.0f, juce::Font::plain).withTypefaceStyle ("Regular");
        messageLabel->setFont (font);
        messageLabel->setMinimumHorizontalScale (1.0f);
        // As many lines as the text takes: the box grows below the picture's header.
        juce::AttributedString attributed;
        attributed.append (text, font);
        attributed.setJustification (juce::Justification::centred);
        juce::TextLayout layout;
        layout.createLayout (attributed, 370.0f);
        const int height = juce::jmax (48, (int) std::ceil (layout.getHeight()) + 8);
        messageLabel->setBounds (20, 80, 370, height);
        okButton->setTopLeftPosition (168, 80 + height + 8);
        setSize (410, juce::jmax (218, 80 + height + 8 + 40 + 18));
        return;
    }
    okButton->setTopLeftPosition (168, 152);
    setSize (410, 218);
}

void warningMsg::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xffffffff));
    g.setColour (juce::Colour (0xff000000));
    // The header at its own size; a box grown for a long text repeats the picture's lowest row.
    g.drawImage (backgroundImage, 0, 0, 410, 218, 0, 0, backgroundImage.getWidth(), backgroundImage.getHeight());
    if (getHeight() > 218)
        g.drawImage (backgroundImage, 0, 218, 410, getHeight() - 218, 0, backgroundImage.getHeight() - 1,
                     backgroundImage.getWidth(), 1);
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
