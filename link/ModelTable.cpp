/*
 * Keeps one table of models and answers from it which items the selector shows, which row an item
 * stands for, which warnings exist and whether a port name is a listed model's. The table holds
 * items and families without an item; item indexes count the items alone, so the functions that
 * turn names, rows and indexes into each other must skip the families alike. It is built on first
 * use and stays unchanged, so pointers to its rows remain valid and a row's address identifies it.
 */
#include "link/ModelTable.h"

namespace corvane
{
namespace
{
const char* const fiveMinutesText = "Warning:Update time may be over 5 minutes!";
const char* const twentyMinutesText = "Warning:Update time may be over 20 minutes!";
const char* const thirtyMinutesText = "Warning:Update time may be over 30 minutes.";
const char* const twoHoursText = "Warning:Update time may be over 2 hours!";
const char* const romErrorText = "Warning:Update rom is err.";

// The three share a threshold of 8 MiB (0x800000 bytes) and differ in their text alone.
const SizeNotice fiveMinutes { 0x800000, fiveMinutesText };
const SizeNotice twentyMinutes { 0x800000, twentyMinutesText };
const SizeNotice thirtyMinutes { 0x800000, thirtyMinutesText };
// An image of these models under 64 MiB is not theirs to be updated with.
const SizeNotice twoHoursOrRomError { 0x4000000, twoHoursText, romErrorText, false };

constexpr bool listed = true;   // its regular firmware's port name takes the identify query
constexpr bool unlisted = false; // only the ping search finds it

ModelRow item (const char* name, SizeNotice notice, bool portListed, int digits = 3)
{
    ModelRow row;
    row.name = name;
    row.digits = digits;
    row.byDigits = notice;
    row.portListed = portListed;
    return row;
}

ModelRow withFamily (ModelRow row, FamilyNames names)
{
    row.family = names;
    return row;
}

// A family that no item of the selector takes: its names are told apart to be refused.
ModelRow familyOnly (FamilyNames names, bool portListed)
{
    // The spaced name also serves as the row's name, so isListedModelPort can match it like an
    // item's. hasItem = false keeps the row out of the item count.
    ModelRow row;
    row.name = names.spaced;
    row.hasItem = false;
    row.family = names;
    row.portListed = portListed;
    return row;
}
} // namespace

const std::vector<ModelRow>& modelTable()
{
    // Row order sets the item indexes: Kp300 is 0, Zenit 70 is 4, Kp4000 is 10. A row with an item
    // put in between shifts the indexes after it.
    static const std::vector<ModelRow> rows {
        item ("Kp300", fiveMinutes, unlisted),
        item ("Kp400", fiveMinutes, unlisted),
        item ("Kp500", fiveMinutes, unlisted),
        item ("Kp570", fiveMinutes, unlisted),
        // Also by its item's text from the third character ("KPnit"), as every item is.
        withFamily (item ("Zenit 70", fiveMinutes, listed), { "Zenit 70", "Zenit70", "Kp600", { 0x400000, fiveMinutesText } }),
        item ("Kp700", twoHoursOrRomError, listed),
        item ("Kp770", twoHoursOrRomError, listed),
        item ("Kp800", twentyMinutes, listed),
        item ("Kp3400", thirtyMinutes, listed),
        item ("Kp3470", thirtyMinutes, listed),
        item ("Kp4000", thirtyMinutes, listed, 4),
        familyOnly ({ "Zenit 40", "Zenit40", "Kp470", {} }, unlisted),
        familyOnly ({ "Zenit 90", "Zenit90", "Kp900", {} }, listed),
    };
    return rows;
}

// Takes `digits` characters from the third on: Kp3470 with 3 gives "Kp347", Kp4000 with 4 stays
// whole, and Zenit 70 gives "Kpnit".
juce::String ModelRow::nameStart() const { return "Kp" + juce::String (name).substring (2, 2 + digits); }

const juce::StringArray& modelNames()
{
    static const juce::StringArray names = []
    {
        juce::StringArray items;
        for (const auto& row : modelTable())
            if (row.hasItem)
                items.add (row.name);
        return items;
    }();
    return names;
}

const ModelRow* modelAt (int index)
{
    int items = 0;
    // The && order matters: items goes up for rows with an item alone. Index 5 thus finds Kp700; a
    // negative index or 11 runs through to null.
    for (const auto& row : modelTable())
        if (row.hasItem && items++ == index)
            return &row;
    return nullptr;
}

int indexOfModel (const ModelRow& row)
{
    int items = 0;
    for (const auto& other : modelTable())
    {
        // Compared by address, so the row must come from modelTable(); a copy of one gives -1, as
        // does a family without an item.
        if (&other == &row)
            return row.hasItem ? items : -1;
        if (other.hasItem)
            ++items;
    }
    return -1;
}

int modelIndexNamed (const juce::String& text)
{
    // As file names are matched: the first two letters in either case, the rest as written.
    auto sameFrom = [&text] (const juce::String& name, int from)
    { return text.length() == name.length() && text.substring (0, from).equalsIgnoreCase (name.substring (0, from)) && text.substring (from) == name.substring (from); };
    // "KP700" gives 5 and "zenit70" gives 4 by the family's joined name. The alias is not tried,
    // so "Kp600" gives -1, and so does "Zenit 90", which has no item.
    for (const auto& row : modelTable())
        if (row.hasItem
            && (sameFrom (row.name, 2) || (row.isFamily() && (sameFrom (row.family.spaced, 1) || sameFrom (row.family.joined, 1)))))
            return indexOfModel (row);
    return -1;
}

// Each text appears once, in the order the table first uses it, though many rows share one. An
// empty text means no notice; a null one would be dereferenced.
const juce::StringArray& modelNotices()
{
    static const juce::StringArray notices = []
    {
        juce::StringArray texts;
        for (const auto& row : modelTable())
            for (const auto& notice : { row.byDigits, row.family.notice })
                for (const char* text : { notice.atOrAbove, notice.below })
                    if (*text != 0)
                        texts.addIfNotAlreadyThere (text);
        return texts;
    }();
    return notices;
}

bool isListedModelPort (const juce::String& portName)
{
    // The name may stand anywhere in the port name, in the same case: "Kp700 MIDI 1" matches,
    // "KP700" does not. A family also matches by its alias, so a port with "Kp600" in its name
    // counts as Zenit 70.
    for (const auto& row : modelTable())
        if (row.portListed && (portName.contains (row.name) || (row.isFamily() && portName.contains (row.family.alias))))
            return true;
    return false;
}

} // namespace corvane
