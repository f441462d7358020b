#pragma once
#include "link/MidiPorts.h"

namespace corvane::cli
{
// Lists the input and output ports, marking with "*" those the updater would try:
// inputs named for the module's updater ("QZTHK", "KM52"), outputs named for its
// updater or for a listed model. Every output also receives the ping search.
juce::String describePorts (MidiPortSystem& ports);

} // namespace corvane::cli
