// Covers: link/DriverFile.cpp, sim/DemoFiles.cpp
// The writers of driver files and firmware images that tests and the demo share.
#include "link/DriverFile.h"
#include "sim/DemoFiles.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace corvane;
using Bytes = std::vector<uint8_t>;

namespace
{
// Checks generated driver files and firmware images byte by byte, first as built in memory and
// then as written to a scratch folder and read back. The in-memory image from makeImageBytes
// serves as the reference: single bytes, odd pieces and the file on disk are compared with it.
// Driver bytes also go through parseDriverFile, so writer and parser are held to the same layout.
class DemoFilesTest : public ::testing::Test
{
protected:
    test::ScratchFolder scratch { "corvane-demo-files-test-" };
    // Initialised from scratch, so it has to stay declared after it.
    const juce::File folder = scratch.dir;
};

// Copies count bytes from offset without a bounds check; the caller makes sure that the range lies
// inside the image.
Bytes at (const Bytes& image, int64_t offset, size_t count)
{
    return { image.begin() + offset, image.begin() + offset + (int64_t) count };
}
} // namespace

TEST_F (DemoFilesTest, DriverBytesHaveTheDriverLayoutAndParseBack)
{
    // The chip name is too long for its field and the flash type too short, so one spec covers
    // both cutting and padding.
    const DriverSpec spec { { { 8, 8 }, { 64, 255 } }, "A-CHIP-NAME-LONGER-THAN-16", "S29GL256x2_R", { 0xDE, 0xAD } };
    const auto bytes = makeDriverBytes (spec);

    ASSERT_EQ (bytes.size(), 16u + 12u + 32u + 2u);
    // Each pair is stored as two 16-bit values, low byte first: { 64, 255 } becomes 40 00 FF 00.
    // The unused third pair stays zero.
    EXPECT_EQ (at (bytes, 16, 12), (Bytes { 0x08, 0x00, 0x08, 0x00, 0x40, 0x00, 0xFF, 0x00, 0, 0, 0, 0 }));
    // Twelve characters, then four bytes of 0xFF to fill the sixteen; the parser has to drop that
    // filling again.
    EXPECT_EQ (at (bytes, 44, 16), (Bytes { 'S', '2', '9', 'G', 'L', '2', '5', '6', 'x', '2', '_', 'R', 0xFF, 0xFF, 0xFF, 0xFF }));
    EXPECT_EQ (at (bytes, 60, 2), (Bytes { 0xDE, 0xAD }));

    const auto file = folder.getChildFile ("driver.bin");
    ASSERT_TRUE (writeDriverFile (file, spec));
    juce::MemoryBlock written;
    ASSERT_TRUE (file.loadFileAsData (written));
    EXPECT_EQ (Bytes ((const uint8_t*) written.getData(), (const uint8_t*) written.getData() + written.getSize()), bytes);

    DriverInfo info;
    ASSERT_EQ (parseDriverFile (info, file), 0);
    EXPECT_STREQ (info.chipName, "A-CHIP-NAME-LONG"); // cut to sixteen bytes
    EXPECT_STREQ (info.flashType, "S29GL256x2_R");
    // The second numbers of the pairs added up: 8 + 255.
    EXPECT_EQ (info.sectorCount, 263);
}

TEST_F (DemoFilesTest, ImagesCarryTheirFieldsWhereTheyFit)
{
    struct Case
    {
        const char* name;
        ImageSpec spec;
        Bytes low, version, signature, high; // empty: the field lies outside the image
    };
    // A marker or signature that is switched off but fits is expected as two zero bytes, not as
    // the noise around it.
    const Bytes bd { 0x42, 0x44 }, none { 0x00, 0x00 }, sig { 0xAA, 0x55 };
    // A version shorter than eight characters is filled up with zeros.
    const Bytes v200 { 'V', '2', '.', '0', '0', 0, 0, 0 };
    const Case cases[] = {
        { "everything", { 0x40000, true, true, "V2.00", true, 1 }, bd, v200, sig, bd },
        { "high marker only", { 0x40000, false, true, "V2.00", true, 1 }, none, v200, sig, bd },
        { "no signature", { 0x40000, true, true, "V2.00", false, 1 }, bd, v200, none, bd },
        { "long version cut to eight", { 0x40000, true, true, "V12.34.567", true, 1 }, bd, { 'V', '1', '2', '.', '3', '4', '.', '5' }, sig, bd },
        { "64 KiB: low marker only", { 0x10000, true, true, "V2.00", true, 1 }, bd, {}, {}, {} },
        { "marker cut by the end", { 0xFFF9, true, true, "V2.00", true, 1 }, {}, {}, {}, {} },
        { "up to the signature", { 0x1FFF0, true, true, "V2.00", true, 1 }, bd, v200, sig, {} },
    };

    for (const auto& c : cases)
    {
        const auto image = makeImageBytes (c.spec);
        // Stops here on a wrong size, since the field checks below read at fixed offsets.
        ASSERT_EQ ((int64_t) image.size(), c.spec.size) << c.name;

        const auto field = [&] (int64_t offset, const Bytes& expected)
        {
            if (! expected.empty())
            {
                EXPECT_EQ (at (image, offset, expected.size()), expected) << c.name << " at " << offset;
            }
        };
        field (imageMarkerLowOffset, c.low);
        field (imageVersionOffset, c.version);
        field (imageSignatureOffset, c.signature);
        field (imageMarkerHighOffset, c.high);

        // A field that does not fit leaves the content as it is.
        if (c.low.empty() && c.spec.size > imageMarkerLowOffset)
        {
            // A marker is written whole or not at all. Only its first byte is compared, because
            // the image may end right after it.
            EXPECT_NE (at (image, imageMarkerLowOffset, 1), Bytes { 0x42 }) << c.name;
        }
    }
}

TEST_F (DemoFilesTest, ContentIsTheSameHoweverItIsAskedFor)
{
    const ImageSpec spec { 0x41003, true, true, "V2.00", true, 7 };
    const auto image = makeImageBytes (spec);

    for (int64_t offset = 0; offset < spec.size; ++offset)
        ASSERT_EQ (imageByteAt (spec, offset), image[(size_t) offset]) << offset;

    // Pieces at odd offsets and lengths, crossing the fields.
    for (const int64_t start : { int64_t (1), int64_t (0xFFF5), int64_t (0x1FFDB), int64_t (0x3FFF9) })
    {
        // 37 bytes from the last start, 0x3FFF9, end at 0x4001E, still inside the 0x41003 bytes of
        // the image.
        Bytes piece (37);
        fillImageBytes (spec, start, piece.data(), piece.size());
        EXPECT_EQ (piece, at (image, start, piece.size())) << start;
    }

    // The seed changes the content, and the content looks like noise.
    auto other = spec;
    other.seed = 8;
    const auto second = makeImageBytes (other);
    size_t same = 0;
    std::array<int, 256> histogram {};
    for (size_t i = 0; i < image.size(); ++i)
    {
        same += image[i] == second[i] ? 1u : 0u;
        ++histogram[image[i]];
    }
    // Unrelated noise agrees in about one byte of 256, here some 1040 of 266243; the limit of one
    // percent is 2662.
    EXPECT_LT (same, image.size() / 100);
    for (int count : histogram)
        EXPECT_GT (count, 0);
}

TEST_F (DemoFilesTest, WritesImagesInChunksAndReplacesOldFiles)
{
    const auto file = folder.getChildFile ("Kp800_V2.bin");
    ASSERT_TRUE (file.replaceWithData (Bytes (5 << 20, 0x33).data(), 5 << 20)); // a longer file is replaced

    // The odd length leaves a short last piece for any even chunk size. It is also below the 5 MiB
    // already in the file, so leftover old bytes would show in the size check.
    const ImageSpec spec { (3 << 20) + 5, true, false, "V3.10", true, 3 };
    ASSERT_TRUE (writeImageFile (file, spec));

    juce::MemoryBlock written;
    ASSERT_TRUE (file.loadFileAsData (written));
    ASSERT_EQ ((int64_t) written.getSize(), spec.size);
    EXPECT_EQ (std::memcmp (written.getData(), makeImageBytes (spec).data(), written.getSize()), 0);

    // An image of no bytes is a valid request and empties the file, while the negative size below
    // is refused.
    const ImageSpec empty { 0 };
    ASSERT_TRUE (writeImageFile (file, empty));
    EXPECT_EQ (file.getSize(), 0);

    EXPECT_FALSE (writeImageFile (file, ImageSpec { -1 }));
    // The parent folder is missing, and the writer is expected to report failure.
    EXPECT_FALSE (writeImageFile (folder.getChildFile ("no-such-folder/x.bin"), spec));
}
