#pragma once
// The command line of corvane-module-sim.
#include <juce_core/juce_core.h>

namespace corvane::modulesim
{
struct SimOptions
{
    juce::String preset { "qzt242" }; // --preset
    juce::StringArray faults;         // --fault, repeatable
    juce::File trace;                 // --trace
    juce::File flashIn;               // --flash-in: the flash it starts with
    juce::File flashOut;              // --flash-out: written when the program ends
    double idleExitSeconds = 0.0;     // --idle-exit: end after this long without a message; 0 = never
    bool help = false;
    bool version = false;      // --version: say the release and end (--help wins)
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
