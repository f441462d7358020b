#include "app/WindowPlatform.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace corvane
{
WindowPlatform::WindowPlatform (std::function<void()> restart, std::function<void()> close)
    : restartInProcess (std::move (restart)), closeForSuccessor (std::move (close))
{
}

void WindowPlatform::relaunch()
{
    if (! restartInProcess)
    {
        if (handOverPending)
            return;
        handOverPending = true;
        // Not from inside the link's callback: the main screen that holds the link goes
        // first, so that the new process finds the ports and the work folder's lock free.
        juce::MessageManager::callAsync ([this] { handOver(); });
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
    SystemPlatform::setScreenSaverEnabled (enabled);
    juce::Desktop::setScreenSaverEnabled (enabled);
    // JUCE's switch reaches the X screen saver only; a desktop (and every Wayland one)
    // blanks by its own service.
    if (enabled)
        blankHold.release();
    else if (const auto result = blankHold.take ("Updating the drum module's firmware"); ! result.held)
        std::fprintf (stderr, "corvane-updater: the screen may blank during the update: %s\n", result.whyNot.toRawUTF8());
}

void WindowPlatform::holdSleep (const juce::String& why)
{
    if (sleepAsked)
        return;
    sleepAsked = true;
    if (const auto result = sleepHold.take (why); ! result.held)
        std::fprintf (stderr, "corvane-updater: sleep could not be held off during the update: %s\n", result.whyNot.toRawUTF8());
}

void WindowPlatform::releaseSleep()
{
    sleepAsked = false;
    sleepHold.release();
}

void WindowPlatform::handOver()
{
    if (closeForSuccessor)
        closeForSuccessor();
    SystemPlatform::relaunch();
    SystemPlatform::stopMessageLoop();
}

void WindowPlatform::stopMessageLoop()
{
    // During a hand-over the loop ends once the new process is started (handOver): a
    // loop stopped now would drop the hand-over's message.
    if (! restartInProcess && ! handOverPending)
        SystemPlatform::stopMessageLoop();
}

bool WindowPlatform::hasMidiSystem (juce::String& advice)
{
    return restartInProcess ? Platform::hasMidiSystem (advice) : SystemPlatform::hasMidiSystem (advice);
}

} // namespace corvane
