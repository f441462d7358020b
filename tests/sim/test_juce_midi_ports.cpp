// Covers: link/JuceMidiPorts.cpp
// The operating system's ports through JUCE. This machine has no MIDI devices (no
// ALSA sequencer): the port system must say so without failing.
#include "link/JuceMidiPorts.h"

#include <gtest/gtest.h>

namespace corvane
{
namespace
{
struct NoHandler : MidiInputHandler
{
    void handleIncomingSysEx (MidiInputPort*, const uint8_t*, size_t) override {}
};

TEST (JuceMidiPorts, WithoutDevicesListsNothingAndOpensNothing)
{
    JuceMidiPorts ports;
    const auto inputs = ports.getInputNames();
    const auto outputs = ports.getOutputNames();
    if (! inputs.isEmpty() || ! outputs.isEmpty())
        GTEST_SKIP() << "this machine has MIDI devices";

    NoHandler handler;
    for (int index : { -1, 0, 1, 127 })
    {
        EXPECT_EQ (ports.openInput (index, handler), nullptr);
        EXPECT_EQ (ports.openOutput (index), nullptr);
    }
}

} // namespace
} // namespace corvane
