#include "cli/PortListing.h"

namespace corvane::cli
{
namespace
{
const char* const listedModels[] = { "Zenit 70", "Kp600", "Zenit 90", "Kp900", "Kp700", "Kp770",
                                     "Kp800", "Kp3400", "Kp3470", "Kp4000", "KM52" };

bool triedInput (const juce::String& name) { return name.contains ("QZTHK") || name.contains ("KM52"); }

bool triedOutput (const juce::String& name)
{
    if (name.contains ("QZTHK"))
        return true;
    for (auto* m : listedModels)
        if (name.contains (m))
            return true;
    return false;
}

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
    return out;
}

} // namespace corvane::cli
