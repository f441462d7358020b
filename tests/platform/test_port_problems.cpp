// What the Windows backend says when a port cannot be opened or stops working: held by
// another program, gone, or another error, each said once however often it is met.
#include "platform/MidiPortProblems.h"

#include <gtest/gtest.h>

namespace corvane
{
namespace
{
TEST (PortProblems, EachCauseSaysWhatToDo)
{
    struct Case
    {
        int code;
        const char* said;
    };
    const Case cases[] = {
        { winmmcode::allocated, "MIDI output \"QZTHK MIDI 1\" is in use by another program: close that program" },
        { winmmcode::badDeviceId, "MIDI output \"QZTHK MIDI 1\" is gone (unplugged?): the text (winmm error 2)" },
        { winmmcode::noDriver, "is gone (unplugged?)" },
        { winmmcode::noDevice, "is gone (unplugged?)" },
        { winmmcode::invalidHandle, "is gone (unplugged?)" },
        { 7, "MIDI output \"QZTHK MIDI 1\" cannot be used: the text (winmm error 7)" },
    };
    for (const auto& c : cases)
        EXPECT_TRUE (portProblemLine ("MIDI output", "QZTHK MIDI 1", c.code, " the text\r\n").contains (c.said))
            << c.code << ": " << portProblemLine ("MIDI output", "QZTHK MIDI 1", c.code, " the text\r\n");
    EXPECT_FALSE (isGoneCode (winmmcode::allocated)); // held is not gone: the user can free it
}

// A held port is met on every scan: one line, and a second port or cause its own.
TEST (PortProblems, ALineIsSaidOnce)
{
    ProblemLines lines;
    const auto held = portProblemLine ("MIDI input", "A", winmmcode::allocated, {});
    EXPECT_TRUE (lines.firstTime (held));
    EXPECT_FALSE (lines.firstTime (held));
    EXPECT_TRUE (lines.firstTime (portProblemLine ("MIDI input", "B", winmmcode::allocated, {})));
    EXPECT_TRUE (lines.firstTime (portProblemLine ("MIDI input", "A", winmmcode::noDriver, {})));
}

} // namespace
} // namespace corvane
