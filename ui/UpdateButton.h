#pragma once
// The UPDATE picture button. A left click is the plain UPDATE; a right click (or the
// system's own menu click) asks for the menu of how to update instead of clicking.
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace corvane
{
class UpdateButton final : public juce::ImageButton
{
public:
    UpdateButton() : juce::ImageButton ("new button") {}

    // Called on a menu click while the button is enabled.
    std::function<void()> onMenuClick;

    void mouseDown (const juce::MouseEvent& e) override
    {
        if (! e.mods.isPopupMenu())
            return juce::ImageButton::mouseDown (e);
        if (isEnabled() && onMenuClick)
            onMenuClick();
    }
    void mouseUp (const juce::MouseEvent& e) override
    {
        if (! e.mods.isPopupMenu())
            juce::ImageButton::mouseUp (e);
    }
    void mouseDrag (const juce::MouseEvent& e) override
    {
        if (! e.mods.isPopupMenu())
            juce::ImageButton::mouseDrag (e);
    }
};

} // namespace corvane
