#include "cli/JsonLog.h"

#include <gtest/gtest.h>

using corvane::cli::jsonQuoted;

TEST (JsonLog, StringsAreEscapedAndComeBackWhole)
{
    struct Case
    {
        juce::String text;
        const char* literal;
    };
    const Case cases[] = {
        { "plain", "\"plain\"" },
        { "say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\"" },
        { "a\nb\rc\td", "\"a\\nb\\rc\\td\"" },
        { juce::String::charToString (1) + juce::String::charToString (0x1F) + juce::String::charToString (0x7F),
          "\"\\u0001\\u001f\\u007f\"" },
        // Line separators that JavaScript reads as line ends; other characters as UTF-8.
        { juce::String::charToString (0x2028) + juce::String::fromUTF8 ("\xc3\xa9"), "\"\\u2028\xc3\xa9\"" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.literal);
        const auto quoted = jsonQuoted (c.text);
        EXPECT_EQ (quoted, juce::String::fromUTF8 (c.literal));
        EXPECT_FALSE (quoted.containsAnyOf ("\n\r"));
        EXPECT_EQ (juce::JSON::parse ("{\"v\":" + quoted + "}")["v"].toString(), c.text);
    }
}
