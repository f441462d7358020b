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

// "Kp" in either case, then the model's characters from the third on, as many as it compares.
bool startsAsModel (const juce::String& name, const ModelRow& model)
{
    return hasKpPrefix (name) && matchesAt (name, 2, juce::String (model.name).substring (2, 2 + model.digits));
}

// Characters 1 to 6 of a family's spelling (its first character is not compared), or
// its alias's digits after a "Kp".
bool spelledAsFamily (const juce::String& name, const ModelRow& row)
{
    const auto& f = row.family;
    return matchesAt (name, 1, juce::String (f.spaced).substring (1, 7)) || matchesAt (name, 1, juce::String (f.joined).substring (1, 7))
           || (hasKpPrefix (name) && matchesAt (name, 2, juce::String (f.alias).substring (2)));
}

// A model whose compared characters go on where the selected model's stop ("Kp4000"
// for "Kp400"), when the name goes on as that model's does: such a file is not the
// shorter model's.
const ModelRow* longerModelNamed (const juce::String& name, const ModelRow& selected)
{
    const auto ours = juce::String (selected.name).substring (2, 2 + selected.digits);
    const int next = 2 + selected.digits;
    for (const auto& row : modelTable())
    {
        const juce::String theirs (row.name);
        if (row.hasItem && row.digits > selected.digits && theirs.substring (2, 2 + selected.digits) == ours
            && name.length() > next && name[next] == theirs[next])
            return &row;
    }
    return nullptr;
}

NameCheck accept (int rule, int32_t size, const SizeNotice& notice)
{
    NameCheck check;
    check.verdict = NameVerdict::accepted;
    check.rule = rule;
    const bool atOrAbove = size >= notice.threshold;
    check.notice = atOrAbove ? notice.atOrAbove : notice.below;
    check.updateAllowed = atOrAbove || notice.updatableBelow;
    return check;
}

NameCheck reject (int rule, bool showName, const ModelRow* namesOther = nullptr)
{
    NameCheck check;
    check.verdict = showName ? NameVerdict::rejectedShowingName : NameVerdict::rejected;
    check.rule = rule;
    check.namesOther = namesOther;
    return check;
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

const juce::StringArray& firmwareNotices() { return modelNotices(); }

NameCheck checkFirmwareName (const juce::String& name, int modelIndex, int32_t size)
{
    const auto* selected = modelAt (modelIndex); // nullptr when nothing fitting is selected
    if (selected != nullptr)
    {
        // Rule 1: a model of four compared characters is settled by them alone.
        if (selected->digits >= 4)
            return startsAsModel (name, *selected) ? accept (1, size, selected->byDigits) : reject (1, true);
        // Rule 2: a longer model's file must not pass as the shorter one's.
        if (const auto* longer = longerModelNamed (name, *selected))
            return reject (2, true, longer);
        // Rule 3: the model's compared characters.
        if (startsAsModel (name, *selected))
            return accept (3, size, selected->byDigits);
    }

    // Rules 4 on: the families in the table's order; a family with an item takes its names.
    int rule = 4;
    for (const auto& row : modelTable())
    {
        if (! row.isFamily())
            continue;
        if (spelledAsFamily (name, row))
            return &row == selected ? accept (rule, size, row.family.notice) : reject (rule, false, &row);
        ++rule;
    }
    return reject (rule, true);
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
