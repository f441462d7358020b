#pragma once
// Which MIDI port names lead to the module: case-sensitive parts of device names.
#include <juce_core/juce_core.h>

namespace corvane::portnames
{
constexpr const char* updaterToken = "QZTHK"; // a module running its updater
constexpr const char* km52Token = "KM52";     // a family that keeps its port name

// Regular-firmware models that take the identify query; tested in this order.
constexpr const char* listedModels[] = { "Zenit 70", "Kp600", "Zenit 90", "Kp900", "Kp700", "Kp770",
                                         "Kp800",    "Kp3400", "Kp3470", "Kp4000", "KM52" };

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

inline bool isListedModel (const juce::String& name)
{
    for (const auto* model : listedModels)
        if (name.contains (model))
            return true;
    return false;
}

} // namespace corvane::portnames
