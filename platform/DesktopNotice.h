#pragma once
// A desktop notification: a few words that reach a user who is not looking at the
// window. On Linux the desktop's notification service (org.freedesktop.Notifications on
// the session bus); Windows has no such service for a plain desktop program, whose
// taskbar button flashes instead (TaskbarButton.h).
#include <juce_core/juce_core.h>

namespace corvane
{
// Sends `summary` and `body` as `appName`'s notification. False, with what the system
// said in `whyNot`, when no notification could be sent.
bool sendDesktopNotice (const juce::String& appName, const juce::String& summary, const juce::String& body,
                        juce::String& whyNot);

} // namespace corvane
