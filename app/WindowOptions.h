#pragma once
// The window's command line. Without options it takes the operating system's MIDI
// ports; the options put a virtual module in their place, for trying without a module.
#include "sim/SessionOptions.h"

namespace corvane
{
// The virtual module's session options, as for corvane-update, and the window's own.
struct WindowOptions : SessionOptions
{
    bool help = false;
    bool version = false;      // --version: say the release and end (--help wins)
};

struct WindowOptionsResult
{
    WindowOptions options;
    // What the window does not take, word for word (a file dropped on the program, a
    // mistyped option): ignored, and said in a warning once the window is open.
    juce::StringArray ignored;
};

// The warning's text for what was ignored.
juce::String ignoredArgumentsText (const juce::StringArray& ignored);

WindowOptionsResult parseWindowOptions (const juce::StringArray& args, const juce::File& workingFolder);
juce::String windowUsageText();

} // namespace corvane
