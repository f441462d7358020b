#pragma once
// What every program's --help must be, for the terminal and for the manual page that
// help2man makes of it (scripts/package-deb.sh): lines of at most 79 characters; usage
// lines of which none is one bracketed word alone (help2man's include file would take it
// for a section of its own); option rows whose text is two blanks after the option, or
// on the next lines (else help2man takes the first words of the text for the option);
// and the virtual module's presets and faults in the same words as in the others.
#include "sim/SessionOptions.h"

#include <gtest/gtest.h>

namespace corvane::test
{
inline ::testing::AssertionResult readsAsAManualPage (const juce::String& help)
{
    juce::StringArray lines;
    lines.addLines (help);
    bool inUsage = true;
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        if (line.length() > 79)
            return ::testing::AssertionFailure() << "a line of " << line.length() << " characters: " << line;
        if (line.isEmpty())
            inUsage = false;
        const auto trimmed = line.trim();
        if (inUsage && trimmed.startsWithChar ('[') && trimmed.indexOfChar (1, '[') < 0 && trimmed.endsWithChar (']'))
            return ::testing::AssertionFailure() << "a usage line help2man takes for a section: " << line;
        if (inUsage || ! line.startsWith ("  -"))
            continue;
        // The option as typed ("--save FILE", "-h, --help"), then two blanks or the line's end.
        const auto option = trimmed.upToFirstOccurrenceOf ("  ", false, false);
        for (const auto& word : juce::StringArray::fromTokens (option, " ", ""))
            if (! word.startsWithChar ('-') && word != word.toUpperCase())
                return ::testing::AssertionFailure() << "an option row without two blanks before its text: " << line;
        if (option == trimmed && ! lines[i + 1].startsWith (juce::String::repeatedString (" ", 20)))
            return ::testing::AssertionFailure() << "an option row without a text: " << line;
    }
    if (! help.contains (presetsAndFaultsHelp()))
        return ::testing::AssertionFailure() << "the presets and faults are not the shared ones";
    return ::testing::AssertionSuccess();
}

} // namespace corvane::test
