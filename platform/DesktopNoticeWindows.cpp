// Windows: a desktop program without a registered application identity cannot raise a
// toast; the window's taskbar button flashes at the end instead (TaskbarButtonWindows.cpp).
#include "platform/DesktopNotice.h"

namespace corvane
{
bool sendDesktopNotice (const juce::String&, const juce::String&, const juce::String&, juce::String& whyNot)
{
    whyNot = "Windows: the taskbar button flashes instead";
    return false;
}

} // namespace corvane
