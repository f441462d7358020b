#include "platform/PortUsers.h"

namespace corvane
{
bool isSoundServerBridge (const juce::String& clientName)
{
    // PipeWire's ALSA sequencer bridge ("PipeWire-System", "PipeWire-RT-Event") and
    // a2jmidid's client ("a2j"), as those servers name them.
    return clientName.startsWith ("PipeWire-") || clientName == "a2j";
}

} // namespace corvane
