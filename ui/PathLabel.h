#pragma once
// The label of the chosen file. Its text (and the tooltip the workflow gives it) is the
// whole path; what it draws is as much of the path as shows inside the window, always
// ending in the file's name, the part that matters. A path too long for that loses
// folders from its middle ("/home/…/firmware/Kp800_V2.00.bin", then
// "…/Kp800_V2.00.bin"); a name too long by itself loses characters from its middle.
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace corvane
{
class PathLabel : public juce::Label
{
public:
    using juce::Label::Label;

    // The text as drawn: the label's text, shortened until it fits the visible text area
    // at the label's font, unsqueezed.
    juce::String drawnText() const;
    // Where the text is drawn: the label's text area, cut to its parent's bounds (the
    // label's designed place reaches past the window's edge).
    juce::Rectangle<int> visibleTextArea() const;

    void paint (juce::Graphics& g) override;

    // `path` as shown where `fits` says which texts fit: whole when it fits; else with
    // its first folder, an ellipsis and as many of its last parts as fit; else the
    // ellipsis and those parts alone; else its name shortened in the middle.
    static juce::String shortened (const juce::String& path, const std::function<bool (const juce::String&)>& fits);
};

} // namespace corvane
