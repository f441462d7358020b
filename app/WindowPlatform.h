#pragma once
// What the window asks of the operating system. With a virtual module the restart
// stays in the process: the window builds a fresh main screen on the same bus.
#include "platform/Platform.h"
#include "platform/SleepHold.h"

#include <functional>

namespace corvane
{
class WindowPlatform final : public SystemPlatform
{
public:
    // `restartInProcess` set: the virtual module's restart; unset: a real new process,
    // started once `closeForSuccessor` has closed what the new process opens again (the
    // main screen, with the link's ports and the work folder's lock).
    explicit WindowPlatform (std::function<void()> restartInProcess, std::function<void()> closeForSuccessor = {});

    void relaunch() override;
    void sleepMs (int milliseconds) override;
    // Off: JUCE's switch (the X screen saver) and the desktop's own screen saver service.
    void setScreenSaverEnabled (bool enabled) override;
    void holdSleep (const juce::String& why) override;
    void releaseSleep() override;
    void stopMessageLoop() override;
    // The virtual module's bus is always there; the operating system's ports need its MIDI system.
    bool hasMidiSystem (juce::String& advice) override;

    bool isRestartPending() const { return restartPending; }
    void restartDone() { restartPending = false; }

private:
    void handOver();

    std::function<void()> restartInProcess, closeForSuccessor;
    SleepHold sleepHold { "corvane-updater" };
    BlankHold blankHold { "corvane-updater" };
    bool sleepAsked = false; // once per update: a refused hold is not asked for again by its next pass
    bool restartPending = false;
    bool handOverPending = false;
};

} // namespace corvane
