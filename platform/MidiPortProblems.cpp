/*
 * Turns winmm error codes into one line for the user, and remembers under a lock which lines were
 * said and which ports are held.
 */
#include "platform/MidiPortProblems.h"

namespace corvane
{
int openRefusal (bool input, int code, bool wineDriver)
{
    // Only an input under Wine has its 3 turned into 4; an output's 3 stays 3.
    return input && wineDriver && code == winmmcode::notEnabled ? winmmcode::allocated : code;
}

bool isGoneCode (int code)
{
    return code == winmmcode::badDeviceId || code == winmmcode::noDriver || code == winmmcode::noDevice
           || code == winmmcode::invalidHandle;
}

juce::String portProblemLine (const char* kind, const juce::String& name, int code, const juce::String& systemText)
{
    const auto port = juce::String (kind) + " \"" + name + "\"";
    const auto why = systemText.trim() + " (winmm error " + juce::String (code) + ")";
    if (code == winmmcode::allocated)
        return port + " is in use by another program: close that program (or its MIDI connection) and start again";
    if (isGoneCode (code))
        return port + " is gone (unplugged?): " + why;
    return port + " cannot be used: " + why;
}

bool ProblemLines::firstTime (const juce::String& line)
{
    const std::lock_guard<std::mutex> hold (lock);
    // `second` is false for a line already in the set, so test and insertion are one step.
    return said.insert (line).second;
}

void HeldPorts::noteOpen (bool input, const juce::String& name, int code)
{
    const std::lock_guard<std::mutex> hold (lock);
    // Any other code, even another failure, forgets the port: after 4 and then 2 it no longer
    // counts as held.
    if (code == winmmcode::allocated)
        held.insert ({ input, name });
    else
        held.erase ({ input, name });
}

bool HeldPorts::isHeld (bool input, const juce::String& name)
{
    const std::lock_guard<std::mutex> hold (lock);
    return held.count ({ input, name }) != 0;
}

} // namespace corvane
