#pragma once
// The operating system's MIDI ports, as the programs open them: on Windows the
// project's own winmm backend (made for firmware-size SysEx), elsewhere JUCE's.
#include <juce_core/juce_core.h>

#include <cstdio>

#if JUCE_WINDOWS
 #include "platform/WinmmMidiPorts.h"
namespace corvane
{
using SystemMidiPorts = WinmmMidiPorts;

// Says on standard error, after `program`'s name, why a port could not be opened or
// stopped working (held by another program, unplugged).
inline void reportPortProblems (SystemMidiPorts& ports, const char* program)
{
    ports.setProblemReporter ([program] (const juce::String& line) { std::fprintf (stderr, "%s: %s\n", program, line.toRawUTF8()); });
}
}
#else
 #include "link/JuceMidiPorts.h"
namespace corvane
{
using SystemMidiPorts = JuceMidiPorts;

// JUCE's ports do not say why a port did not open.
inline void reportPortProblems (SystemMidiPorts&, const char*) {}
}
#endif
