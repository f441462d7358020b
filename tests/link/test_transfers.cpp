// Covers: link/Communication.cpp, link/Discovery.cpp, link/FileOperations.cpp, link/PortSharing.cpp, sim/DemoFiles.cpp, sim/ModulePresets.cpp, sim/ModuleWire.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, platform/MessagePump.cpp
// The transfer engine end to end against the virtual module: driver upload, command
// 05, programming, erasing, plain writes and zero fills.
#include "LinkFixture.h"

namespace corvane::test
{
namespace
{
// A linked module of the given preset with its driver uploaded.
struct Linked : LinkFixture
{
    // config is declared before module, so it copies c first and c is moved into addModule only
    // afterwards; with the two members swapped, config would copy a moved-from object.
    explicit Linked (ModuleConfig c) : config (c), module (addModule (std::move (c)))
    {
        // The driver goes over a link that is already up. Tests below compare the whole event list
        // after one operation, so no event of this upload may be left in it.
        linkUp();
        uploadDriver (config);
    }
    ModuleConfig config;
    VirtualModule& module;
};

// There is no bounds check, so from + count may not exceed b.size(). A count of 0 gives an empty
// result, which some program cases rely on.
Bytes slice (const Bytes& b, size_t from, size_t count)
{
    return Bytes (b.begin() + (std::ptrdiff_t) from, b.begin() + (std::ptrdiff_t) (from + count));
}
} // namespace

TEST (Transfers, DriverUploadBuildsTheSectorTableAndCompletesWithZero)
{
    auto config = presetConfig ("qzt242");
    config.driver.programBody = patternBytes (5000, 9); // a driver of two blocks
    LinkFixture f;
    auto& module = f.addModule (config);
    f.linkUp();

    f.link->loadDriverFile (f.driverFor (config));
    // Loading only starts the upload: the state is read before settle lets link and module
    // exchange their frames, and completion is looked for after it.
    EXPECT_EQ (f.link->engineState(), EngineState::driverUpload);
    f.settle();
    EXPECT_EQ (f.events.codes(), std::vector<int> { 0 });
    EXPECT_EQ (module.framesSeen (HostFrame::driverUpload), 1);
    EXPECT_EQ (module.framesSeen (HostFrame::dataBlock), 2);

    // (8 KiB × 8), (64 KiB × 255): 263 sectors ending at 16 MiB.
    const auto& table = f.link->sectorTable();
    ASSERT_EQ (table.size(), 263u);
    // Entry 7 is the last small sector, at 7 × 0x2000 = 0xE000. It ends at 0x10000, where the
    // large ones begin, and 255 × 0x10000 more bytes reach 0x1000000.
    EXPECT_EQ (table[7].offset, 0xE000);
    EXPECT_EQ (table[7].size, 8192);
    EXPECT_EQ (table[8].offset, 0x10000);
    EXPECT_EQ (table[8].size, 65536);
    EXPECT_EQ (table.back().offset + table.back().size, 0x1000000);

    // The module runs the uploaded driver on command 05 with value 0.
    f.events.events.clear();
    f.link->sendCommand05 (0);
    f.settle();
    EXPECT_TRUE (module.lastDriverAccepted());
    EXPECT_EQ (f.events.events, (std::vector<Event> { { 43, 0, event::driverAccepted } }));
}

TEST (Transfers, DriverFromMemoryIsUploadedTheSameWay)
{
    auto config = presetConfig ("qzt242");
    LinkFixture f;
    auto& module = f.addModule (config);
    f.linkUp();
    const auto driver = makeDriverBytes (config.driver);
    f.link->loadDriverData (driver.data(), driver.size());
    f.settle();
    EXPECT_EQ (f.events.codes(), std::vector<int> { 0 });
    EXPECT_EQ (f.link->sectorTable().size(), 263u);
    f.link->sendCommand05 (0);
    f.settle();
    EXPECT_TRUE (module.lastDriverAccepted());
}

TEST (Transfers, CommandFiveReportsWhetherTheModuleTookTheDriver)
{
    struct Case
    {
        const char* name;
        bool accepted;  // by the module
        Event expected; // what the link reports
    };
    // The module runs the uploaded driver on the first command 05 with value 0 and
    // refuses it from the second time on.
    const Case cases[] = {
        { "accepted (status 00)", true, { 43, 0, event::driverAccepted } },
        { "refused (status 01) after an acceptance", false, { 43, 0, 0 } },
    };
    // The 2 is the driver run from which refusals begin, so the cases must run in this order on
    // one module: a fresh module per case would accept both.
    const auto config = presetConfig ("qzt242", { { FaultKind::rejectDrivers, 2 } });
    LinkFixture f;
    auto& module = f.addModule (config);
    f.linkUp();
    f.uploadDriver (config);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        f.events.events.clear();
        f.link->sendCommand05 (0);
        EXPECT_EQ (f.link->engineState(), EngineState::command05);
        f.settle();
        EXPECT_EQ (module.lastDriverAccepted(), c.accepted);
        EXPECT_EQ (f.events.events, std::vector<Event> { c.expected });
        EXPECT_FALSE (f.link->timerActive());
    }
}

TEST (Transfers, ProgramFileErasesExactlyTheCoveringSectorsAndWritesTheRegion)
{
    struct Case
    {
        const char* name;
        // The calls take offsets and lengths in 16-bit words while the remaining fields are bytes,
        // so word values are doubled to compare them: flashWords 0x10000 is byte 0x20000.
        int fileWords, flashWords, lengthWords;
        int32_t eraseFrom, eraseTo;    // bytes
        int sectorsErased;
        int32_t written;               // bytes written from the start of the erased range
    };
    // Second case: 2500 words are 5000 bytes, extended to the sector's 0x2000. Third: bytes 0x6000
    // to 0x12000 touch five 8 KiB sectors and the one from 0x10000 to 0x20000, so writing goes on
    // to 0x20000, 0x1A000 bytes in all. Fourth: the file offset is byte 0x58000 of 0x60000, so
    // with length 0 only 0x8000 bytes are written and the rest of the erased sector stays blank.
    const Case cases[] = {
        { "one 64 KiB sector", 0, 0x10000, 0x8000, 0x20000, 0x30000, 1, 0x10000 },
        { "end inside a sector grows to its end", 0x1000, 0, 2500, 0, 0x2000, 1, 0x2000 },
        { "boot sectors into a large one", 0, 0x3000, 0x6000, 0x6000, 0x20000, 6, 0x1A000 },
        { "growth stops at the end of the data", 0x2C000, 0x20000, 0, 0x40000, 0x50000, 1, 0x8000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Linked f (presetConfig ("qzt242"));
        const auto old = patternBytes (0x60000, 7);
        // The flash is filled beforehand with another pattern than the image's, because on blank
        // flash a stray erase outside the range would go unseen.
        f.module.loadFlash (0, old.data(), old.size());
        const auto image = patternBytes (0x60000, 3);
        const auto file = f.scratch.file ("image.bin");
        writeBytes (file, image);

        EXPECT_FALSE (f.link->programFile (file, 0, c.fileWords, c.flashWords, c.lengthWords));
        EXPECT_EQ (f.link->timerPeriod(), 500);
        f.settle();

        EXPECT_EQ (f.events.codes(), std::vector<int> { 0 });
        EXPECT_FALSE (f.link->timerActive());
        EXPECT_EQ (f.module.framesSeen (HostFrame::sectorErase), c.sectorsErased);
        // The counter runs from the module's creation. In the third case 0x1A000 / 4096 = 26
        // blocks, 27 with the driver's.
        EXPECT_EQ (f.module.framesSeen (HostFrame::dataBlock), 1 + c.written / 4096); // + the driver's
        const auto flash = f.module.readFlash (0, 0x60000);
        // The four comparisons together cover all 0x60000 bytes: old data, image, erased but
        // unwritten bytes, old data again. Where the writing fills the erased range, the third
        // compares two empty buffers.
        EXPECT_EQ (slice (flash, 0, (size_t) c.eraseFrom), slice (old, 0, (size_t) c.eraseFrom));
        EXPECT_EQ (slice (flash, (size_t) c.eraseFrom, (size_t) c.written), slice (image, (size_t) c.fileWords * 2, (size_t) c.written));
        EXPECT_EQ (slice (flash, (size_t) (c.eraseFrom + c.written), (size_t) (c.eraseTo - c.eraseFrom - c.written)),
                   Bytes ((size_t) (c.eraseTo - c.eraseFrom - c.written), 0xFF));
        EXPECT_EQ (slice (flash, (size_t) c.eraseTo, 0x60000 - (size_t) c.eraseTo), slice (old, (size_t) c.eraseTo, 0x60000 - (size_t) c.eraseTo));
    }
}

TEST (Transfers, EraseOnlyRunReportsEachSectorThenFortyThree)
{
    struct Case
    {
        const char* name;
        int flashWords, lengthWords;
        std::vector<int> sizes;
    };
    // 0x10000 words are 0x20000 bytes: 8 × 8192 + 65536. In the second case word 0x7F8000 is byte
    // 0xFF0000, the last sector; 0x40000 bytes are asked for, but the table ends at 0x1000000, so
    // one sector is erased.
    const Case cases[] = {
        { "eight boot sectors and a large one", 0, 0x10000, { 8192, 8192, 8192, 8192, 8192, 8192, 8192, 8192, 65536 } },
        { "cut at the end of the table", 0x7F8000, 0x20000, { 65536 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Linked f (presetConfig ("qzt242"));
        const auto old = patternBytes (0x20000, 5);
        f.module.loadFlash ((uint64_t) c.flashWords * 2, old.data(), old.size());

        f.link->eraseRegion (0, c.flashWords, c.lengthWords);
        f.settle();

        std::vector<Event> expected;
        for (int size : c.sizes)
            expected.push_back ({ 38, size, 0 });
        expected.push_back ({ 43, 0, 0 });
        EXPECT_EQ (f.events.events, expected);
        EXPECT_FALSE (f.link->timerActive());
        EXPECT_EQ (f.module.framesSeen (HostFrame::dataBlock), 1); // only the driver's
        int64_t erased = 0;
        for (int size : c.sizes)
            erased += size;
        EXPECT_EQ (f.module.readFlash ((uint64_t) c.flashWords * 2, (size_t) erased), Bytes ((size_t) erased, 0xFF));
    }
}

// Whether an erase is reported and ends the operation belongs to the operation that
// started it: erase-only runs and programs take turns on one link.
TEST (Transfers, EachEraseGoesOnAsItsOwnOperationSays)
{
    // One link serves all four steps, so anything an operation left behind would show in the next;
    // a fresh link per step would hide it.
    Linked f (presetConfig ("qzt242"));
    const auto image = patternBytes (0x10000, 3);
    const auto file = f.scratch.file ("image.bin");
    writeBytes (file, image);
    constexpr int32_t sectorAt = 0x20000, sectorSize = 0x10000; // one 64 KiB sector (bytes)
    struct Step
    {
        const char* name;
        bool eraseOnly;
    };
    const Step steps[] = { { "erase only", true }, { "program", false }, { "erase only again", true }, { "program again", false } };
    int sectorErases = 0;
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        f.events.events.clear();
        const auto blocksBefore = f.module.framesSeen (HostFrame::dataBlock);
        if (s.eraseOnly)
            f.link->eraseRegion (0, sectorAt / 2, sectorSize / 2);
        else
            EXPECT_FALSE (f.link->programFile (file, 0, 0, sectorAt / 2, sectorSize / 2));
        f.settle();

        // A program erases its sector too, but reports no 38 for it and ends with a single 0.
        const std::vector<Event> expected = s.eraseOnly ? std::vector<Event> { { 38, sectorSize, 0 }, { 43, 0, 0 } }
                                                        : std::vector<Event> { { 0, 0, 0 } };
        EXPECT_EQ (f.events.events, expected);
        // Each step erases one sector, programs included, so the expected total grows by one a
        // turn. EXPECT_EQ evaluates its arguments once, so the increment in it happens once.
        EXPECT_EQ (f.module.framesSeen (HostFrame::sectorErase), ++sectorErases);
        EXPECT_EQ (f.module.framesSeen (HostFrame::dataBlock) - blocksBefore, s.eraseOnly ? 0 : sectorSize / 4096);
        EXPECT_EQ (f.module.readFlash (sectorAt, sectorSize), s.eraseOnly ? Bytes ((size_t) sectorSize, 0xFF) : image);
        EXPECT_FALSE (f.link->timerActive());
    }
}

TEST (Transfers, WriteFileRegionWritesFromTheFileOffsetToTheEndWithoutErasing)
{
    // The second chip of this module starts at bank 1024: byte 0x8000000.
    Linked f (presetConfig ("s29gl"));
    const auto image = patternBytes (0x3000, 11);
    const auto file = f.scratch.file ("image.bin");
    writeBytes (file, image);
    f.link->scanPorts(); // the standing link; the timer is left at 1000 ms
    const auto period = f.link->timerPeriod();

    // File word 0x800 is byte 0x1000, and length 0 takes the 0x2000 bytes from there to the end.
    // The flash offset counts from the bank: 0x8000000 + 0x20000 = 0x8020000.
    EXPECT_FALSE (f.link->writeFileRegion (file, 1024, 0x800, 0x10000, 0));
    EXPECT_EQ (f.link->engineState(), EngineState::write);
    EXPECT_EQ (f.link->timerPeriod(), period);
    f.settle();

    EXPECT_EQ (f.events.codes(), std::vector<int> { 0 });
    EXPECT_EQ (f.module.framesSeen (HostFrame::sectorErase), 0);
    EXPECT_EQ (f.module.readFlash (0x8020000, 0x2000), slice (image, 0x1000, 0x2000));
}

TEST (Transfers, ZeroLengthWriteCompletesAtOnceWithoutSendingABlock)
{
    Linked f (presetConfig ("qzt242"));
    const auto file = f.scratch.file ("image.bin");
    writeBytes (file, patternBytes (0x2000, 1));

    // Word 0x1000 is byte 0x2000, the file's size, so nothing remains to write. The operation must
    // still report its 0, or a caller waiting for completion would not learn of it.
    EXPECT_FALSE (f.link->writeFileRegion (file, 0, 0x1000, 0x8000, 0)); // offset at the end of the file
    f.settle();
    EXPECT_EQ (f.events.codes(), std::vector<int> { 0 });
    EXPECT_EQ (f.module.framesSeen (HostFrame::writeAddress), 0);
    EXPECT_EQ (f.module.framesSeen (HostFrame::dataBlock), 1); // only the driver's
}

TEST (Transfers, ZeroFillWritesOneBlockOfZeros)
{
    Linked f (presetConfig ("qzt242"));
    // Word 0x7800 is byte 0xF000 and 0x800 words are 4096 bytes, so the fill ends exactly at
    // 0x10000; the byte there must still read 0xFF.
    f.link->zeroFill (0, 0, 0x7800, 0x800);
    EXPECT_EQ (f.link->timerPeriod(), 500);
    f.settle();
    EXPECT_EQ (f.events.codes(), std::vector<int> { 0 });
    EXPECT_FALSE (f.link->timerActive());
    EXPECT_EQ (f.module.readFlash (0xF000, 4096), Bytes (4096, 0));
    EXPECT_EQ (f.module.flashByte (0x10000), 0xFF);
}

TEST (Transfers, AChangedImageFileIsReadAgain)
{
    Linked f (presetConfig ("qzt242"));
    const auto file = f.scratch.file ("image.bin");
    const auto first = patternBytes (0x2000, 1), second = patternBytes (0x2000, 2);
    writeBytes (file, first);
    const auto stamp = file.getLastModificationTime();

    f.link->programFile (file, 0, 0, 0, 0x1000);
    f.settle();
    EXPECT_EQ (f.module.readFlash (0, 0x2000), first);

    // Same name, same size, same time to the millisecond: still other contents.
    writeBytes (file, second);
    // Writing changes the file's time, so the old stamp is put back before the second run. A cache
    // that compared only name, size and time would then program the first contents again.
    file.setLastModificationTime (stamp);
    f.link->programFile (file, 0, 0, 0, 0x1000);
    f.settle();
    EXPECT_EQ (f.module.readFlash (0, 0x2000), second);
    EXPECT_EQ (f.events.codes(), (std::vector<int> { 0, 0 }));
}

} // namespace corvane::test
