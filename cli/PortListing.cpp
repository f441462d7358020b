/*
 * Builds the port lists as text, inputs before outputs, with one helper that is given the marking
 * test as a function pointer.
 */
#include "cli/PortListing.h"
#include "link/PortNames.h"

namespace corvane::cli
{
namespace
{
bool triedInput (const juce::String& name) { return portnames::isUpdaterInput (name); }

bool triedOutput (const juce::String& name)
{
    return portnames::isUpdaterOutput (name) || portnames::isListedModel (name);
}

void listInto (juce::String& out, const char* heading, const juce::StringArray& names, bool (*tried) (const juce::String&))
{
    out << heading << " (" << names.size() << "):\n";
    // A marked port 0 gives "  * 0: name" and an unmarked one "    0: name", so the numbers line
    // up; an empty list leaves only its heading.
    for (int i = 0; i < names.size(); ++i)
        out << "  " << (tried (names[i]) ? "* " : "  ") << i << ": " << names[i] << "\n";
}
} // namespace

juce::String describePorts (MidiPortSystem& ports)
{
    juce::String out;
    listInto (out, "MIDI inputs", ports.getInputNames(), triedInput);
    listInto (out, "MIDI outputs", ports.getOutputNames(), triedOutput);
    return out;
}

} // namespace corvane::cli
