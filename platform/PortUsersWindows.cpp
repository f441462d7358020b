// Windows: winmm says nothing of who else uses a port. A port that another program
// holds cannot be opened at all (MMSYSERR_ALLOCATED), which WinmmMidiPorts remembers
// and answers through MidiPortSystem::portHolders; a port this program has open is
// its own.
#include "platform/PortUsers.h"

namespace corvane
{
PortUsers sequencerPortUsers (const juce::String&, PortDirection) { return {}; }

} // namespace corvane
