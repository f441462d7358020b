#pragma once
// What a MIDI port's failure means for the user, in one line, from winmm's error codes.
// The codes are winmm's own values (WinmmMidiPortsWindows.cpp checks them against
// <mmsystem.h>), so that the lines are tested on every system.
#include <juce_core/juce_core.h>

#include <mutex>
#include <set>

namespace corvane
{
namespace winmmcode
{
constexpr int badDeviceId = 2;   // MMSYSERR_BADDEVICEID: no such device (any more)
constexpr int notEnabled = 3;    // MMSYSERR_NOTENABLED
constexpr int allocated = 4;     // MMSYSERR_ALLOCATED: another program has it open
constexpr int invalidHandle = 5; // MMSYSERR_INVALHANDLE
constexpr int noDriver = 6;      // MMSYSERR_NODRIVER
constexpr int noDevice = 68;     // MIDIERR_NODEVICE
} // namespace winmmcode

// What a refused open means, as a code of the table above. Wine's ALSA driver refuses an
// input whose port another program holds for itself (an exclusive connection) with
// MMSYSERR_NOTENABLED, the sequencer having refused its subscription, and every later
// open of it, for the rest of the process, with MMSYSERR_ALLOCATED: both are a held port.
int openRefusal (bool input, int code, bool wineDriver);

// True for the codes that mean the device is gone (unplugged, its driver unloaded).
bool isGoneCode (int code);

// "MIDI output "NAME" is in use by another program: ...", "... is gone (unplugged?): ...",
// or "... cannot be used: ..." with the system's own text of the error.
juce::String portProblemLine (const char* kind, const juce::String& name, int code, const juce::String& systemText);

// Says each line once: a port held by another program is tried on every scan, once a
// second, and one line says it.
class ProblemLines
{
public:
    // True the first time `line` comes.
    bool firstTime (const juce::String& line);

private:
    std::mutex lock;
    std::set<juce::String> said;
};

// The ports whose last open failed because another program has them (winmmcode::allocated),
// by direction and name: a later successful open of the port forgets it.
class HeldPorts
{
public:
    void noteOpen (bool input, const juce::String& name, int code);
    bool isHeld (bool input, const juce::String& name);

private:
    std::mutex lock;
    std::set<std::pair<bool, juce::String>> held;
};

} // namespace corvane
