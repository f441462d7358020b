// Covers: link/DriverFile.cpp, sim/DemoFiles.cpp
// The flash driver file: the erase-region list and the driver record.
#include "link/DriverFile.h"
#include "sim/DemoFiles.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace corvane;
using Bytes = std::vector<uint8_t>;

namespace
{
// Gives a test its own folder plus a way to put bytes on disk, because parseDriverFile takes a
// file while readSectorList takes memory.
class DriverFileTest : public ::testing::Test
{
protected:
    test::ScratchFolder scratch { "corvane-driver-test-" };
    // Members are initialised in declaration order, so scratch has to stay above folder, which
    // copies its path.
    const juce::File folder = scratch.dir;

    // Writing again under the same name replaces the earlier contents, which lets the table tests
    // reuse one file. A test that needs a second driver beside the first must pass its own names.
    // A failed write is reported, but the file is still returned and the test goes on.
    juce::File write (const Bytes& bytes, const char* name = "driver.bin")
    {
        auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
        return file;
    }
};

// Builds a spec in which only the regions vary. A region is a sector size in KiB followed by a
// sector count, so { 8, 8 }, { 64, 255 } means 8 sectors of 8 KiB, then 255 of 64 KiB. Both names
// are shorter than their 16-byte fields, so padding is always involved.
DriverSpec qzt242 (std::vector<std::pair<uint16_t, uint16_t>> regions)
{
    return { std::move (regions), "QZT242", "S29GL256x2_R", { 0x01, 0x02, 0x03 } };
}

// Overwrites four bytes, lowest byte first: 0x00400040 becomes 40 00 40 00. The low half of a list
// word is the sector size in KiB and the high half the count. The index is not checked, so at + 4
// must not exceed the size of bytes.
void putWord (Bytes& bytes, size_t at, uint32_t word)
{
    for (size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t> (word >> (8 * i));
}
} // namespace

//==============================================================================
TEST_F (DriverFileTest, ReadsTheDescribedSectorLists)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<uint16_t, uint16_t>> regions;
        int32_t count;
        // The names follow the list directly, so this is 16 + 4 * (regions + 1), the extra word
        // being the closing zero. One region gives 24 and three give 32, even if one of them has
        // no sectors.
        size_t chipNameAt;
        // The sum of size times count over the regions: 8 * 8 KiB + 255 * 64 KiB = 0x1000000.
        int64_t end;
        std::vector<Sector> someSectors; // spot checks
    };
    const Case cases[] = {
        { "64 x 64 KiB (0x00400040)", { { 64, 64 } }, 64, 24, 0x400000, { { 0, 65536 }, { 65536, 65536 }, { 4128768, 65536 } } },
        { "empty list", {}, 0, 20, 0, {} },
        { "8 x 8 KiB then 255 x 64 KiB", { { 8, 8 }, { 64, 255 } }, 263, 28, 0x1000000,
          { { 0, 8192 }, { 0xE000, 8192 }, { 0x10000, 65536 }, { 0xFF0000, 65536 } } },
        { "a region of no sectors is skipped", { { 8, 2 }, { 64, 0 }, { 4, 1 } }, 3, 32, 0x5000,
          { { 0, 8192 }, { 0x2000, 8192 }, { 0x4000, 4096 } } },
    };

    for (const auto& c : cases)
    {
        const auto bytes = makeDriverBytes (qzt242 (c.regions));
        EXPECT_EQ (std::memcmp (bytes.data() + c.chipNameAt, "QZT242", 6), 0) << c.name;

        DriverInfo info;
        // A fatal check, since the rest of the loop body reads what the parser filled in. It ends
        // the whole test, so later rows do not run after a failure here.
        ASSERT_EQ (parseDriverFile (info, write (bytes)), 0) << c.name;
        EXPECT_EQ (info.sectorCount, c.count) << c.name;
        ASSERT_EQ (info.sectorMap.size(), (size_t) c.count) << c.name;
        EXPECT_STREQ (info.chipName, "QZT242") << c.name;
        EXPECT_STREQ (info.flashType, "S29GL256x2_R") << c.name;

        // Sectors follow each other from 0 without gaps.
        int64_t next = 0;
        // Tracking the expected offset catches a gap, an overlap or a wrong order at the first
        // sector where it occurs.
        for (const auto& s : info.sectorMap)
        {
            EXPECT_EQ (s.offset, next) << c.name;
            next += s.size;
        }
        EXPECT_EQ (next, c.end) << c.name;

        for (const auto& expected : c.someSectors)
        {
            const auto found = std::find_if (info.sectorMap.begin(), info.sectorMap.end(),
                                             [&] (const Sector& s) { return s.offset == expected.offset; });
            // Must stay fatal and come before the next line, which would otherwise dereference the
            // end iterator.
            ASSERT_NE (found, info.sectorMap.end()) << c.name << ": no sector at " << expected.offset;
            EXPECT_EQ (found->size, expected.size) << c.name;
        }

        // The link reads the very same list from the bytes it uploads.
        const auto list = readSectorList (bytes.data(), bytes.size());
        EXPECT_EQ (list.result, SectorListResult::ok);
        // The closing zero word counts as part of the list, and so does the word of a region
        // without sectors: the three-region row gives 16 bytes although only two regions yield
        // sectors.
        EXPECT_EQ (list.listBytes, 4 * (c.regions.size() + 1));
        EXPECT_EQ (list.sectors.size(), info.sectorMap.size());
    }
}

TEST_F (DriverFileTest, TrimsNamesOfTheirPadding)
{
    struct Case
    {
        const char* name;
        Bytes field; // the 16 bytes of the chip name
        const char* expected;
    };
    // Fills the field with the pad byte, then lays the text over its start. The text may have at
    // most 16 characters, or memcpy would run past the vector.
    const auto padded = [] (const char* text, uint8_t pad)
    {
        Bytes b (16, pad);
        std::memcpy (b.data(), text, std::strlen (text));
        return b;
    };
    // The rows pin where a name ends: at a zero, or where the trailing 0xFF bytes begin, but not
    // at an 0xFF with text after it. The literal "AB\xFF" "CD" is split because C and D are hex
    // digits and would otherwise be read as part of the escape.
    const Case cases[] = {
        { "padded with 0xFF", padded ("QZT242", 0xFF), "QZT242" },
        { "padded with zeros", padded ("QZT242", 0x00), "QZT242" },
        { "zero then 0xFF", [&] { auto b = padded ("QZT205", 0xFF); b[6] = 0; return b; }(), "QZT205" },
        { "sixteen bytes", padded ("ABCDEFGHIJKLMNOP", 0xFF), "ABCDEFGHIJKLMNOP" },
        { "sixteen bytes ending in 0xFF kept up to it", padded ("ABCDEFGHIJKLMNO\xFF", 0xFF), "ABCDEFGHIJKLMNO" },
        { "0xFF inside is kept", padded ("AB\xFF" "CD", 0xFF), "AB\xFF" "CD" },
        { "only 0xFF", Bytes (16, 0xFF), "" },
        { "only zeros", Bytes (16, 0x00), "" },
    };

    for (const auto& c : cases)
    {
        auto bytes = makeDriverBytes (qzt242 ({ { 64, 4 } }));
        // With one region the list takes bytes 16 to 23, so the chip name field is 24 to 39 and
        // the flash type 40 to 55. A field longer than 16 bytes would spill into the flash type,
        // which is checked below.
        std::copy (c.field.begin(), c.field.end(), bytes.begin() + 24);

        DriverInfo info;
        ASSERT_EQ (parseDriverFile (info, write (bytes)), 0) << c.name;
        EXPECT_STREQ (info.chipName, c.expected) << c.name;
        // A name that fills all 16 bytes still needs its terminator, so chipName must have room
        // for a 17th character.
        EXPECT_EQ (info.chipName[16], 0) << c.name;
        EXPECT_STREQ (info.flashType, "S29GL256x2_R") << c.name;
    }

    // The flash type is trimmed the same way.
    auto bytes = makeDriverBytes (qzt242 ({ { 64, 4 } }));
    std::fill (bytes.begin() + 40, bytes.begin() + 56, uint8_t (0));
    std::memcpy (bytes.data() + 40, "Kp3800", 6);
    DriverInfo info;
    ASSERT_EQ (parseDriverFile (info, write (bytes)), 0);
    EXPECT_STREQ (info.flashType, "Kp3800");
}

// Runs both readers over the same bytes. parseDriverFile has to return 1 for each row, while
// readSectorList names the reason, or ok when the list is sound and only the names after it are
// incomplete.
TEST_F (DriverFileTest, RejectsEachMalformedFileCleanly)
{
    const auto good = makeDriverBytes (qzt242 ({ { 8, 8 }, { 64, 255 } })); // list at 16..27, names at 28..59

    struct Case
    {
        const char* name;
        std::function<Bytes()> make;
        SectorListResult list; // what the list reader says
    };
    // The list of good has words at 16 and 20 and its zero at 24, and the names need all bytes up
    // to 59, so cutting at 59 loses just the last one. A count of 0x7FFF is still accepted and
    // 0x8000 is not. In the one-sector row, 64 * 0x7FFF + 63 KiB is 2 GiB less 1 KiB, and the
    // extra 1 KiB sector reaches 0x80000000.
    const Case cases[] = {
        { "empty file", [] { return Bytes {}; }, SectorListResult::unterminated },
        { "head only", [] { return Bytes (16, 0x11); }, SectorListResult::unterminated },
        { "list without its zero word", [&] { return Bytes (good.begin(), good.begin() + 24); }, SectorListResult::unterminated },
        { "list ends in half a word", [&] { return Bytes (good.begin(), good.begin() + 26); }, SectorListResult::unterminated },
        { "list of small nonzero words to the end", []
          {
              Bytes b (64, 0);
              // The buffer length is a multiple of 4, so the last word, at 60, fits exactly and
              // the reader runs out of bytes without meeting a terminator.
              for (size_t at = 16; at < b.size(); at += 4)
                  putWord (b, at, 0x00010001); // one 1 KiB sector each, never a zero word
              return b;
          },
          SectorListResult::unterminated },
        { "count 0x8000", [&] { auto b = good; putWord (b, 16, 0x80000040); return b; }, SectorListResult::countTooLarge },
        { "count 0xFFFF", [&] { auto b = good; putWord (b, 20, 0xFFFF0040); return b; }, SectorListResult::countTooLarge },
        { "sectors of 0 KiB", [&] { auto b = good; putWord (b, 16, 0x00080000); return b; }, SectorListResult::zeroSectorSize },
        { "past a 32-bit offset in one region", [] { return makeDriverBytes (qzt242 ({ { 0xFFFF, 0x7FFF } })); },
          SectorListResult::beyondOffsetRange },
        { "past a 32-bit offset by one sector", [] { return makeDriverBytes (qzt242 ({ { 64, 0x7FFF }, { 63, 1 }, { 1, 1 } })); },
          SectorListResult::beyondOffsetRange },
        { "flash type cut short", [&] { return Bytes (good.begin(), good.begin() + 59); }, SectorListResult::ok },
        { "chip name cut short", [&] { return Bytes (good.begin(), good.begin() + 40); }, SectorListResult::ok },
        { "names missing", [&] { return Bytes (good.begin(), good.begin() + 28); }, SectorListResult::ok },
    };

    for (const auto& c : cases)
    {
        const auto bytes = c.make();
        const auto list = readSectorList (bytes.data(), bytes.size());
        EXPECT_EQ (list.result, c.list) << c.name;
        // A failed read must hand back no partial list. The 0xFFFF row tests this best, because
        // its bad word comes after a valid region of eight sectors.
        if (c.list != SectorListResult::ok)
        {
            EXPECT_TRUE (list.sectors.empty()) << c.name;
        }

        DriverInfo info;
        EXPECT_EQ (parseDriverFile (info, write (bytes)), 1) << c.name;
    }

    // The largest list that still fits: it ends just below 2 GiB.
    const auto edge = makeDriverBytes (qzt242 ({ { 64, 0x7FFF }, { 63, 1 } }));
    const auto list = readSectorList (edge.data(), edge.size());
    // Fatal because back() on an empty vector is undefined.
    ASSERT_EQ (list.result, SectorListResult::ok);
    EXPECT_EQ (list.sectors.back().offset + list.sectors.back().size, 0x7FFFFC00);
}

TEST_F (DriverFileTest, MissingFilesLeaveTheRecordUntouched)
{
    DriverInfo info;
    const auto first = write (makeDriverBytes (qzt242 ({ { 64, 64 } })));
    ASSERT_EQ (parseDriverFile (info, first), 0);
    // A full copy taken after a good parse, so a failed call that clears or half fills the record
    // shows up as a difference.
    const auto before = info;

    // Three ways of not being a readable file: an empty path, a name that does not exist, and a
    // folder.
    const juce::File missing[] = { juce::File(), folder.getChildFile ("absent.bin"), folder };
    for (const auto& file : missing)
    {
        EXPECT_EQ (parseDriverFile (info, file), 1) << file.getFullPathName();
        EXPECT_EQ (info.path, before.path);
        EXPECT_EQ (info.sectorCount, before.sectorCount);
        EXPECT_EQ (info.sectorMap.size(), before.sectorMap.size());
        EXPECT_STREQ (info.chipName, before.chipName);
    }
}

TEST_F (DriverFileTest, ASecondDriverReplacesTheFirstAndAFailedOneKeepsItsNames)
{
    DriverInfo info;
    ASSERT_EQ (parseDriverFile (info, write (makeDriverBytes (qzt242 ({ { 8, 8 }, { 64, 255 } })), "a.bin")), 0);
    // Starting from 263 sectors makes leftovers visible: a parser that appended would end with 265
    // entries instead of 2.
    ASSERT_EQ (info.sectorMap.size(), 263u);

    const DriverSpec other { { { 128, 2 } }, "QZT205", "Kp3800", {} };
    const auto second = write (makeDriverBytes (other), "b.bin");
    ASSERT_EQ (parseDriverFile (info, second), 0);
    EXPECT_EQ (info.path, second.getFullPathName());
    EXPECT_EQ (info.sectorCount, 2);
    ASSERT_EQ (info.sectorMap.size(), 2u);
    EXPECT_EQ (info.sectorMap[1].offset, 0x20000);
    EXPECT_STREQ (info.chipName, "QZT205");
    EXPECT_STREQ (info.flashType, "Kp3800");

    // A file whose names are cut short fails; the names and map of the last good driver stay.
    auto cut = makeDriverBytes (qzt242 ({ { 64, 4 } }));
    // With one region the chip name starts at 24, so the six letters of QZT242 are all present but
    // the 16-byte field is not. The old name must survive even so.
    cut.resize (30);
    EXPECT_EQ (parseDriverFile (info, write (cut, "c.bin")), 1);
    EXPECT_STREQ (info.chipName, "QZT205");
    EXPECT_EQ (info.sectorMap.size(), 2u);
}
