#pragma once
// A platform that records what it is asked instead of doing it: no real sleeping,
// relaunching or screen-saver switching, and the test runner's message loop keeps
// running when the code under test asks it to end.
#include "platform/Platform.h"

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

    int relaunches = 0;
    int loopStops = 0;
    std::vector<int> sleeps;
    bool screenSaverEnabled = true;
};

} // namespace corvane::test
