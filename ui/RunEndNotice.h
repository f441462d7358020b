#pragma once
// A word for a user who has walked away from a long update: once the update has run for
// over a minute, its end is repeated in a desktop notification, in the words the window
// shows; on Windows its taskbar button shows the progress meanwhile and flashes at the
// end. Timed by the platform's clock (Platform::nowMs), which tests set.
#include "platform/Platform.h"
#include "platform/TaskbarButton.h"

#include <functional>

namespace corvane
{
class RunEndNotice
{
public:
    // Sends one notification; false, with the reason in `whyNot`, when none could be sent.
    using Sender = std::function<bool (const juce::String& summary, const juce::String& body, juce::String& whyNot)>;

    // `nativeWindow`: the window's native handle, or nullptr while it has none. Without
    // a sender, the desktop's notification service (sendDesktopNotice).
    RunEndNotice (Platform& platform, std::function<void*()> nativeWindow, Sender sender = {});

    // An update has started (UPDATE was taken).
    void started();
    void progress (int64_t done, int64_t total);
    // The run has ended: `summary` says how, `body` repeats what the window shows. Said
    // when it ran longer than longRunMs(); nothing when no run was started.
    void ended (const juce::String& summary, const juce::String& body);
    bool isRunning() const { return running; }

    // A minute; the checks that drive the real window shorten it with the environment
    // variable CORVANE_TEST_LONG_RUN_MS (for tests only).
    static double longRunMs();
    static constexpr const char* appName = "Corvane Firmware Updater";

private:
    Platform& platform;
    std::function<void*()> nativeWindow;
    Sender sender;
    TaskbarButton taskbar;
    bool running = false;
    double startMs = 0.0;
};

} // namespace corvane
