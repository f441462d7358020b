#pragma once
#include "link/ModulePorts.h"

namespace corvane::cli
{
// Lists the input and output ports, marking with "*" those the updater would try:
// inputs named for the module's updater ("QZTHK", "KM52"), outputs named for its
// updater or for a listed model. Every output also receives the ping search.
// Then the modules (listModules), each with the index --port takes, its mode and its identity.
juce::String describePorts (MidiPortSystem& ports);
void describeModules (juce::String& out, const std::vector<PortModule>& modules);

} // namespace corvane::cli
