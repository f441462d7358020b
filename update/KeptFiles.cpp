/*
 * Reads and writes the small JSON records the program keeps. A file goes through its checks in
 * order, from size and file kind to text, nesting and parse, and the first one that fails gives
 * the reason and ends the reading. Writing takes over the object given and replaces the file with
 * its text.
 */
#include "update/KeptFiles.h"
#include "platform/SmallFile.h"

#include <string>

namespace corvane
{
namespace
{
// The deepest nesting of arrays and objects in a JSON text, outside its strings.
int nestingOf (const std::string& text)
{
    // In {"a":[1,"]["]} the result is 2: the brackets inside the string are skipped, and an
    // escaped quote does not end a string.
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (const char c : text)
    {
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
            deepest = std::max (deepest, ++depth);
        else if (c == ']' || c == '}')
            --depth;
    }
    return deepest;
}
} // namespace

KeptObject readKeptObject (const juce::File& file)
{
    KeptObject kept;
    const auto read = readSmallFile (file, largestKeptFileBytes);
    if (read.status == SmallFileReading::Status::missing)
        return kept;
    // Set before the checks, so each early return needs to add only its reason.
    kept.status = KeptObject::Status::unusable;
    if (read.status != SmallFileReading::Status::ok)
    {
        kept.why = read.why;
        return kept;
    }
    // A zero byte is valid UTF-8 but would end the JUCE string early and hide what follows it.
    if (! juce::CharPointer_UTF8::isValidString (read.bytes.data(), (int) read.bytes.size())
        || read.bytes.find ('\0') != std::string::npos)
    {
        kept.why = "it is not text";
        return kept;
    }
    if (nestingOf (read.bytes) > deepestKeptNesting)
    {
        kept.why = "it is not a JSON object of plain values";
        return kept;
    }
    if (juce::JSON::parse (juce::String::fromUTF8 (read.bytes.data(), (int) read.bytes.size()), kept.object).failed()
        || ! kept.object.isObject())
    {
        kept.why = "it is not a JSON object";
        // Parsing may have filled the object, so an unusable record is handed back without one.
        kept.object = juce::var();
        return kept;
    }
    kept.status = KeptObject::Status::ok;
    return kept;
}

bool writeKeptObject (const juce::File& file, juce::DynamicObject* object, Durability durability)
{
    const juce::var held (object); // owns it from here on, written or not
    return replaceSmallFile (file, juce::JSON::toString (held, false).toStdString() + "\n", durability);
}

} // namespace corvane
