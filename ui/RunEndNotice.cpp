#include "ui/RunEndNotice.h"
#include "platform/DesktopNotice.h"

#include <cstdio>

namespace corvane
{
RunEndNotice::RunEndNotice (Platform& platformToUse, std::function<void*()> window, Sender send)
    : platform (platformToUse), nativeWindow (std::move (window)), sender (std::move (send))
{
    if (! sender)
        sender = [] (const juce::String& summary, const juce::String& body, juce::String& whyNot)
        { return sendDesktopNotice (appName, summary, body, whyNot); };
}

double RunEndNotice::longRunMs()
{
    const auto knob = juce::SystemStats::getEnvironmentVariable ("CORVANE_TEST_LONG_RUN_MS", {});
    return knob.containsOnly ("0123456789") && knob.isNotEmpty() ? knob.getDoubleValue() : 60000.0;
}

void RunEndNotice::started()
{
    running = true;
    startMs = platform.nowMs();
}

void RunEndNotice::progress (int64_t done, int64_t total)
{
    if (running)
        taskbar.showProgress (nativeWindow(), done, total);
}

void RunEndNotice::ended (const juce::String& summary, const juce::String& body)
{
    if (! running)
        return;
    running = false;
    auto* window = nativeWindow();
    taskbar.clearProgress (window);
    if (platform.nowMs() - startMs <= longRunMs())
        return; // the user has hardly had time to look away
    taskbar.flash (window);
    juce::String whyNot;
    if (! sender (summary, body, whyNot))
        std::fprintf (stderr, "corvane-updater: no desktop notification of the update's end: %s\n", whyNot.toRawUTF8());
}

} // namespace corvane
