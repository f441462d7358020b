#pragma once
// Which MIDI port names lead to the module: case-sensitive parts of device names.
#include "link/ModelTable.h"

#include <juce_core/juce_core.h>

namespace corvane::portnames
{
constexpr const char* updaterToken = "QZTHK"; // a module running its updater
constexpr const char* km52Token = "KM52";     // a family that keeps its port name

// The names a module gives its ports (its input and output alike): in its updater,
// in the KM52 family's updater, and in regular firmware under its model's name.
constexpr const char* updaterPortName = "QZTHK MIDI 1";
constexpr const char* km52UpdaterPortName = "KM52 MIDI 1";
inline juce::String regularPortName (const juce::String& model) { return model + " MIDI"; }

inline bool isUpdaterInput (const juce::String& name)
{
    return name.contains (updaterToken) || name.contains (km52Token);
}

inline bool isUpdaterOutput (const juce::String& name) { return name.contains (updaterToken); }

// A regular firmware that takes the identify query: a model the table lists, or the
// KM52 family.
inline bool isListedModel (const juce::String& name) { return isListedModelPort (name) || name.contains (km52Token); }

} // namespace corvane::portnames
