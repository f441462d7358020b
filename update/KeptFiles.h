#pragma once
// The records the program keeps in QzDoc/ (update-progress.json, module-pace.json) are
// outside input: a user, another program or a mistake can put anything at their names
// (a link to /dev/zero, a pipe, a folder, a file of gigabytes, a text nested a hundred
// thousand deep). Each is read only as a regular file of a bounded size, without
// blocking (platform/SmallFile.h), checked to be text and one flat JSON object before
// it is parsed, and what it holds is checked field by field by its reader.
#include "platform/SmallFile.h"

#include <juce_core/juce_core.h>

#include <cstddef>

namespace corvane
{
// Each record is written as one line of under 1 KiB (a few names, two 64-digit digests,
// some numbers); 64 KiB leaves room for a copy indented or annotated by hand many times
// over, and costs nothing to read and parse. A larger file is no record of ours.
constexpr size_t largestKeptFileBytes = 64 * 1024;
// A record is one object of plain values; JSON nested deeper than this is not one (and
// the parser, which recurses, is never given a depth that could exhaust the stack).
constexpr int deepestKeptNesting = 8;

struct KeptObject
{
    enum class Status
    {
        none,    // no file of that name
        ok,      // `object` is the file's JSON object
        unusable // said in `why`, as the end of a sentence ("it is a pipe (FIFO), not a file")
    } status = Status::none;
    juce::var object;
    juce::String why;
};

// The JSON object that `file` holds, read as above.
KeptObject readKeptObject (const juce::File& file);
// Writes `object` as one line beside `file` and renames it onto it; false leaves the old one.
bool writeKeptObject (const juce::File& file, juce::DynamicObject* object, Durability durability = Durability::onDisk);

} // namespace corvane
