// Covers: platform/MidiPortProblems.cpp, platform/PortUsers.cpp
// What the Windows backend says when a port cannot be opened or stops working: held by
// another program (also as Wine refuses it), gone, or another error, each said once
// however often it is met; which ports it remembers as held; which sequencer clients are no other program.
#include "platform/MidiPortProblems.h"
#include "platform/PortUsers.h"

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

// Wine's ALSA driver refuses an input held for itself by another program with
// MMSYSERR_NOTENABLED at the first open: held too, there only, and for an input only.
TEST (PortProblems, WinesRefusalOfAHeldInputIsHeld)
{
    const struct
    {
        bool input;
        int code;
        bool wine;
        int meaning;
    } cases[] = {
        { true, winmmcode::notEnabled, true, winmmcode::allocated },
        { true, winmmcode::allocated, true, winmmcode::allocated },
        { true, winmmcode::notEnabled, false, winmmcode::notEnabled },
        { false, winmmcode::notEnabled, true, winmmcode::notEnabled },
        { true, winmmcode::noDevice, true, winmmcode::noDevice },
        { true, 0, true, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (openRefusal (c.input, c.code, c.wine), c.meaning) << c.input << " " << c.code << " " << c.wine;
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

// A port is held from an open that another program refused it until one succeeds, in
// its own direction only; other failures do not make it held.
TEST (PortProblems, APortIsHeldFromARefusedOpenUntilOneSucceeds)
{
    HeldPorts held;
    const struct
    {
        bool input;
        int code;
        bool inputHeld, outputHeld;
    } steps[] = {
        { false, winmmcode::allocated, false, true },
        { true, winmmcode::noDevice, false, true },
        { true, winmmcode::allocated, true, true },
        { false, winmmcode::badDeviceId, true, false },
        { true, 0, false, false },
    };
    for (const auto& step : steps)
    {
        held.noteOpen (step.input, "QZTHK MIDI 1", step.code);
        EXPECT_EQ (held.isHeld (true, "QZTHK MIDI 1"), step.inputHeld) << step.code;
        EXPECT_EQ (held.isHeld (false, "QZTHK MIDI 1"), step.outputHeld) << step.code;
        EXPECT_FALSE (held.isHeld (false, "QZTHK MIDI 2"));
    }
}

TEST (PortUsers, ASoundServersBridgeIsNoOtherProgram)
{
    for (const auto* bridge : { "PipeWire-System", "PipeWire-RT-Event", "a2j" })
        EXPECT_TRUE (isSoundServerBridge (bridge)) << bridge;
    for (const auto* program : { "aseqdump", "Midi Through", "PipeWire", "a2jmidid", "qsynth" })
        EXPECT_FALSE (isSoundServerBridge (program)) << program;
}

} // namespace
} // namespace corvane
