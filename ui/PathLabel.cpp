#include "ui/PathLabel.h"

namespace corvane
{
namespace
{
const juce::String ellipsis = juce::String::charToString (0x2026);

// The path's parts between its separators; a leading separator gives an empty first part.
juce::StringArray partsOf (const juce::String& path, juce::juce_wchar separator)
{
    juce::StringArray parts;
    int start = 0;
    for (int at = path.indexOfChar (separator); at >= 0; at = path.indexOfChar (start, separator))
    {
        parts.add (path.substring (start, at));
        start = at + 1;
    }
    parts.add (path.substring (start));
    return parts;
}

// The name with characters taken from its middle until it fits; the ellipsis alone when
// nothing else does.
juce::String middleShortened (const juce::String& name, const std::function<bool (const juce::String&)>& fits)
{
    for (int kept = name.length() - 1; kept > 0; --kept)
    {
        const int back = (kept + 1) / 2; // the end (version, extension) gets the odd character
        const auto candidate = name.substring (0, kept - back) + ellipsis + name.substring (name.length() - back);
        if (fits (candidate))
            return candidate;
    }
    return ellipsis;
}
} // namespace

juce::String PathLabel::shortened (const juce::String& path, const std::function<bool (const juce::String&)>& fits)
{
    if (fits (path))
        return path;
    // A path is written with one kind of separator: Windows' where it has no other.
    const juce::juce_wchar separator = path.containsChar ('\\') && ! path.containsChar ('/') ? '\\' : '/';
    const juce::String sep = juce::String::charToString (separator);
    const auto parts = partsOf (path, separator);
    const int count = parts.size();

    // The head: the parts up to the first that is not empty ("/home", "C:").
    int headParts = 0;
    while (headParts < count - 1 && parts[headParts].isEmpty())
        ++headParts;
    ++headParts;
    const auto head = parts.joinIntoString (sep, 0, headParts);

    for (int kept = count - 1; kept >= 1; --kept)
    {
        const auto tail = parts.joinIntoString (sep, count - kept, kept);
        if (count - kept > headParts)
            if (const auto withHead = head + sep + ellipsis + sep + tail; fits (withHead))
                return withHead;
        if (const auto withoutHead = ellipsis + sep + tail; fits (withoutHead))
            return withoutHead;
    }
    return middleShortened (parts[count - 1], fits);
}

juce::Rectangle<int> PathLabel::visibleTextArea() const
{
    auto shown = getLocalBounds();
    if (const auto* parent = getParentComponent())
        shown = shown.getIntersection (parent->getLocalBounds() - getPosition());
    return getBorderSize().subtractedFrom (shown);
}

juce::String PathLabel::drawnText() const
{
    const auto drawnFont = getFont();
    const auto width = (float) visibleTextArea().getWidth();
    return shortened (getText(), [&drawnFont, width] (const juce::String& text)
                      { return drawnFont.getStringWidthFloat (text) <= width; });
}

void PathLabel::paint (juce::Graphics& g)
{
    // As the look-and-feel draws a label, with the text that shows.
    g.fillAll (findColour (backgroundColourId));
    g.setColour (findColour (textColourId).withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));
    g.setFont (getFont());
    g.drawFittedText (drawnText(), visibleTextArea(), getJustificationType(), 1, 1.0f);
}

} // namespace corvane
