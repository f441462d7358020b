#pragma once
// The window's command line. Without options it takes the operating system's MIDI
// ports; the options put a virtual module in their place, for trying without a module.
#include <juce_core/juce_core.h>

namespace corvane
{
struct WindowOptions
{
    juce::String preset;       // --virtual-module; empty: the operating system's ports
    juce::StringArray faults;  // --fault, repeatable
    juce::File trace;          // --trace
    juce::File flashOut;       // --flash-out: the module's flash, written when the program ends
    bool help = false;
    bool version = false;      // --version: say the release and end (--help wins)

    bool isVirtual() const { return preset.isNotEmpty(); }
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
