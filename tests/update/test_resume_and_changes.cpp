// Resumed and changed-only updates over the virtual module: an update cut in its write is
// continued from its record; a record that no longer fits is never used; a changed-only
// update rewrites only the erase units that differ. Every run ends with the success text
// and a flash equal to the image, or with a warning and no success; a run after a failed
// one finishes the update.
#include "FaultRuns.h"

#include <map>

namespace corvane::test
{
namespace
{
using modulewire::DecodedFrame;
using modulewire::HostFrame;

struct OutcomeLog : UpdateOutcomes
{
    std::vector<ResumeReport> resumes;
    std::vector<SkipReport> skips;
    std::vector<juce::String> ignored;
    void resumeChecked (const ResumeReport& r) override { resumes.push_back (r); }
    void unitsSkipped (const SkipReport& r) override { skips.push_back (r); }
    void resumeRecordIgnored (const juce::String& why) override { ignored.push_back (why); }
};

struct RouteCase
{
    const char* name;
    const char* preset;
    int64_t imageSize;
};
const RouteCase routeCases[] = {
    { "chip route", "qzt242", 0x200000 },  // opening jobs, 16 blocks programmed one by one
    { "split flash", "s29gl", 0x200000 },  // an erase pass of 8 units, then 16 blocks written
};

// A fault set off at the first frame of a kind after UPDATE.
struct FaultCase
{
    const char* name;
    FaultKind fault;
    HostFrame at;
};

class ResumeRuns : public FaultRuns
{
public:
    OutcomeLog log;
    juce::File image;
    ModuleConfig config;
    int writesSeen = 0; // write-address frames of the last run, after UPDATE

    void prepare (const RouteCase& route, uint32_t seed = 21)
    {
        config = presetConfig (route.preset);
        writeDriver ("fit.bin", config.driver);
        writeAllSupportFiles();
        ImageSpec spec;
        spec.size = route.imageSize;
        spec.seed = seed;
        image = writeImage ("Kp300_resume.bin", spec);
    }

    // A run in `mode` on a module holding `flash`; `cutAtWrite` > 0 unplugs the module at
    // that write-address frame after UPDATE, `faultAfterUpdate` sets a fault off at the
    // first frame of `faultFrame` after UPDATE.
    bool run (const ChipFlash& flash, UpdateMode mode, int cutAtWrite = 0, FaultKind fault = FaultKind::unplug,
              HostFrame faultFrame = HostFrame::identifyQuery)
    {
        writesSeen = 0;
        bool pressed = false, armed = false;
        log = OutcomeLog();
        auto watcher = [&, cutAtWrite, fault, faultFrame] (const DecodedFrame& f, FaultCounter& counter)
        {
            if (! pressed)
                return;
            if (f.kind == HostFrame::writeAddress && ++writesSeen == cutAtWrite)
                counter.plan ({ FaultKind::unplug, counter.occurrences (FaultKind::unplug) + 1 });
            if (! armed && faultFrame != HostFrame::identifyQuery && f.kind == faultFrame)
            {
                armed = true;
                counter.plan ({ fault, counter.occurrences (fault) + 1 });
            }
        };
        return runUpdate (config, flash, image, false, watcher, [&] {
            controller->setOutcomes (&log);
            EXPECT_TRUE (controller->setUpdateMode (mode));
            pressed = true;
        });
    }

    bool updated() { return view.warnings.empty() && successShown() && flashHolds (image, 0, 0, image.getSize()); }

    // A run with a fault: a warning and no success text, or, where the fault harms
    // nothing (a bit flipped in what a later block overwrites, a packet asked again), the
    // success text over a flash equal to the image. Never success over another flash.
    void expectFaultRunEnded (bool harmless)
    {
        if (harmless)
            EXPECT_TRUE (updated()) << view.lastWarning();
        else
        {
            EXPECT_FALSE (successShown());
            EXPECT_FALSE (view.warnings.empty());
        }
    }
    juce::File record() const { return doc().getChildFile ("update-progress.json"); }

    // The record, with `field` set to `value`.
    void editRecord (const char* field, const juce::var& value)
    {
        auto parsed = juce::JSON::parse (record());
        ASSERT_TRUE (parsed.isObject());
        parsed.getDynamicObject()->setProperty (field, value);
        ASSERT_TRUE (record().replaceWithText (juce::JSON::toString (parsed)));
    }

    // A whole run's write frames, then a run cut at about 60 % of them: the record and
    // the flash it left behind.
    ChipFlash cutUpdate()
    {
        run ({}, UpdateMode::whole);
        const int whole = writesSeen;
        EXPECT_TRUE (updated());
        run ({}, UpdateMode::whole, whole * 6 / 10);
        EXPECT_FALSE (successShown());
        EXPECT_FALSE (view.warnings.empty());
        EXPECT_TRUE (record().existsAsFile());
        wholeWrites = whole;
        return flashLeftBehind();
    }
    int wholeWrites = 0;
};

TEST_F (ResumeRuns, AnUpdateCutInItsWriteContinuesFromItsRecordAndEndsEqualToTheImage)
{
    for (const auto& route : routeCases)
    {
        SCOPED_TRACE (route.name);
        startAfresh();
        prepare (route);
        const auto left = cutUpdate();

        // What the window asks and the command line says: the record fits this image.
        std::optional<ResumeOffer> offer;
        runUpdate (config, left, image, false, {}, [&] {
            offer = controller->resumeOffer();
            controller->setOutcomes (&log);
            controller->setUpdateMode (UpdateMode::resume);
        });
        ASSERT_TRUE (offer.has_value());
        EXPECT_GT (offer->percent, 20);
        EXPECT_LT (offer->percent, 90);
        EXPECT_TRUE (updated()) << view.lastWarning();
        ASSERT_EQ (log.resumes.size(), 1u);
        EXPECT_EQ (log.resumes[0].result, ResumeReport::Result::continued);
        EXPECT_GE (log.resumes[0].sampled.size(), 2u);
        EXPECT_FALSE (record().existsAsFile()) << "success removes the record";

        // The same again, counting what is written: the blocks before the cut are not.
        ASSERT_TRUE (run ({}, UpdateMode::whole, wholeWrites * 6 / 10) || true);
        const auto leftAgain = flashLeftBehind();
        run (leftAgain, UpdateMode::resume);
        EXPECT_TRUE (updated()) << view.lastWarning();
        ASSERT_EQ (log.resumes.size(), 1u);
        // One write frame per block, besides the opening jobs: exactly the blocks before
        // the one it continued from are left as they were.
        EXPECT_GT (log.resumes[0].fromBlock, 0);
        EXPECT_EQ (writesSeen, wholeWrites - log.resumes[0].fromBlock);
    }
}

TEST_F (ResumeRuns, ARecordThatNoLongerFitsIsNeverUsedAndTheUpdateStartsOver)
{
    const RouteCase route = routeCases[0];
    struct Case
    {
        const char* name;
        std::function<void (ResumeRuns&, ChipFlash&)> change;
        bool offered;     // the record still names this update
        bool saysIgnored; // a record that cannot be read is reported
    };
    const Case cases[] = {
        { "a recorded block changed in the flash",
          [] (ResumeRuns&, ChipFlash& flash) { flash[0][0x60000 + 5] ^= 0x5A; }, // the first block the route writes
          true, false },
        { "the image changed",
          [] (ResumeRuns& t, ChipFlash&) {
              ImageSpec spec;
              spec.size = 0x200000;
              spec.seed = 77;
              t.image = t.writeImage ("Kp300_resume.bin", spec);
          },
          false, false },
        { "the model changed", [] (ResumeRuns& t, ChipFlash&) { t.editRecord ("model", "Kp500"); }, false, false },
        { "the driver changed",
          [] (ResumeRuns& t, ChipFlash&) { t.editRecord ("driver_sha256", juce::String::repeatedString ("0", 64)); }, false, false },
        { "a broken record",
          [] (ResumeRuns& t, ChipFlash&) { t.record().replaceWithText ("{\"format\":1,\"image_sha"); }, false, true },
        { "a record past its route's blocks", [] (ResumeRuns& t, ChipFlash&) { t.editRecord ("verified_blocks", 999); }, false,
          true },
        { "a record whose last block is not where its count says",
          [] (ResumeRuns& t, ChipFlash&) { t.editRecord ("last_image_offset", 0x1000); }, false, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        startAfresh();
        prepare (route);
        auto left = cutUpdate();
        c.change (*this, left);

        std::optional<ResumeOffer> offer;
        runUpdate (config, left, image, false, {}, [&] {
            controller->setOutcomes (&log);
            offer = controller->resumeOffer();
            controller->setUpdateMode (UpdateMode::resume); // asked for all the same
        });
        EXPECT_EQ (offer.has_value(), c.offered);
        EXPECT_EQ (! log.ignored.empty(), c.saysIgnored);
        EXPECT_TRUE (updated()) << view.lastWarning();
        if (c.offered)
        {
            ASSERT_EQ (log.resumes.size(), 1u);
            EXPECT_EQ (log.resumes[0].result, ResumeReport::Result::differs);
        }
        else
            EXPECT_TRUE (log.resumes.empty());
    }
}

TEST_F (ResumeRuns, FaultsWhileTheSampleIsComparedAndAfterItEndWithAWarningAndTheNextRunFinishes)
{
    const FaultCase cases[] = {
        { "unplugged during the sample's reads", FaultKind::unplug, HostFrame::readRequest },
        { "silent during the sample's reads", FaultKind::silence, HostFrame::readRequest },
        { "unplugged at the first write after it", FaultKind::unplug, HostFrame::writeAddress },
        { "a bit that does not take after it", FaultKind::bitFlip, HostFrame::writeAddress },
    };
    for (const auto& route : routeCases)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (route.name) + ": " + c.name);
            startAfresh();
            prepare (route);
            const auto left = cutUpdate();
            run (left, UpdateMode::resume, 0, c.fault, c.at);
            // The chip route's first write after the sample is its program at 0x40000,
            // which the block there overwrites last.
            expectFaultRunEnded (c.fault == FaultKind::bitFlip && juce::String (route.preset) != "s29gl");

            // Resumed when the record still holds, else from the start: the flash ends right.
            const auto after = flashLeftBehind();
            run (after, UpdateMode::resume);
            EXPECT_TRUE (updated()) << view.lastWarning();
        }
}

TEST_F (ResumeRuns, ChangedOnlyRewritesTheUnitsThatDifferAndLeavesTheOthers)
{
    for (const auto& route : routeCases)
    {
        SCOPED_TRACE (route.name);
        startAfresh();
        prepare (route);
        run ({}, UpdateMode::whole);
        ASSERT_TRUE (updated());
        const int whole = writesSeen;
        auto flash = flashLeftBehind();

        // The new image differs from the flash in one block; on split flash, a block of
        // its erase unit is all 0xFF in the new image.
        juce::MemoryBlock bytes;
        ASSERT_TRUE (image.loadFileAsData (bytes));
        auto* data = static_cast<uint8_t*> (bytes.getData());
        data[0xA0000 + 17] ^= 0xFF;
        const bool split = juce::String (route.preset) == "s29gl";
        if (split)
            std::fill (data + 0xE0000, data + 0x100000, (uint8_t) 0xFF); // the unit 0xC0000..0xFFFFF
        data[0xC0000] ^= 0x01;
        ASSERT_TRUE (image.replaceWithData (bytes.getData(), bytes.getSize()));

        run (flash, UpdateMode::changedOnly);
        EXPECT_TRUE (updated()) << view.lastWarning();
        ASSERT_EQ (log.skips.size(), 1u);
        const auto& skip = log.skips[0];
        EXPECT_EQ (skip.units, split ? 8 : 16);
        // Chip route: the two blocks that differ and the two the opening jobs write over.
        EXPECT_EQ (skip.skippedUnits, split ? 6 : 12);
        EXPECT_EQ (skip.blankBlocks, split ? 1 : 0);
        EXPECT_LT (writesSeen, whole / 2) << "whole update: " << whole << " writes";

        // Nothing differs now: nothing is written, and the update still ends in success.
        run ({ module->readFlash (0, (size_t) image.getSize()) }, UpdateMode::changedOnly);
        EXPECT_TRUE (updated()) << view.lastWarning();
        EXPECT_EQ (writesSeen, 0);
    }
}

// Split flash whose sectors hold two erase units: erasing the unit that differs erases
// its neighbour too, which changed-only leaves out as equal to the image. No update of
// such a flash may end in success over that.
TEST_F (ResumeRuns, ChangedOnlyNeverClaimsSuccessWhenAnEraseReachesPastItsUnit)
{
    const FlashRegions bigSectors { { 512, 64 } }; // 32 MiB in sectors of two units each
    prepare (routeCases[1]);
    config.chips = { { 0, bigSectors }, { 0x8000000, bigSectors } };
    config.driver.regions = bigSectors;
    writeDriver ("fit.bin", config.driver);
    // The flash holds the image but for one byte in block 0: only its unit differs.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (image.loadFileAsData (bytes));
    ChipFlash flash { { (const uint8_t*) bytes.getData(), (const uint8_t*) bytes.getData() + bytes.getSize() } };
    flash[0][17] ^= 0xFF;
    run (flash, UpdateMode::changedOnly);
    if (successShown())
        EXPECT_TRUE (updated()) << "success over a flash that is not the image";
    else
        EXPECT_FALSE (view.warnings.empty());
}

TEST_F (ResumeRuns, ChangedOnlyWithFaultsNeverClaimsSuccessAndTheNextRunFinishes)
{
    const FaultCase cases[] = {
        { "unplugged while the units are read", FaultKind::unplug, HostFrame::readRequest },
        { "a read packet dropped", FaultKind::dropPacket, HostFrame::readRequest },
        { "a bit that does not take", FaultKind::bitFlip, HostFrame::writeAddress },
        { "unplugged at the first write", FaultKind::unplug, HostFrame::writeAddress },
    };
    for (const auto& route : routeCases)
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (route.name) + ": " + c.name);
            startAfresh();
            prepare (route, 31);
            // The flash holds an older image: every unit differs.
            run ({}, UpdateMode::changedOnly, 0, c.fault, c.at);
            const bool chipRoute = juce::String (route.preset) != "s29gl";
            // A dropped packet is asked for again; on the chip route the first write is
            // the program at 0x40000, which the block there overwrites last.
            expectFaultRunEnded (c.fault == FaultKind::dropPacket || (c.fault == FaultKind::bitFlip && chipRoute));
            run (flashLeftBehind(), UpdateMode::changedOnly);
            EXPECT_TRUE (updated()) << view.lastWarning();
        }
}

} // namespace
} // namespace corvane::test
