#pragma once
// A label that never cuts its text. A text that fits the label's designed place (one
// line, squeezed at most to JUCE's default minimum horizontal scale) is drawn there as
// any label draws it; a longer one (a path, a long sentence) takes a wider column and as
// many lines as it needs, and the owner moves what lies below it.
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace corvane
{
class FittingLabel : public juce::Label
{
public:
    struct Layout
    {
        juce::Rectangle<int> designed; // bounds for a text that fits
        juce::Font font;               // font there
        int wrapX = 0;                 // the column a longer text takes, from the designed top
        int wrapWidth = 0;
        juce::Font wrapFont;           // font in that column
    };

    FittingLabel (const juce::String& name, const juce::String& text, const Layout& layout);

    // Whether the text is shown in the wider column instead of the designed place.
    bool isWrapped() const { return wrapped; }
    // Called after the label has changed its place for a new text.
    std::function<void()> onPlaceChanged;

    // Whether a label draws its whole text at its place and font: nothing cut off with an
    // ellipsis, no line below the label's bottom.
    static bool drawsWholeText (const juce::Label& label);

private:
    void textWasChanged() override;

    Layout layout;
    bool wrapped = false;
};

} // namespace corvane
