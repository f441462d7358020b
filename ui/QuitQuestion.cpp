/*
 * Asks a yes-or-no question in a modal dialog and returns the answer as a bool. The static ask
 * builds the content, which lays out a message and two buttons, then blocks in JUCE's modal loop.
 * A click ends that loop with one of two result codes, and ask compares the code with the quitting
 * one.
 */
#include "ui/QuitQuestion.h"
#include "ui/Artwork.h"

namespace corvane
{
namespace
{
constexpr int goOnResult = 0;
// Must differ from 0, the code of a dismissed dialog, or closing the question would count as
// quitting.
constexpr int quitResult = 1;

// A light-blue rounded button with a white caption, drawn as the picture buttons look.
class CaptionButton final : public juce::Button
{
public:
    explicit CaptionButton (const juce::String& caption) : juce::Button (caption) {}

    void paintButton (juce::Graphics& g, bool over, bool down) override
    {
        // The inset keeps the outline, which straddles the area's edge, inside the bounds: a 100
        // by 40 button paints 96 by 36.
        auto area = getLocalBounds().toFloat().reduced (2.0f);
        const auto top = juce::Colour (down ? 0xff5f9fe0 : 0xff78bcf7);
        const auto bottom = juce::Colour (down ? 0xff4f8fd4 : 0xff5ea8ee);
        g.setGradientFill (juce::ColourGradient (top, 0.0f, area.getY(), bottom, 0.0f, area.getBottom(), false));
        g.fillRoundedRectangle (area, 6.0f);
        g.setColour (juce::Colours::white.withAlpha (over ? 0.9f : 0.6f));
        g.drawRoundedRectangle (area, 6.0f, 1.0f);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (17.0f, juce::Font::bold));
        g.drawText (getButtonText(), area, juce::Justification::centred, false);
    }
};
} // namespace

QuitQuestion::QuitQuestion()
{
    messageLabel = std::make_unique<juce::Label> ("question label", text);
    addAndMakeVisible (*messageLabel);
    messageLabel->setFont (juce::Font (17.0f, juce::Font::plain).withTypefaceStyle ("Regular"));
    messageLabel->setJustificationType (juce::Justification::centred);
    // A scale of 1 forbids squeezing, so the long text breaks into lines instead.
    messageLabel->setMinimumHorizontalScale (1.0f);
    messageLabel->setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
    messageLabel->setBounds (24, 92, 362, 52);

    goOnButton = std::make_unique<CaptionButton> ("GO ON");
    addAndMakeVisible (*goOnButton);
    goOnButton->setBounds (96, 156, 100, 40);
    // The dialog is looked up at click time because none exists during construction; without one
    // the click does nothing.
    goOnButton->onClick = [this] { if (auto* d = findParentComponentOfClass<juce::DialogWindow>()) d->exitModalState (goOnResult); };

    quitButton = std::make_unique<CaptionButton> ("QUIT");
    addAndMakeVisible (*quitButton);
    quitButton->setBounds (214, 156, 100, 40);
    quitButton->onClick = [this] { if (auto* d = findParentComponentOfClass<juce::DialogWindow>()) d->exitModalState (quitResult); };

    backgroundImage = artwork::dialogBackground();
    setSize (410, 218);
}

QuitQuestion::~QuitQuestion()
{
    messageLabel = nullptr;
    goOnButton = nullptr;
    quitButton = nullptr;
}

void QuitQuestion::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xffffffff));
    g.drawImage (backgroundImage, 0, 0, 410, 218, 0, 0, backgroundImage.getWidth(), backgroundImage.getHeight());
}

void QuitQuestion::resized() {}

bool QuitQuestion::ask (juce::Component* centreAround)
{
    // Lives on the stack: the call below returns only after the dialog has closed, so the content
    // outlasts it.
    QuitQuestion content;
    auto* around = centreAround != nullptr && centreAround->isShowing() ? centreAround : nullptr;
    // The close button and Escape leave the dialog with 0: go on.
    return juce::DialogWindow::showModalDialog (title, &content, around, juce::Colour (0xffffffff), true, false, false)
           == quitResult;
}

} // namespace corvane
