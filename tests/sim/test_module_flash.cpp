// Covers: link/SysEx.cpp, sim/ModulePresets.cpp, sim/SparseFlash.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp
// The module's NOR flash: erase, program, read back, and what it costs.
#include "HostHarness.h"
#include "sim/SparseFlash.h"

namespace corvane::test
{
namespace
{
TEST (SparseFlash, EraseSetsFFAndProgrammingOnlyClearsBits)
{
    SparseFlash flash;
    EXPECT_EQ (flash.byteAt (0x1234), 0xFF);
    const uint8_t first[] = { 0xF0, 0x0F, 0xAA };
    const uint8_t second[] = { 0x3C, 0xFF, 0x55 };
    flash.program (0x0FFF, first, 3); // across a page boundary
    flash.program (0x0FFF, second, 3);
    EXPECT_EQ (flash.byteAt (0x0FFF), 0x30);
    EXPECT_EQ (flash.byteAt (0x1000), 0x0F);
    EXPECT_EQ (flash.byteAt (0x1001), 0x00);
    EXPECT_EQ (flash.highestWrittenEnd(), 0x1002u);

    flash.erase (0x1000, 1); // part of a page
    EXPECT_EQ (flash.byteAt (0x0FFF), 0x30);
    EXPECT_EQ (flash.byteAt (0x1000), 0xFF);
    EXPECT_EQ (flash.byteAt (0x1001), 0x00);
    flash.erase (0, 0x2000);
    EXPECT_EQ (flash.byteAt (0x0FFF), 0xFF);
    EXPECT_EQ (flash.byteAt (0x1001), 0xFF);
    EXPECT_EQ (flash.bytesAllocated(), 0u);
}

TEST (SparseFlash, CostsOnlyWhatIsWrittenWhereverItLies)
{
    SparseFlash flash;
    const auto data = patternBytes (4096, 7);
    const uint64_t places[] = { 0, 0xBFFF000, 0x8000000, 0x1FFFF000 };
    for (const auto at : places)
        flash.program (at, data.data(), data.size());
    EXPECT_EQ (flash.bytesAllocated(), 4u * 4096u);
    const Bytes erased (4096, 0xFF);
    flash.program (0x4000000, erased.data(), erased.size()); // nothing to store
    EXPECT_EQ (flash.bytesAllocated(), 4u * 4096u);

    Bytes back (4096);
    flash.read (0x8000000, back.data(), back.size());
    EXPECT_EQ (back, data);

    // Erasing all 192 MiB drops exactly the pages inside it.
    flash.erase (0, 0xC000000);
    EXPECT_EQ (flash.bytesAllocated(), 4096u);
    EXPECT_EQ (flash.byteAt (0xBFFF000), 0xFF);
    EXPECT_EQ (flash.byteAt (0x1FFFF000), data[0]);
}

TEST (VirtualModule, EveryPresetStartsWithItsVersionBlock)
{
    for (const auto& name : presetNames())
    {
        SCOPED_TRACE (name);
        HostHarness host (name.toRawUTF8());
        const auto block = host.module->readFlash (0x1FFE0, 16);
        EXPECT_EQ (Bytes (block.begin(), block.begin() + 8), (Bytes { 'V', '1', '.', '0', '0', 0, 0, 0 }));
        EXPECT_EQ (block[14], 0xAA);
        EXPECT_EQ (block[15], 0x55);
        EXPECT_EQ (host.module->highestWrittenEnd(), 0u); // factory contents are not a write
    }
}

// Erase, write and read back over the wire, in both block formats and on flash far
// from bank 0.
TEST (VirtualModule, EraseThenWriteThenReadBackEqual)
{
    struct Case
    {
        const char* preset;
        int32_t address;
        uint32_t sectorSize;
    };
    const Case cases[] = {
        { "qzt242", 0x20000, 0x10000 },
        { "qzt242", 0x4000, 0x2000 }, // a small boot sector
        { "plain-blocks", 0x60000, 0x10000 },
        { "s29gl", 0x8020000, 0x20000 }, // bank 0x401 on the second chip
        { "full-size", 0xBFE0000, 0x20000 }, // the last sector of 192 MiB
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.preset) + " at " + juce::String::toHexString (c.address));
        HostHarness host (c.preset);
        const bool checksumMode = host.module->config().checksumMode;
        const auto data = patternBytes (8192, (uint32_t) c.address);
        EXPECT_EQ (host.erase (c.address), 0x00);
        EXPECT_EQ (host.write (c.address, data), (std::vector<int> { 0, 0 }));
        for (int block = 0; block < 2; ++block)
        {
            const auto r = host.read (c.address + block * 4096, checksumMode);
            ASSERT_TRUE (r.complete);
            EXPECT_TRUE (std::equal (r.block.begin(), r.block.begin() + 4096, data.begin() + block * 4096));
            EXPECT_TRUE (! checksumMode || sysex::blockChecksumMatches (r.block.data()));
        }
        EXPECT_EQ (host.module->highestWrittenEnd(), (uint64_t) c.address + 8192u);

        // The erase covered the whole sector and nothing beyond it.
        EXPECT_EQ (host.erase (c.address), 0x00);
        EXPECT_EQ (host.module->flashByte ((uint64_t) c.address + c.sectorSize - 1), 0xFF);
        EXPECT_EQ (host.module->flashByte ((uint64_t) c.address), 0xFF);
    }
}

TEST (VirtualModule, WriteWithoutEraseShowsAsADifference)
{
    HostHarness host ("qzt242");
    const auto first = patternBytes (4096, 1);
    const auto second = patternBytes (4096, 2);
    host.erase (0x30000);
    host.write (0x30000, first);
    host.write (0x30000, second); // no erase in between
    const auto r = host.read (0x30000, true);
    ASSERT_TRUE (r.complete);
    EXPECT_TRUE (sysex::blockChecksumMatches (r.block.data())); // the module reports what it holds
    int differences = 0;
    for (size_t i = 0; i < 4096; ++i)
    {
        EXPECT_EQ (r.block[i], first[i] & second[i]);
        differences += r.block[i] != second[i];
    }
    EXPECT_GT (differences, 1000);
}

TEST (VirtualModule, FlashOutsideTheChipsIsRefused)
{
    HostHarness host ("qzt242"); // 16 MiB from 0
    EXPECT_EQ (host.erase (0x1000000), 0x01);
    EXPECT_EQ (host.write (0x1000000, patternBytes (4096, 1)), (std::vector<int> { 0x01 }));
    EXPECT_EQ (host.module->flashBytesAllocated(), 4096u); // only the version block
    const auto r = host.read (0x1000000, true);
    EXPECT_TRUE (r.complete);
    EXPECT_TRUE (std::all_of (r.block.begin(), r.block.begin() + 4096, [] (uint8_t b) { return b == 0xFF; }));

    // A block across the end of the flash keeps the part on the flash.
    host.erase (0xFF0000);
    EXPECT_EQ (host.write (0xFFF800, Bytes (4096, 0x00)), (std::vector<int> { 0x01 }));
    EXPECT_EQ (host.module->flashByte (0xFFFFFF), 0x00);
}

TEST (VirtualModule, EraseAnywhereInASectorErasesTheSector)
{
    HostHarness host ("qzt242");
    host.erase (0x40000);
    host.write (0x40000, Bytes (8192, 0x00));
    EXPECT_EQ (host.erase (0x41000), 0x00);
    EXPECT_EQ (host.module->flashByte (0x40000), 0xFF);
}

TEST (VirtualModule, AFullSizeFlashCostsWhatIsWritten)
{
    HostHarness host ("full-size");
    const size_t before = host.module->flashBytesAllocated();
    host.erase (0xBFE0000);
    host.write (0xBFE0000, patternBytes (3 * 4096, 4));
    EXPECT_EQ (host.module->flashBytesAllocated(), before + 3u * 4096u);
}

} // namespace
} // namespace corvane::test
