#pragma once
// The platform as the command line sees it: a relaunch request ends the running
// session and the run decides how to go on; the virtual module needs no waiting.
#include "platform/Platform.h"
#include "platform/SleepHold.h"

#include <functional>

namespace corvane::cli
{
class ConsolePlatform final : public Platform
{
public:
    explicit ConsolePlatform (bool virtualModule) : isVirtual (virtualModule) {}
    void relaunch() override { relaunchAsked = true; }
    void sleepMs (int ms) override
    {
        // The wait for a real module's ports to settle; the virtual module needs none.
        if (! isVirtual)
            system.sleepMs (ms);
    }
    void setScreenSaverEnabled (bool) override {}
    // The virtual module's bus is always there; the operating system's ports need its MIDI system.
    bool hasMidiSystem (juce::String& advice) override
    {
        return isVirtual ? Platform::hasMidiSystem (advice) : system.hasMidiSystem (advice);
    }
    // The run's own loop ends the session; JUCE's loop must stay able to take messages.
    void stopMessageLoop() override {}
    // The clock of an update's time left: the system's, unless a test sets its own.
    double nowMs() override { return clock ? clock() : Platform::nowMs(); }
    // Asked once per update: a hold that was refused is not asked for again by its next pass.
    void holdSleep (const juce::String& why) override
    {
        if (sleepAsked)
            return;
        sleepAsked = true;
        const auto result = sleepHold.take (why);
        if (sleepHeld)
            sleepHeld (result);
    }
    void releaseSleep() override
    {
        sleepAsked = false;
        if (sleepHold.release() && sleepReleased)
            sleepReleased();
    }
    // --info: whether an update could hold sleep off, asked of the system and dropped at once.
    HoldResult trySleepHold()
    {
        SleepHold trial (programName);
        return trial.take ("Checking whether sleep can be held off during a firmware update");
    }

    bool relaunchAsked = false;
    std::function<double()> clock;
    // What became of the update's request to hold sleep off, and its end (the session's log).
    std::function<void (const HoldResult&)> sleepHeld;
    std::function<void()> sleepReleased;
    static constexpr const char* programName = "corvane-update";

private:
    bool isVirtual;
    SystemPlatform system;
    SleepHold sleepHold { programName };
    bool sleepAsked = false;
};

} // namespace corvane::cli
