// Windows: MIDI ports come from the system's multimedia library (winmm), which every
// Windows has; a machine without MIDI devices lists no ports, which discovery reports
// as a missing module.
#include "platform/MidiSystem.h"

namespace corvane
{
bool checkMidiSystem (juce::String& advice)
{
    advice.clear();
    return true;
}

} // namespace corvane
