#include "ui/FittingLabel.h"

namespace corvane
{
namespace
{
// The glyphs a label draws for its text, as its look-and-feel draws them.
juce::GlyphArrangement arrangedAsDrawn (const juce::Label& label)
{
    const auto font = label.getFont();
    const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds()).toFloat();
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, label.getText(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                          label.getJustificationType(), juce::jmax (1, (int) (area.getHeight() / font.getHeight())),
                          label.getMinimumHorizontalScale());
    return glyphs;
}
} // namespace

FittingLabel::FittingLabel (const juce::String& name, const juce::String& text, const Layout& l)
    : juce::Label (name, text), layout (l)
{
    setFont (layout.font);
    setBounds (layout.designed);
}

bool FittingLabel::drawsWholeText (const juce::Label& label)
{
    auto glyphs = arrangedAsDrawn (label);
    juce::String drawn;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        if (! glyphs.getGlyph (i).isWhitespace())
            drawn << juce::String::charToString (glyphs.getGlyph (i).getCharacter());
    const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds()).toFloat();
    const auto inked = glyphs.getNumGlyphs() == 0 ? juce::Rectangle<float>() : glyphs.getBoundingBox (0, -1, false);
    // A cut line ends in an ellipsis; lines broken at the text's own line breaks may run
    // over the label's edges instead.
    return drawn == label.getText().removeCharacters (" \t\r\n")
           && (inked.isEmpty() || (inked.getY() >= area.getY() - 0.5f && inked.getBottom() <= area.getBottom() + 0.5f));
}

void FittingLabel::textWasChanged()
{
    const bool wasWrapped = wrapped;
    const auto before = getBounds();
    wrapped = false;
    setFont (layout.font);
    setMinimumHorizontalScale (0.0f); // JUCE's default, on one line as on several
    setBounds (layout.designed);
    if (! drawsWholeText (*this))
    {
        // The wider column, one more line at a time until it all shows.
        wrapped = true;
        setFont (layout.wrapFont);
        const auto lineHeight = layout.wrapFont.getHeight();
        const auto borders = getBorderSize().getTopAndBottom();
        for (int lines = 1; lines <= 24; ++lines)
        {
            setBounds (layout.wrapX, layout.designed.getY(), layout.wrapWidth,
                       (int) std::ceil ((float) lines * lineHeight) + borders);
            if (drawsWholeText (*this))
                break;
        }
    }
    if ((wrapped != wasWrapped || getBounds() != before) && onPlaceChanged)
        onPlaceChanged();
}

} // namespace corvane
