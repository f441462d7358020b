#include "ui/WarningMsg.h"
#include "ui/Artwork.h"

namespace corvane
{
namespace
{
void styleWhite (juce::Label& label)
{
    label.setJustificationType (juce::Justification::centred);
    label.setEditable (false, false, false);
    label.setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
    label.setColour (juce::TextEditor::textColourId, juce::Colour (0xff000000));
    label.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
}

juce::Font plainFont (float height) { return juce::Font (height, juce::Font::plain).withTypefaceStyle ("Regular"); }

// A text too wide for its line is shown in this column, below the picture's header.
constexpr int wrapX = 20;
constexpr int wrapWidth = 370;
constexpr int wrapTop = 80;
} // namespace

warningMsg::warningMsg()
{
    okButton = std::make_unique<juce::ImageButton> ("new button");
    addAndMakeVisible (*okButton);
    okButton->addListener (this);
    artwork::setFaces (*okButton, artwork::okNormal(), artwork::okPressed());
    okButton->setBounds (168, 152, 84, 40);

    messageLabel = std::make_unique<FittingLabel> (
        "new label", juce::translate ("label text"),
        FittingLabel::Layout { { 32, 104, 344, 24 }, plainFont (20.0f), wrapX, wrapWidth, plainFont (15.0f) });
    addAndMakeVisible (*messageLabel);
    styleWhite (*messageLabel);

    // Between the message's line and the OK button, the box's whole width: the run's
    // context lines are longer than its warnings. Made visible with a context.
    contextLabel = std::make_unique<FittingLabel> (
        "context label", juce::String(),
        FittingLabel::Layout { { 12, 128, 386, 20 }, plainFont (14.0f), 12, 386, plainFont (14.0f) });
    addChildComponent (*contextLabel);
    styleWhite (*contextLabel);

    backgroundImage = artwork::dialogBackground();
    setSize (410, 218);
}

warningMsg::~warningMsg()
{
    okButton = nullptr;
    messageLabel = nullptr;
    contextLabel = nullptr;
    backgroundImage = {};
}

void warningMsg::setMessage (const juce::String& text)
{
    messageLabel->setText (text, juce::dontSendNotification);
    placeChildren();
}

void warningMsg::setContext (const juce::String& text)
{
    contextLabel->setText (text, juce::dontSendNotification);
    contextLabel->setVisible (text.isNotEmpty());
    placeChildren();
}

// The designed box when the message fits its line (and the context its own); else the
// longer text's lines one under the other from below the header, then OK.
void warningMsg::placeChildren()
{
    const bool withContext = contextLabel->getText().isNotEmpty();
    const bool wrapped = messageLabel->isWrapped() || (withContext && contextLabel->isWrapped());
    if (! wrapped)
    {
        messageLabel->setTopLeftPosition (32, 104);
        contextLabel->setTopLeftPosition (12, 128);
        okButton->setTopLeftPosition (168, 152);
        setSize (410, 218);
        return;
    }
    int y = wrapTop;
    messageLabel->setTopLeftPosition (messageLabel->getX(), y);
    y = messageLabel->getBottom();
    if (withContext)
    {
        contextLabel->setTopLeftPosition (contextLabel->getX(), y);
        y = contextLabel->getBottom();
    }
    okButton->setTopLeftPosition (168, juce::jmax (152, y + 8));
    setSize (410, juce::jmax (218, okButton->getBottom() + 18));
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

void warningMsg::showModal (const juce::String& title, const juce::String& text, juce::Component* centreAround,
                            const juce::String& context)
{
    warningMsg content;
    content.setMessage (text);
    content.setContext (context);
    // A warning of the start-up comes before the main screen is on the desktop: then
    // the dialog is centred on the screen instead of at the screen's corner.
    auto* around = centreAround != nullptr && centreAround->isShowing() ? centreAround : nullptr;
    juce::DialogWindow::showModalDialog (title, &content, around, juce::Colour (0xffffffff), true, false, false);
}

} // namespace corvane
