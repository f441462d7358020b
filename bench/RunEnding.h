#pragma once
// How a whole update through the workflow ended, as its outcome calls said.
#include "update/UpdateOutcomes.h"

namespace corvane
{
struct RunEnding final : UpdateOutcomes
{
    void versionRead (const juce::String&) override { versionKnown = true; }
    void warning (const WarningReport&) override { warned = true; }
    void succeeded() override { success = true; }
    void stopped (const StopReport&) override { stop = true; }
    // A relaunch ends with a quit, which the caller watches.
    bool failed() const { return warned || stop; }

    bool versionKnown = false, warned = false, success = false, stop = false;
};

} // namespace corvane
