#pragma once
// A platform that records what it is asked instead of doing it: no real sleeping,
// relaunching or screen-saver switching, and the test runner's message loop keeps
// running when the code under test asks it to end. It has a MIDI system unless a test
// says otherwise.
#include "platform/Platform.h"

#include <functional>
#include <numeric>
#include <vector>

namespace corvane::test
{
struct RecordingPlatform : Platform
{
    void relaunch() override { ++relaunches; }
    void sleepMs (int milliseconds) override { sleeps.push_back (milliseconds); }
    void setScreenSaverEnabled (bool enabled) override { screenSaverEnabled = enabled; }
    void stopMessageLoop() override { ++loopStops; }
    // The clock a test sets (the time an update has left); the real one when none.
    double nowMs() override { return clock ? clock() : Platform::nowMs(); }
    bool hasMidiSystem (juce::String& advice) override
    {
        advice = missingMidiSystem;
        return missingMidiSystem.isEmpty();
    }
    void holdSleep (const juce::String& why) override
    {
        sleepHeld = true;
        sleepReason = why;
    }
    void releaseSleep() override
    {
        if (sleepHeld)
            ++sleepReleases;
        sleepHeld = false;
    }

    int relaunches = 0;
    int loopStops = 0;
    std::vector<int> sleeps;
    std::function<double()> clock;
    bool screenSaverEnabled = true;
    bool sleepHeld = false;
    int sleepReleases = 0; // holds dropped
    juce::String sleepReason;
    // Set: the computer has no MIDI system, and this says what to do about it.
    juce::String missingMidiSystem;
};

} // namespace corvane::test
