#pragma once
// The pictures built into the program: the logo, the button faces and the dialog background.
#include <juce_gui_basics/juce_gui_basics.h>

namespace corvane::artwork
{
juce::Image logo();
juce::Image updateNormal();
juce::Image updatePressed();
juce::Image browseNormal();
juce::Image browsePressed();
juce::Image dialogBackground();
juce::Image okNormal();
juce::Image okPressed();
juce::Image icon();

// Gives an image button its normal and pressed faces: not resized to the picture,
// rescaled with its proportions kept, the normal face also while the mouse is over it.
void setFaces (juce::ImageButton& button, const juce::Image& normal, const juce::Image& pressed);

} // namespace corvane::artwork
