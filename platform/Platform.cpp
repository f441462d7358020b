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

} // namespace corvane
