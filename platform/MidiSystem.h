#pragma once
// Whether the operating system can give the updater MIDI ports at all. Without
// its MIDI system every scan finds no port and the system's own library may print
// a line of complaint on each attempt; the updater says once what is wrong instead.
#include <juce_core/juce_core.h>

namespace corvane
{
// True when MIDI ports can be listed and opened. Otherwise `advice` says, in one
// line, what is missing and what to do, and the MIDI system's own complaints are
// kept off standard error from then on.
bool checkMidiSystem (juce::String& advice);

} // namespace corvane
