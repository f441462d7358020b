// The parts of the platform interface that are the same on every system.
#include "platform/Platform.h"

#include <juce_events/juce_events.h>

namespace corvane
{
void Platform::stopMessageLoop()
{
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
        mm->stopDispatchLoop();
}

juce::File resolvedFile (const juce::File& file)
{
    // The deepest part of the path that exists is resolved; the rest is appended.
    juce::StringArray rest;
    auto existing = file;
    while (! existing.exists() && existing.getParentDirectory() != existing)
    {
        rest.insert (0, existing.getFileName());
        existing = existing.getParentDirectory();
    }
    auto resolved = finalPathOf (existing);
    for (const auto& part : rest)
        resolved = resolved.getChildFile (part);
    return resolved;
}

} // namespace corvane
