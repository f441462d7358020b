// Other programs on the module's ports: who is connected to the linked pair, and a
// module's port that another program holds, which ends the search at once (the
// module cannot answer through it, however long the search went on).
#include "link/CommunicationImpl.h"
#include "link/PortNames.h"

namespace corvane
{
namespace
{
// The ports a search would use to reach the module, by their names.
bool isModulePort (PortDirection direction, const juce::String& name)
{
    const bool updater = direction == PortDirection::input ? portnames::isUpdaterInput (name) : portnames::isUpdaterOutput (name);
    return updater || portnames::isListedModel (name);
}
} // namespace

juce::String heldPortText (PortDirection direction, const juce::String& name, const PortUsers& holders)
{
    const auto who = holders.programs.isEmpty() ? juce::String ("another program")
                                                : "another program (" + holders.programs.joinIntoString (", ") + ")";
    return juce::String (portKind (direction)) + " \"" + name + "\" is held by " + who
         + ", so the module cannot answer through it: close that program (or its MIDI connection) and start again";
}

bool communication::Impl::endSearchOnHeldPort()
{
    heldPort.clear();
    for (const auto direction : { PortDirection::input, PortDirection::output })
    {
        const auto& names = direction == PortDirection::input ? inputNames : outputNames;
        for (int i = 0; i < names.size() && heldPort.isEmpty(); ++i)
            if (isModulePort (direction, names[i]))
                if (const auto holders = ports.portHolders (direction, i); holders.held)
                    heldPort = heldPortText (direction, names[i], holders);
    }
    if (heldPort.isEmpty())
        return false;
    stopTimer();
    closeScanPorts();
    search.giveUp();
    post (event::searchGivenUp);
    return true;
}

PortUsers communication::otherProgramsOnLink() const
{
    PortUsers users;
    if (impl->linkedInput != nullptr)
        users.add (impl->linkedInput->otherUsers());
    if (impl->linkedOutput != nullptr)
        users.add (impl->linkedOutput->otherUsers());
    return users;
}

juce::String communication::heldPortLine() const { return impl->heldPort; }

} // namespace corvane
