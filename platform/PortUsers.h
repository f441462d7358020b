#pragma once
// Who else is on a MIDI port: the other programs connected to it, and whether one of
// them holds it for itself so that this program cannot use it. A program that sends
// clock to every output, or a monitor that holds the module's port, disturbs or
// blocks an update; the workflow asks before it erases anything.
#include <juce_core/juce_core.h>

namespace corvane
{
enum class PortDirection
{
    input, // the host receives on it
    output // the host sends on it
};

struct PortUsers
{
    juce::StringArray programs; // the other programs by their names, each once; may be empty when held
    bool held = false;          // one of them holds the port for itself: this program cannot use it

    bool any() const { return held || ! programs.isEmpty(); }
    void add (const PortUsers& more)
    {
        programs.addArray (more.programs);
        programs.removeDuplicates (false);
        held = held || more.held;
    }
};

// The ALSA sequencer's subscribers of the port that JUCE lists under `identifier`
// ("client-port"), other than this process's own clients and a sound server's bridge
// (isSoundServerBridge). On Windows nothing can be asked of a port that is open: there
// another program shows only as a port that cannot be opened (WinmmMidiPorts).
PortUsers sequencerPortUsers (const juce::String& identifier, PortDirection direction);

// A sound server's own client, which subscribes to every port to offer it to its own
// programs (PipeWire's ALSA bridge, JACK's a2j): not counted as another program, or the
// updater would refuse on every desktop that runs one.
bool isSoundServerBridge (const juce::String& clientName);

// "MIDI input" or "MIDI output".
inline const char* portKind (PortDirection direction)
{
    return direction == PortDirection::input ? "MIDI input" : "MIDI output";
}

} // namespace corvane
