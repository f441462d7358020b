#include "app/WindowPlatform.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace corvane
{
WindowPlatform::WindowPlatform (std::function<void()> restart) : restartInProcess (std::move (restart)) {}

void WindowPlatform::relaunch()
{
    if (! restartInProcess)
    {
        SystemPlatform::relaunch();
        return;
    }
    if (restartPending)
        return;
    restartPending = true;
    // Not from inside the link's own callback: the main screen that holds it is replaced.
    juce::MessageManager::callAsync (restartInProcess);
}

void WindowPlatform::sleepMs (int milliseconds)
{
    // The wait for a real module's ports to settle; the virtual module needs none.
    if (! restartInProcess)
        SystemPlatform::sleepMs (milliseconds);
}

void WindowPlatform::setScreenSaverEnabled (bool enabled)
{
    SystemPlatform::setScreenSaverEnabled (enabled); // the system's own hold, where it has one
    juce::Desktop::setScreenSaverEnabled (enabled);
}

void WindowPlatform::stopMessageLoop()
{
    if (! restartInProcess)
        SystemPlatform::stopMessageLoop();
}

bool WindowPlatform::hasMidiSystem (juce::String& advice)
{
    return restartInProcess ? Platform::hasMidiSystem (advice) : SystemPlatform::hasMidiSystem (advice);
}

} // namespace corvane
