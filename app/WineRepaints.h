#pragma once
// JUCE on Windows hands a window's changed areas to the system at each vertical blank of
// the display, which it waits for through DXGI. Wine's DXGI never reports one, so under
// Wine nothing that changes after a window was first drawn would reach the screen: there
// this timer hands the changed areas over instead, 60 times a second. Elsewhere it does
// nothing.
#include <juce_gui_basics/juce_gui_basics.h>

namespace corvane
{
class WineRepaints final : private juce::Timer
{
public:
    WineRepaints();
    ~WineRepaints() override;

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WineRepaints)
};

} // namespace corvane
