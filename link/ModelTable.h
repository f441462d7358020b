#pragma once
// The module models as one table: each row holds everything a model's rules need (its
// item in the model selector, how its image files are named, the update-time notice by
// image size, whether its regular firmware's port name is searched for). The name
// checks, their messages, the selector, --model and the port search all read it; a
// model is one row. It lives in link/ because the port search is the lowest reader.
#include <juce_core/juce_core.h>
#include <cstdint>
#include <vector>

namespace corvane
{
// The notice label's text once an image's name is accepted, by the image's size.
struct SizeNotice
{
    int32_t threshold = 0;       // sizes compared as signed 32-bit numbers
    const char* atOrAbove = "";  // from the threshold on
    const char* below = "";      // under it ("" clears the label)
    bool updatableBelow = true;  // false: an image under the threshold is accepted, but UPDATE stays off
};

// A family's image names besides "Kp" and digits: the first character is not compared,
// so "Zenit 70" stands for any name whose characters 1 to 6 are "enit 7".
struct FamilyNames
{
    const char* spaced = nullptr; // "Zenit 70"
    const char* joined = nullptr; // "Zenit70"
    const char* alias = nullptr;  // "Kp600": a "Kp" name (either case) of these digits, the port name too
    SizeNotice notice;            // for the family's own item, when it has one
};

struct ModelRow
{
    // The selector's item and --model's value; the port name of its regular firmware.
    const char* name = "";
    // An item of the selector. A family without one is only told apart to be refused.
    bool hasItem = true;
    // How many characters after a "Kp" (either case) a file name repeats from the
    // model's name from its third character on: 3 for "Kp3400" (the file starts with
    // Kp340). A model of 4 is settled by them alone: no family spelling is looked at.
    int digits = 3;
    SizeNotice byDigits;
    // A family of names (rules of their own, after the digits): set when `family.spaced` is.
    FamilyNames family;
    // Its regular firmware (under its name, or its family's alias) takes the identify query.
    bool portListed = false;

    bool isFamily() const { return family.spaced != nullptr; }
    juce::String nameStart() const; // "Kp" and the compared characters: "Kp340"
};

// Every row: the items in the selector's order, then the families without an item.
const std::vector<ModelRow>& modelTable();

// The selector's items, in order; the selected index picks one.
const juce::StringArray& modelNames();

// The row of the selector's item `index`; nullptr out of range.
const ModelRow* modelAt (int index);

// The selector's index of the row; -1 when it has no item.
int indexOfModel (const ModelRow& row);

// The item a --model value names: the name with its first two letters in either case,
// or a family spelling with its first letter in either case; -1 for none.
int modelIndexNamed (const juce::String& text);

// Every text a notice may hold.
const juce::StringArray& modelNotices();

// A regular firmware's port name that takes the identify query.
bool isListedModelPort (const juce::String& portName);

} // namespace corvane
