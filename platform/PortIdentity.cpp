/*
 * Turns device paths and port keys into text that can be compared, looked up and put in file
 * names. The functions share no state and open nothing, so they can be called in any order; an
 * empty string or -1 means no match.
 */
#include "platform/PortIdentity.h"

namespace corvane
{
juce::String usbPortPathOf (const juce::String& sysfsDevicePath)
{
    // An interface is named "<port path>:<configuration>.<interface>", and its parent
    // folder is the device at that port path.
    juce::StringArray parts;
    parts.addTokens (sysfsDevicePath, "/", {});
    parts.removeEmptyStrings();
    // Deepest part first, down to index 1 because a match needs a parent at i - 1: in
    // .../1-2/1-2.4/1-2.4:1.0/sound/card1 the answer is 1-2.4, not the hub's 1-2.
    for (int i = parts.size(); --i >= 1;)
    {
        const auto& part = parts[i];
        const auto path = part.upToFirstOccurrenceOf (":", false, false);
        const auto interfaceName = part.fromFirstOccurrenceOf (":", false, false);
        const auto bus = path.upToFirstOccurrenceOf ("-", false, false);
        const auto ports = path.fromFirstOccurrenceOf ("-", false, false);
        // A PCI address such as 0000:00:14.0 has a colon too, but no '-' before it, so its ports
        // are empty and it is passed over.
        if (part.containsChar (':') && parts[i - 1] == path && bus.isNotEmpty() && bus.containsOnly ("0123456789")
            && ports.isNotEmpty() && ports.containsOnly ("0123456789.") && ! ports.startsWithChar ('.')
            && ! ports.endsWithChar ('.') && ! ports.contains ("..") && interfaceName.containsOnly ("0123456789.")
            && interfaceName.containsChar ('.'))
            return path;
    }
    return {};
}

int findIdentity (const juce::Array<PortIdentity>& candidates, const juce::String& text)
{
    // The exact pass covers the whole list first, so an earlier key differing only in case cannot
    // win over an exact one.
    for (int i = 0; i < candidates.size(); ++i)
        if (candidates[i].known() && candidates[i].key == text)
            return i;
    for (int i = 0; i < candidates.size(); ++i)
        if (candidates[i].known() && candidates[i].key.equalsIgnoreCase (text))
            return i;
    return -1;
}

juce::String fileNamePartOf (const juce::String& key)
{
    juce::String safe;
    for (auto c : key)
        safe += juce::CharacterFunctions::isLetterOrDigit (c) && c < 128 ? juce::String::charToString (c)
              : c == '-' || c == '.'                                    ? juce::String::charToString (c)
                                                                         : juce::String ("_");
    // FNV-1a over the key's UTF-8: keys that differ only where '_' replaced something.
    uint32_t hash = 2166136261u;
    for (auto* p = key.toRawUTF8(); *p != 0; ++p)
        hash = (hash ^ (uint8_t) *p) * 16777619u;
    // "usb:1-2" becomes "usb_1-2-" and eight hex digits. The cut bounds the name at 89 characters,
    // while the hash still covers what was cut off.
    return safe.substring (0, 80) + "-" + juce::String::toHexString ((int) hash).paddedLeft ('0', 8);
}

} // namespace corvane
