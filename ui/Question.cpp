#include "ui/Question.h"
#include "ui/Artwork.h"

namespace corvane
{
namespace
{
const juce::Font captionFont() { return juce::Font (17.0f, juce::Font::bold); }

// A light-blue rounded button with a white caption, drawn as the picture buttons look.
class CaptionButton final : public juce::Button
{
public:
    explicit CaptionButton (const juce::String& caption) : juce::Button (caption) {}

    void paintButton (juce::Graphics& g, bool over, bool down) override
    {
        auto area = getLocalBounds().toFloat().reduced (2.0f);
        const auto top = juce::Colour (down ? 0xff5f9fe0 : 0xff78bcf7);
        const auto bottom = juce::Colour (down ? 0xff4f8fd4 : 0xff5ea8ee);
        g.setGradientFill (juce::ColourGradient (top, 0.0f, area.getY(), bottom, 0.0f, area.getBottom(), false));
        g.fillRoundedRectangle (area, 6.0f);
        g.setColour (juce::Colours::white.withAlpha (over ? 0.9f : 0.6f));
        g.drawRoundedRectangle (area, 6.0f, 1.0f);
        g.setColour (juce::Colours::white);
        g.setFont (captionFont());
        g.drawText (getButtonText(), area, juce::Justification::centred, false);
    }
};

static_assert ((int) Question::Answer::closed == 0, "a dialog closed without a button ends with 0");

constexpr int boxWidth = 410;
constexpr int boxHeight = 218;
constexpr int buttonGap = 18;
constexpr int buttonTop = 156;
constexpr int buttonHeight = 40;

// 100 pixels, or wider for a caption that needs it (with room for the rounded ends).
int buttonWidthFor (const juce::String& caption)
{
    return juce::jmax (100, (int) std::ceil (captionFont().getStringWidthFloat (caption)) + 28);
}
} // namespace

Question::Question (const juce::String& text, const juce::String& firstCaption, const juce::String& secondCaption)
{
    messageLabel = std::make_unique<juce::Label> ("question label", text);
    addAndMakeVisible (*messageLabel);
    messageLabel->setFont (juce::Font (17.0f, juce::Font::plain).withTypefaceStyle ("Regular"));
    messageLabel->setJustificationType (juce::Justification::centred);
    messageLabel->setMinimumHorizontalScale (1.0f);
    messageLabel->setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
    messageLabel->setBounds (24, 92, 362, 52);

    // The two buttons side by side, centred under the text.
    const int firstWidth = buttonWidthFor (firstCaption), secondWidth = buttonWidthFor (secondCaption);
    const int left = (boxWidth - firstWidth - buttonGap - secondWidth) / 2;

    firstButton = std::make_unique<CaptionButton> (firstCaption);
    addAndMakeVisible (*firstButton);
    firstButton->setBounds (left, buttonTop, firstWidth, buttonHeight);
    firstButton->onClick = [this] { if (auto* d = findParentComponentOfClass<juce::DialogWindow>()) d->exitModalState ((int) Answer::first); };

    secondButton = std::make_unique<CaptionButton> (secondCaption);
    addAndMakeVisible (*secondButton);
    secondButton->setBounds (left + firstWidth + buttonGap, buttonTop, secondWidth, buttonHeight);
    secondButton->onClick = [this] { if (auto* d = findParentComponentOfClass<juce::DialogWindow>()) d->exitModalState ((int) Answer::second); };

    backgroundImage = artwork::dialogBackground();
    setSize (boxWidth, boxHeight);
}

Question::~Question()
{
    messageLabel = nullptr;
    firstButton = nullptr;
    secondButton = nullptr;
}

void Question::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xffffffff));
    g.drawImage (backgroundImage, 0, 0, boxWidth, boxHeight, 0, 0, backgroundImage.getWidth(), backgroundImage.getHeight());
}

void Question::resized() {}

Question::Answer Question::askModally (const juce::String& title, juce::Component* centreAround)
{
    auto* around = centreAround != nullptr && centreAround->isShowing() ? centreAround : nullptr;
    // The close button and Escape leave the dialog with 0: closed.
    const int result = juce::DialogWindow::showModalDialog (title, this, around, juce::Colour (0xffffffff), true, false, false);
    return result == (int) Answer::first ? Answer::first : result == (int) Answer::second ? Answer::second : Answer::closed;
}

} // namespace corvane
