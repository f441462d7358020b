// Covers: update/EventHandling.cpp, update/UpdateRun.cpp, update/KeptPaceBook.cpp, update/FirmwareSelection.cpp, update/FlashOperations.cpp, update/FlashOperationRun.cpp, update/FlashChain.cpp, update/RunWatching.cpp, update/WorkflowWatch.cpp, update/StepMachine.cpp, update/UpdateController.cpp, update/UpdateModes.cpp, update/PlannedUpdate.cpp, update/UpdateProcedures.cpp, link/Communication.cpp, link/Discovery.cpp, link/FileOperations.cpp, link/PortSharing.cpp, sim/DemoFiles.cpp, sim/ModulePresets.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, platform/MessagePump.cpp
// Resumed and changed-only updates over the virtual module: an update cut in its write is
// continued from its record; a record that no longer fits is never used; a changed-only
// update rewrites only the erase units that differ. Every run ends with the success text
// and a flash equal to the image, or with a warning and no success; a run after a failed
// one finishes the update.
#include "FaultRuns.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace corvane::test
{
namespace
{
using modulewire::DecodedFrame;
using modulewire::HostFrame;

struct OutcomeLog : UpdateOutcomes
{
    struct Step
    {
        ProgressPhase phase;
        int64_t done, total;
        std::optional<double> left; // the time left the workflow said with it
    };
    std::vector<Step> steps;
    std::function<std::optional<double>()> timeLeft;
    void progress (ProgressPhase phase, int64_t done, int64_t total) override
    {
        steps.push_back ({ phase, done, total, timeLeft ? timeLeft() : std::nullopt });
    }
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
            log.timeLeft = [this] { return controller->remainingSeconds(); };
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
        EXPECT_EQ (log.resumes[0].compared, offer->verifiedBlocks) << "every recorded block is compared";
        EXPECT_EQ (log.resumes[0].equal, offer->verifiedBlocks);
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

TEST_F (ResumeRuns, FaultsWhileTheRecordedBlocksAreComparedAndAfterEndWithAWarningAndTheNextRunFinishes)
{
    const FaultCase cases[] = {
        { "unplugged during the compare's reads", FaultKind::unplug, HostFrame::readRequest },
        { "silent during the compare's reads", FaultKind::silence, HostFrame::readRequest },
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
            // The chip route's first write after the compare is its program at 0x40000,
            // which the block there overwrites last.
            expectFaultRunEnded (c.fault == FaultKind::bitFlip && juce::String (route.preset) != "s29gl");

            // Resumed when the record still holds, else from the start: the flash ends right.
            const auto after = flashLeftBehind();
            run (after, UpdateMode::resume);
            EXPECT_TRUE (updated()) << view.lastWarning();
        }
}

// A record is a hint of where writing starts, never a proof: a flash that changed since
// (a block spoiled, or another module of the same model a version behind) is found by
// the compare of every recorded block, and the update still ends equal to the image.
TEST_F (ResumeRuns, AResumeOverAFlashChangedSinceItsRecordRewritesWhatDiffersAndEndsEqualToTheImage)
{
    struct SpoilCase
    {
        const char* name;
        std::function<std::vector<int> (int verified)> blocks; // recorded blocks changed, in the route's order
    };
    const SpoilCase spoils[] = {
        { "the last verified block", [] (int verified) { return std::vector<int> { verified - 1 }; } },
        { "one block in the middle", [] (int verified) { return std::vector<int> { verified / 2 }; } },
        { "several blocks", [] (int verified) { return std::vector<int> { 1, verified / 2, verified - 2 }; } },
    };
    for (const auto& route : routeCases)
        for (const auto& spoil : spoils)
        {
            SCOPED_TRACE (juce::String (route.name) + ": " + spoil.name);
            startAfresh();
            prepare (route);
            auto left = cutUpdate();
            const auto recorded = juce::JSON::parse (record());
            const int verified = recorded["verified_blocks"];
            ASSERT_GE (verified, 4);
            // Both routes write the blocks before the chip route's last three in ascending
            // flash order from the route's first block on, which is its image offset.
            const int64_t firstBlock = juce::String (route.preset) == "s29gl" ? 0 : 0x60000;
            const auto changed = spoil.blocks (verified);
            for (const auto b : changed)
                for (int k = 0; k < 16; ++k)
                    left[0][(size_t) (firstBlock + b * 0x20000 + 0x1000 + k)] ^= 0xA5;

            run (left, UpdateMode::resume);
            EXPECT_TRUE (updated()) << view.lastWarning();
            ASSERT_EQ (log.resumes.size(), 1u);
            const auto& r = log.resumes[0];
            EXPECT_EQ (r.result, ResumeReport::Result::differs);
            EXPECT_EQ (r.compared, verified);
            EXPECT_EQ (r.equal, verified - (int) changed.size());
            ASSERT_EQ (r.differingImageOffsets.size(), changed.size());
            for (size_t i = 0; i < changed.size(); ++i)
                EXPECT_EQ (r.differingImageOffsets[i], firstBlock + changed[i] * 0x20000);
            // Not a whole update: written again are the changed blocks' erase units (two
            // blocks each on split flash), the rest from the unit of the first unverified
            // block, and on the chip route the two blocks its opening writes over (the last
            // two in its order). One write frame per block, besides the opening's.
            const bool split = juce::String (route.preset) == "s29gl";
            std::set<int> rewritten;
            for (const auto b : changed)
                rewritten.insert ({ split ? b & ~1 : b, split ? b | 1 : b });
            for (int b = split ? verified & ~1 : verified; b < 16; ++b)
                rewritten.insert (b);
            if (! split)
                rewritten.insert ({ 14, 15 });
            EXPECT_EQ (writesSeen, wholeWrites - (16 - (int) rewritten.size()));
            EXPECT_EQ (r.rewritten, (int) std::count_if (rewritten.begin(), rewritten.end(), [&] (int b) { return b < verified; }));
            EXPECT_FALSE (record().existsAsFile()) << "success removes the record";
        }
}

// What a resumed and a changed-only run show while they run: during the compare no time
// left (the writing to come has no measured rate yet, and the compare's alone would say
// too little); the writing's progress goes on from the share the flash already holds to
// the whole; the bar never goes back.
TEST_F (ResumeRuns, AResumedOrChangedOnlyRunShowsItsProgressFromTheShareInPlaceToTheEnd)
{
    for (const auto& route : routeCases)
        for (const auto runMode : { UpdateMode::resume, UpdateMode::changedOnly })
        {
            const bool split = juce::String (route.preset) == "s29gl", resume = runMode == UpdateMode::resume;
            SCOPED_TRACE (juce::String (route.name) + (resume ? ", resumed" : ", changed only"));
            startAfresh();
            prepare (route);
            ChipFlash flash;
            std::set<int> rewritten; // the route's blocks written again
            if (resume)
            {
                flash = cutUpdate();
                const int verified = juce::JSON::parse (record())["verified_blocks"];
                for (int b = split ? verified & ~1 : verified; b < 16; ++b)
                    rewritten.insert (b);
            }
            else
            {
                run ({}, UpdateMode::whole);
                flash = flashLeftBehind();
                flash[0][0xA0000 + 17] ^= 0xFF; // block 0xA0000: split flash, the unit of blocks 4 and 5; chip route, block 2
                rewritten = split ? std::set<int> { 4, 5 } : std::set<int> { 2 };
            }
            if (! split)
                rewritten.insert ({ 14, 15 }); // what the opening writes over

            // Each look at the clock 40 ms later: the compare's reads get a sound rate soon.
            double now = 0.0;
            platform.clock = [&now] { return now += 40.0; };
            run (flash, runMode);
            platform.clock = {};
            ASSERT_TRUE (updated()) << view.lastWarning();

            std::vector<OutcomeLog::Step> compare, writing;
            for (const auto& s : log.steps)
                (s.phase == ProgressPhase::verifying ? compare : writing).push_back (s);
            ASSERT_FALSE (compare.empty());
            for (const auto& s : compare)
                EXPECT_FALSE (s.left.has_value()) << "a time left during the compare, at " << s.done << " of " << s.total;
            std::vector<OutcomeLog::Step> written;
            for (const auto& s : writing)
                if (s.phase == ProgressPhase::writing)
                    written.push_back (s);
            ASSERT_FALSE (written.empty());
            EXPECT_EQ (written.front().done * 16, (16 - (int64_t) rewritten.size()) * written.front().total)
                << written.front().done << " of " << written.front().total;
            EXPECT_EQ (written.back().done, written.back().total);
            // Three blocks written give no sound rate; the resumed runs write more.
            if (resume)
            {
                EXPECT_TRUE (std::any_of (written.begin(), written.end(), [] (const auto& s) { return s.left.has_value(); }))
                    << "no time left once the writing's rate is measured";
            }
            // The bar up to its full (the success text then takes it away); split flash
            // starts each pass's bar anew, as a whole update does.
            const auto& bar = view.progressValues;
            const auto full = std::find (bar.begin(), bar.end(), 1.0);
            ASSERT_NE (full, bar.end());
            if (! split)
            {
                EXPECT_TRUE (std::is_sorted (bar.begin(), full + 1));
            }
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
