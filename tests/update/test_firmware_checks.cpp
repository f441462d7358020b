// Covers: update/FirmwareChecks.cpp, link/ModelTable.cpp, sim/DemoFiles.cpp
#include "sim/DemoFiles.h"
#include "update/FirmwareChecks.h"

#include <gtest/gtest.h>
#include <cstdio>

namespace corvane
{
namespace
{
// The selector's items by name, so that the cases hold wherever a model stands in the list.
const int kp300 = modelIndexNamed ("Kp300");
const int kp400 = modelIndexNamed ("Kp400");
const int kp570 = modelIndexNamed ("Kp570");
const int zenit70 = modelIndexNamed ("Zenit 70");
const int kp700 = modelIndexNamed ("Kp700");
const int kp770 = modelIndexNamed ("Kp770");
const int kp800 = modelIndexNamed ("Kp800");
const int kp3400 = modelIndexNamed ("Kp3400");
const int kp3470 = modelIndexNamed ("Kp3470");
const int kp4000 = modelIndexNamed ("Kp4000");

// One row of the table: the name, model and size go into the check, the other four fields are what
// must come back. The notice and updateAllowed are compared in accepted rows alone, so the "" and
// true of a rejected row are fillers and say nothing about what the check returns there.
struct NameCase
{
    const char* name;
    int model;
    int32_t size;
    NameVerdict verdict;
    // The number of the rule that decided. It tells apart rows with the same verdict:
    // "Kp4000_V2.bin" for Kp400 is turned down by rule 2, "Kp801.bin" for Kp800 by rule 7.
    int rule;
    const char* notice;
    bool updateAllowed;
};

constexpr auto yes = NameVerdict::accepted;
constexpr auto noShowing = NameVerdict::rejectedShowingName;
constexpr auto no = NameVerdict::rejected;
// The notices are compared letter for letter, so the missing space after the colon and the full
// stop that ends two of them belong to the expected text.
const char* const fiveMin = "Warning:Update time may be over 5 minutes!";
const char* const twentyMin = "Warning:Update time may be over 20 minutes!";
const char* const thirtyMin = "Warning:Update time may be over 30 minutes.";
const char* const twoHours = "Warning:Update time may be over 2 hours!";
const char* const romErr = "Warning:Update rom is err.";

// Kp4000_V2.bin also carries the digits 400, yet rule 2 rejects it for Kp400 before rule 3 could
// accept it, while Kp4001.bin passes. The sizes sit on either side of a limit: for Kp4000,
// 0x7FFFFF (8388607) bytes give no notice and 0x800000 give one; for Zenit 70 the step is at
// 0x400000.
const NameCase nameCases[] = {
    // the first two letters in either case, then three digits of the model
    { "Kp800_V1.bin", kp800, 0x100000, yes, 3, "", true },
    { "kP800.bin", kp800, 0x100000, yes, 3, "", true },
    { "Kp8005.bin", kp800, 0x100000, yes, 3, "", true },
    { "Kp801.bin", kp800, 0x100000, noShowing, 7, "", true },
    { "Xp800.bin", kp800, 0x100000, noShowing, 7, "", true },
    // "Kp400" against "Kp4000"
    { "Kp4000_V2.bin", kp400, 0x100000, noShowing, 2, "", true },
    { "Kp400_V2.bin", kp400, 0x100000, yes, 3, "", true },
    { "Kp4001.bin", kp400, 0x100000, yes, 3, "", true },
    { "Kp4000_V2.bin", kp4000, 0x100000, yes, 1, "", true },
    { "Kp400_V2.bin", kp4000, 0x100000, noShowing, 1, "", true },
    { "Kp4000", kp4000, 0x100000, yes, 1, "", true },
    // the Zenit families
    { "Zenit 70 V3.bin", zenit70, 0x100000, yes, 4, "", true },
    { "Zenit70.bin", zenit70, 0x100000, yes, 4, "", true },
    { "xenit70.bin", zenit70, 0x100000, yes, 4, "", true },
    { "Kp600.rom", zenit70, 0x100000, yes, 4, "", true },
    { "Zenit 70.bin", kp300, 0x100000, no, 4, "", true },
    { "Zenit 40.bin", zenit70, 0x100000, no, 5, "", true },
    { "Kp470.bin", kp3470, 0x100000, no, 5, "", true },
    { "Zenit90.bin", kp300, 0x100000, no, 6, "", true },
    { "Kp900.bin", kp800, 0x100000, no, 6, "", true },
    // names too short for a rule match nothing
    { "Kp", kp300, 0x100000, noShowing, 7, "", true },
    { "K", kp4000, 0x100000, noShowing, 1, "", true },
    { "Kp40", kp400, 0x100000, noShowing, 7, "", true },
    { "", kp300, 0x100000, noShowing, 7, "", true },
    { "Zenit", zenit70, 0x100000, noShowing, 7, "", true },
    // nothing selected: no model's digits fit
    { "Kp300.bin", -1, 0x100000, noShowing, 7, "", true },
    // the update-time notices and their thresholds
    { "Kp4000.bin", kp4000, 0x7FFFFF, yes, 1, "", true },
    { "Kp4000.bin", kp4000, 0x800000, yes, 1, thirtyMin, true },
    { "Kp300.bin", kp300, 0x7FFFFF, yes, 3, "", true },
    { "Kp570.bin", kp570, 0x800000, yes, 3, fiveMin, true },
    { "Kp700.bin", kp700, 0x3FFFFFF, yes, 3, romErr, false },
    { "Kp770.bin", kp770, 0x4000000, yes, 3, twoHours, true },
    { "Kp800.bin", kp800, 0x800000, yes, 3, twentyMin, true },
    { "Kp3400.bin", kp3400, 0x800000, yes, 3, thirtyMin, true },
    { "Kp3470.bin", kp3470, 0x7FFFFF, yes, 3, "", true },
    { "Zenit70.bin", zenit70, 0x3FFFFF, yes, 4, "", true },
    { "Zenit70.bin", zenit70, 0x400000, yes, 4, fiveMin, true },
    // "Zenit 70" by its own item text: characters 2 to 4 are "nit"
    { "KPnit.bin", zenit70, 0x400000, yes, 3, "", true },
};

TEST (FirmwareNameCheck, RulesInOrderWithNoticesAndThresholds)
{
    for (const auto& c : nameCases)
    {
        SCOPED_TRACE (juce::String (c.name) + " / model " + juce::String (c.model) + " / size " + juce::String::toHexString (c.size));
        const auto check = checkFirmwareName (juce::String::fromUTF8 (c.name), c.model, c.size);
        EXPECT_EQ (check.verdict, c.verdict);
        EXPECT_EQ (check.rule, c.rule);
        if (c.verdict == yes)
        {
            EXPECT_EQ (check.notice, juce::String (c.notice));
            EXPECT_EQ (check.updateAllowed, c.updateAllowed);
        }
    }
}

// googletest builds a new fixture for each test, so each starts with its own temporary file, which
// goes when the fixture is destroyed. Within a test the loops write that same file again, so a
// round has to replace it whole.
class FirmwareImageCheck : public ::testing::Test
{
protected:
    juce::TemporaryFile temp { ".bin" };
    juce::File file() const { return temp.getFile(); }

    // A file of `size` bytes that only stores `head` (the rest is a hole).
    void writeSparse (int64_t size, const std::vector<uint8_t>& head)
    {
        auto* f = std::fopen (file().getFullPathName().toRawUTF8(), "wb");
        ASSERT_NE (f, nullptr);
        std::fwrite (head.data(), 1, head.size(), f);
        // When head already fills the file there is nothing to add, and seeking to size - 1 would
        // overwrite its last byte with zero. A size below head's is not cut down: the file then
        // keeps all of head.
        if (size > (int64_t) head.size())
        {
            // Writing one byte at size - 1 sets the length, and the gap before it reads as zeros.
            // For 0xC000000 the byte lands at 0xBFFFFFF; the largest size used here, 0x80000000,
            // gives offset 0x7FFFFFFF, which still fits a 32-bit long.
            std::fseek (f, (long) (size - 1), SEEK_SET);
            std::fputc (0, f);
        }
        std::fclose (f);
    }
};

TEST_F (FirmwareImageCheck, MarkerPlacesAndVersionBlock)
{
    struct Case
    {
        int64_t size;
        bool low, high, signature;
        std::string version;
        bool usable;
        std::optional<juce::String> shown;
    };
    // The cut sizes follow from the offsets. A file of 0xFFF9 bytes ends with offset 0xFFF8, so
    // the second byte of the low marker is missing; 0x1FFEF bytes hold the signature byte at
    // 0x1FFEE but not the one after it, which costs the version and leaves the image usable.
    const Case cases[] = {
        { 0x40000, true, true, true, "V2.00", true, juce::String ("V2.00") },
        { 0x40000, false, true, true, "V1.23", true, juce::String ("V1.23") },  // marker only at 0x3FFF8
        { 0x40000, true, false, true, "V1.23", true, juce::String ("V1.23") },
        { 0x40000, false, false, true, "V1.23", false, std::nullopt },
        { 0x40000, true, true, false, "V1.23", true, std::nullopt },            // 00 00 at 0x1FFEE
        { 0x40000, true, true, true, "ABCDEFGH", true, juce::String ("ABCDEFGH") }, // eight characters, no end byte
        { 0x3FFF9, false, true, true, "V1", false, std::nullopt },              // the high marker cut off
        { 0xFFF9, true, true, true, "V1", false, std::nullopt },                // the low marker cut in half
        { 0x1FFEF, true, true, true, "V1", true, std::nullopt },                // signature cut in half
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString (c.size) + " " + c.version);
        ImageSpec spec;
        spec.size = c.size;
        spec.markerLow = c.low;
        spec.markerHigh = c.high;
        spec.signature = c.signature;
        spec.version = c.version;
        ASSERT_TRUE (writeImageFile (file(), spec));

        const auto check = checkFirmwareImage (file());
        EXPECT_EQ (check.length, (int32_t) c.size);
        EXPECT_EQ (check.usable, c.usable);
        if (c.usable)
        {
            EXPECT_EQ (check.version, c.shown);
        }
    }
}

TEST_F (FirmwareImageCheck, VersionBytesAreCharactersOfTheirOwnCode)
{
    // 0x20000 bytes end well before 0x3FFF8, so the low marker alone makes this image usable.
    std::vector<uint8_t> head (0x20000, 0xFF);
    head[0xFFF8] = 0x42;
    head[0xFFF9] = 0x44;
    // 0xE9 followed by '1' is not valid UTF-8, so decoding the bytes as UTF-8 would spoil it; it
    // has to come out as the one character U+00E9. The zero at index 3 ends the version, and the X
    // bytes behind it must not show.
    const uint8_t text[8] = { 'V', 0xE9, '1', 0x00, 'X', 'X', 'X', 'X' };
    std::copy (text, text + 8, head.begin() + 0x1FFE0);
    head[0x1FFEE] = 0xAA;
    head[0x1FFEF] = 0x55;
    writeSparse ((int64_t) head.size(), head);

    const auto check = checkFirmwareImage (file());
    // The assertion has to stop the test here, because the next line dereferences the optional.
    ASSERT_TRUE (check.version.has_value());
    EXPECT_EQ (*check.version, juce::String::charToString ('V') + juce::String::charToString ((juce::juce_wchar) 0xE9) + "1");
}

TEST_F (FirmwareImageCheck, FullSizeOnlyAtExactly0xC000000Bytes)
{
    std::vector<uint8_t> head (0x10000, 0);
    head[0xFFF8] = 0x42;
    head[0xFFF9] = 0x44;
    // 0xC000000 is 192 MiB. One byte less and one byte more must both miss fullSize, so a
    // comparison with >= or <= would fail here.
    for (int64_t size : { (int64_t) 0xBFFFFFF, (int64_t) 0xC000000, (int64_t) 0xC000001 })
    {
        writeSparse (size, head);
        const auto check = checkFirmwareImage (file());
        EXPECT_EQ (check.fullSize, size == 0xC000000) << size;
        EXPECT_EQ (check.length, (int32_t) size);
        EXPECT_TRUE (check.usable);
    }
}

TEST_F (FirmwareImageCheck, ImagesOf2GiBOrMoreAreNeverUsable)
{
    // The low marker is in place, so it is the size that makes the check refuse. 0x80000000 is
    // 2147483648, one more than an int32_t can hold.
    std::vector<uint8_t> head (0x10000, 0);
    head[0xFFF8] = 0x42;
    head[0xFFF9] = 0x44;
    writeSparse ((int64_t) 0x80000000, head);
    EXPECT_FALSE (checkFirmwareImage (file()).usable);
}

TEST_F (FirmwareImageCheck, MissingFileIsUnusable)
{
    const auto missing = file().getSiblingFile ("does-not-exist.bin");
    const auto check = checkFirmwareImage (missing);
    EXPECT_FALSE (check.usable);
    EXPECT_EQ (check.length, 0);
}

} // namespace
} // namespace corvane
