#include "update/FirmwareChecks.h"

#include <limits>

namespace corvane
{
namespace
{
// name[from .. from + text.length() - 1] equals text; positions past the end never match.
bool matchesAt (const juce::String& name, int from, const juce::String& text)
{
    if (name.length() < from + text.length())
        return false;
    for (int i = 0; i < text.length(); ++i)
        if (name[from + i] != text[i])
            return false;
    return true;
}

bool hasKpPrefix (const juce::String& name)
{
    if (name.length() < 2)
        return false;
    return (name[0] == 'K' || name[0] == 'k') && (name[1] == 'P' || name[1] == 'p');
}

// The name's characters 2..2+count-1 equal the same characters of the model name.
bool matchesModelDigits (const juce::String& name, const juce::String& model, int count)
{
    if (model.length() < 2 + count)
        return false;
    return hasKpPrefix (name) && matchesAt (name, 2, model.substring (2, 2 + count));
}

bool inFamily (const juce::String& name, const char* spaced, const char* joined, const char* kpDigits)
{
    return matchesAt (name, 1, spaced) || matchesAt (name, 1, joined)
           || (hasKpPrefix (name) && matchesAt (name, 2, kpDigits));
}

NameCheck accept (int rule, int32_t size, int32_t threshold, const char* atOrAbove)
{
    NameCheck check;
    check.verdict = NameVerdict::accepted;
    check.rule = rule;
    if (size >= threshold)
        check.notice = atOrAbove;
    return check;
}

NameCheck reject (int rule, bool showName)
{
    NameCheck check;
    check.verdict = showName ? NameVerdict::rejectedShowingName : NameVerdict::rejected;
    check.rule = rule;
    return check;
}

const char* const fiveMinutes = "Warning:Update time may be over 5 minutes!";
const char* const thirtyMinutes = "Warning:Update time may be over 30 minutes.";
const char* const twentyMinutes = "Warning:Update time may be over 20 minutes!";
const char* const twoHours = "Warning:Update time may be over 2 hours!";
const char* const romError = "Warning:Update rom is err.";

// Rule 3's notice depends on the selected model.
NameCheck acceptByModel (const juce::String& model, int32_t size)
{
    if (model == "Kp700" || model == "Kp770")
    {
        if (size >= 0x4000000)
            return accept (3, size, 0x4000000, twoHours);
        NameCheck check; // below the size of such an image: accepted, but not to be updated
        check.verdict = NameVerdict::accepted;
        check.rule = 3;
        check.notice = romError;
        check.updateAllowed = false;
        return check;
    }
    if (model == "Kp800")
        return accept (3, size, 0x800000, twentyMinutes);
    if (model == "Kp3400" || model == "Kp3470")
        return accept (3, size, 0x800000, thirtyMinutes);
    return accept (3, size, 0x800000, fiveMinutes);
}

bool readTwoBytes (juce::FileInputStream* in, int64_t offset, uint8_t out[2])
{
    if (in == nullptr || ! in->openedOk() || in->getTotalLength() < offset + 2)
        return false;
    return in->setPosition (offset) && in->read (out, 2) == 2;
}

std::optional<juce::String> readVersionFrom (juce::FileInputStream* in, int64_t textOffset)
{
    uint8_t signature[2] {};
    if (! readTwoBytes (in, textOffset + versionSignatureDistance, signature)
        || signature[0] != 0xAA || signature[1] != 0x55)
        return std::nullopt;

    uint8_t text[8] {};
    if (! in->setPosition (textOffset) || in->read (text, 8) != 8)
        return std::nullopt;

    juce::String version;
    for (auto byte : text)
    {
        if (byte == 0)
            break;
        version += juce::String::charToString ((juce::juce_wchar) byte); // one character per byte, 0x00..0xFF
    }
    return version;
}
} // namespace

const juce::StringArray& firmwareNotices()
{
    static const juce::StringArray notices { fiveMinutes, twentyMinutes, thirtyMinutes, twoHours, romError };
    return notices;
}

const juce::StringArray& modelNames()
{
    static const juce::StringArray names { "Kp300", "Kp400", "Kp500", "Kp570", "Zenit 70", "Kp700",
                                           "Kp770", "Kp800", "Kp3400", "Kp3470", "Kp4000" };
    return names;
}

NameCheck checkFirmwareName (const juce::String& name, int modelIndex, int32_t size)
{
    // The rules name the models they treat apart, so that they hold whatever the list's order.
    const auto model = modelNames()[modelIndex]; // empty when nothing fitting is selected

    // Rule 1: "Kp4000" compares four digits.
    if (model == "Kp4000")
        return matchesModelDigits (name, model, 4) ? accept (1, size, 0x800000, thirtyMinutes) : reject (1, true);

    // Rule 2: a "Kp4000" file must not pass as a "Kp400" one.
    if (model == "Kp400" && name.length() > 5 && name[5] == '0')
        return reject (2, true);

    // Rule 3: the model's three digits.
    if (matchesModelDigits (name, model, 3))
        return acceptByModel (model, size);

    // Rules 4 to 6: the Zenit families; only "Zenit 70" has an item of its own.
    if (inFamily (name, "enit 7", "enit70", "600"))
        return model == "Zenit 70" ? accept (4, size, 0x400000, fiveMinutes) : reject (4, false);
    if (inFamily (name, "enit 4", "enit40", "470"))
        return reject (5, false);
    if (inFamily (name, "enit 9", "enit90", "900"))
        return reject (6, false);

    return reject (7, true);
}

std::optional<juce::String> readVersionText (const juce::File& file, int64_t textOffset)
{
    juce::FileInputStream in (file);
    return readVersionFrom (&in, textOffset);
}

ImageCheck checkFirmwareImage (const juce::File& image)
{
    ImageCheck check;
    const auto size = image.getSize();
    check.length = (int32_t) (uint32_t) size; // the low 32 bits, as the later steps count
    check.fullSize = check.length == fullSizeImageLength;

    juce::FileInputStream in (image);
    auto hasMarker = [&in] (int64_t offset)
    {
        uint8_t bytes[2] {};
        return readTwoBytes (&in, offset, bytes) && bytes[0] == 0x42 && bytes[1] == 0x44;
    };

    // An image of 2 GiB or more would be counted with a wrong length by every later
    // step (and could take the small-image route), so it is never usable.
    const bool lengthFits = size <= std::numeric_limits<int32_t>::max();
    check.usable = lengthFits && (hasMarker (firmwareMarkerLowOffset) || hasMarker (firmwareMarkerHighOffset));
    if (check.usable)
        check.version = readVersionFrom (&in, firmwareVersionOffset);
    return check;
}

} // namespace corvane
