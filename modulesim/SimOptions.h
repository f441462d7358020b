#pragma once
// The command line of corvane-module-sim: the session options of every virtual module
// (the preset under its own name, --preset) and the program's own.
#include "sim/SessionOptions.h"

namespace corvane::modulesim
{
struct SimOptions : SessionOptions
{
    SimOptions() { preset = "qzt242"; }
    double idleExitSeconds = 0.0; // --idle-exit: end after this long without a message; 0 = never
    bool help = false;
    bool version = false;         // --version: say the release and end (--help wins)
};

struct SimOptionsResult
{
    SimOptions options;
    juce::String error; // not empty: a usage error, exit status 2
};

// File arguments are taken relative to `workingFolder`.
SimOptionsResult parseSimOptions (const juce::StringArray& args, const juce::File& workingFolder);
juce::String simUsageText();

} // namespace corvane::modulesim
