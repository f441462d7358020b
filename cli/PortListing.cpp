/*
 * Builds the text that lists the MIDI inputs, the MIDI outputs and the modules made up of them.
 * Each part is appended to one string, so the order of the calls is the order of the text.
 * describeModules also works alone, on a list the caller already has.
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
    // Either test earns an output its star; an input has to pass the one above.
    return portnames::isUpdaterOutput (name) || portnames::isListedModel (name);
}

// The predicate decides the star; other names get two spaces, which keeps the numbers aligned.
// Numbers count from 0, and an empty list leaves just its heading with (0).
void listInto (juce::String& out, const char* heading, const juce::StringArray& names, bool (*tried) (const juce::String&))
{
    out << heading << " (" << names.size() << "):\n";
    for (int i = 0; i < names.size(); ++i)
        out << "  " << (tried (names[i]) ? "* " : "  ") << i << ": " << names[i] << "\n";
}
} // namespace

juce::String describePorts (MidiPortSystem& ports)
{
    juce::String out;
    listInto (out, "MIDI inputs", ports.getInputNames(), triedInput);
    listInto (out, "MIDI outputs", ports.getOutputNames(), triedOutput);
    describeModules (out, listModules (ports));
    return out;
}

void describeModules (juce::String& out, const std::vector<PortModule>& modules)
{
    out << "Modules (" << (int) modules.size() << "), for --port:\n";
    // Positions 0 and 2 become "0,2". An empty list would give an empty string, so the lines below
    // write "none" instead.
    auto indices = [] (const std::vector<int>& list)
    {
        juce::StringArray numbers;
        for (const int i : list)
            numbers.add (juce::String (i));
        return numbers.joinIntoString (",");
    };
    for (size_t m = 0; m < modules.size(); ++m)
    {
        // The number printed is the position in the vector and can be given to --port, so
        // reordering or filtering here would make it name another module.
        const auto& module = modules[m];
        out << "  " << (int) m << ": " << module.name << " - " << modeText (module.mode) << ", input "
            << (module.inputs.empty() ? juce::String ("none") : indices (module.inputs)) << ", output "
            << (module.outputs.empty() ? juce::String ("none") : indices (module.outputs)) << "\n";
        if (module.identity.known())
            out << "     identity " << module.identity.key << ": " << module.identity.description << "\n";
        else
            out << "     no identity: the system says nothing of these ports beyond their name"
                << (module.ambiguous() ? "; several share it, so they cannot be told apart" : "") << "\n";
    }
}

} // namespace corvane::cli
