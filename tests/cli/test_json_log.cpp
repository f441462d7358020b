// Covers: cli/JsonLog.cpp, platform/Sha256.cpp
#include "cli/JsonLog.h"
#include "platform/Sha256.h"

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

// The start event's clock time: ISO 8601 in UTC, to the millisecond, across leap days,
// the epoch's edges and the far years.
TEST (JsonLog, TimesAreIso8601InUtc)
{
    const std::pair<int64_t, const char*> cases[] = {
        { 0, "1970-01-01T00:00:00.000Z" },
        { 951829509042, "2000-02-29T13:05:09.042Z" },
        { -1, "1969-12-31T23:59:59.999Z" },
        { 4102444800000, "2100-01-01T00:00:00.000Z" },
        { 253402300799999, "9999-12-31T23:59:59.999Z" },
        { -62135596800000, "0001-01-01T00:00:00.000Z" },
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ (corvane::cli::utcTimeText (ms), text) << ms;
}

// SHA-256 against the standard's digests (sha256sum's), at the lengths where its padding
// changes shape, whole and fed in pieces that cross the 64-byte blocks.
TEST (Sha256, AgreesWithTheStandardAtEveryPaddingBoundary)
{
    struct Case
    {
        std::string bytes;
        const char* digest;
    };
    const Case cases[] = {
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
          "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
        { std::string (55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318" },
        { std::string (56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a" },
        { std::string (63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34" },
        { std::string (64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb" },
        { std::string (65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0" },
        { std::string (1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3" },
        { std::string (1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0" },
    };
    corvane::Sha256 sha;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bytes.size());
        for (const size_t piece : { (size_t) 0, (size_t) 1, (size_t) 7, (size_t) 64, (size_t) 100 })
        {
            if (piece == 0)
                sha.update (c.bytes.data(), c.bytes.size());
            else
                for (size_t at = 0; at < c.bytes.size(); at += piece)
                    sha.update (c.bytes.data() + at, std::min (piece, c.bytes.size() - at));
            EXPECT_EQ (corvane::Sha256::hex (sha.finish()), c.digest) << "in pieces of " << piece;
        }
    }

    // A file's digest, and none for a file that cannot be read.
    juce::TemporaryFile temp;
    ASSERT_TRUE (temp.getFile().replaceWithText ("abc"));
    EXPECT_EQ (corvane::sha256OfFile (temp.getFile()).value_or ("none"), cases[1].digest);
    EXPECT_FALSE (corvane::sha256OfFile (temp.getFile().getChildFile ("missing")).has_value());
}
