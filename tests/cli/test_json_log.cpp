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
        { "a" + juce::String::charToString (0x2029) + "b" + juce::String::charToString (0x2027), "\"a\\u2029b\xe2\x80\xa7\"" },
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

// A whole event line: its fields in the order written, each of its own JSON type, and
// the line separators escaped inside the line as in a single string.
TEST (JsonLog, EventLinesKeepTheirFieldsInOrder)
{
    juce::TemporaryFile temp;
    corvane::cli::JsonLog log;
    ASSERT_TRUE (log.open (temp.getFile()));
    const auto odd = "x\n" + juce::String::charToString (0x2028) + juce::String::charToString (0x2029) + "\"";
    log.write ("saved", { { "file", odd }, { "bytes", (int64_t) 0x100000000 }, { "agree", false }, { "count", 3 } });
    log.write ("outcome");
    juce::String why;
    ASSERT_TRUE (log.close (why)) << why;

    juce::StringArray lines;
    lines.addLines (temp.getFile().loadFileAsString().trimEnd());
    ASSERT_EQ (lines.size(), 2);
    const auto& line = lines[0];
    EXPECT_TRUE (line.startsWith ("{\"event\":\"saved\",\"ms\":")) << line;
    EXPECT_TRUE (line.endsWith (",\"file\":\"x\\n\\u2028\\u2029\\\"\",\"bytes\":4294967296,\"agree\":false,\"count\":3}")) << line;
    const auto parsed = juce::JSON::parse (line);
    EXPECT_EQ (parsed["file"].toString(), odd);
    EXPECT_EQ ((juce::int64) parsed["bytes"], (juce::int64) 0x100000000);
    EXPECT_TRUE (lines[1].startsWith ("{\"event\":\"outcome\",\"ms\":")) << lines[1];
    EXPECT_TRUE (lines[1].endsWith ("}")) << lines[1];
}
