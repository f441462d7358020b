#pragma once
// The warnings that event codes raise: title, exact text, and whether the program
// ends once the warning is closed. Codes 10 and 52 get a path appended to the text.
#include <juce_core/juce_core.h>
#include <vector>

namespace corvane
{
struct EventWarning
{
    int code;
    const char* title;
    const char* text;
    bool quits;
};

// nullptr for codes that raise no warning.
const EventWarning* warningForEvent (int code);

// The whole table, in order (the window checks that each text fits its dialog).
std::vector<EventWarning> eventWarnings();

} // namespace corvane
