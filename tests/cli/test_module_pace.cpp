// Covers: cli/ConsoleView.cpp, cli/JsonLog.cpp, cli/Options.cpp, cli/PortListing.cpp, cli/RunSession.cpp, cli/UpdateRun.cpp, cli/main.cpp, update/EventHandling.cpp, update/UpdateRun.cpp, update/KeptPaceBook.cpp, update/FirmwareSelection.cpp, update/FlashOperations.cpp, update/FlashOperationRun.cpp, update/PaceRecord.cpp, update/RunWatching.cpp, update/WorkflowWatch.cpp, update/StepMachine.cpp, update/UpdateController.cpp, update/UpdateModes.cpp, update/UpdateProcedures.cpp, link/Communication.cpp, link/Discovery.cpp, link/FileOperations.cpp, link/PortSharing.cpp, sim/DemoFolder.cpp, sim/ModulePresets.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, platform/MessagePump.cpp, platform/MidiSystemLinux.cpp, platform/Platform.cpp, platform/PlatformLinux.cpp, platform/SleepHoldLinux.cpp
// A virtual module at a real module's pace takes, by its own clock, the time the update
// notices promise: each preset's update of its model's notice size lasts between once
// and one and a half times the notice's time. The run itself takes no real time: the
// model's clock adds up what the wire and the flash would take.
#include "SessionRig.h"
#include "ToolRuns.h"
#include "cli/JsonLog.h"
#include "update/PaceRecord.h"

#include <nlohmann/json.hpp>

namespace corvane::cli::rig
{
namespace
{
TEST (ModulePace, EachPresetsNoticeSizeUpdateTakesItsNoticesTimeByTheModel)
{
    struct Case
    {
        const char* preset;
        int64_t imageSize;   // the size from which the model's notice is shown
        double noticeMinutes; // "Update time may be over ..."
    };
    const Case cases[] = {
        { "qzt242", 0x800000, 20 }, { "qzt242-kp3800", 0x800000, 30 }, { "qzt205", 0x800000, 5 },
        { "km52", 0x400000, 5 },    { "s29gl", 0x800000, 30 },         { "full-size", 0x4000000, 120 },
        { "plain-blocks", 0x800000, 20 },
    };
    // regular-ping and regular-listed restart into their updater first, which takes a
    // second session; their updaters keep the pace of qzt205 and qzt242.
    EXPECT_EQ (realisticTiming ("regular-ping").hostToModuleBytesPerSecond, realisticTiming ("qzt205").hostToModuleBytesPerSecond);
    EXPECT_EQ (realisticTiming ("regular-listed").hostToModuleBytesPerSecond, realisticTiming ("qzt242").hostToModuleBytesPerSecond);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.preset);
        Rig rig (c.preset, c.imageSize);
        rig.config.timing = realisticTiming (c.preset);
        ASSERT_EQ (rig.run ({}, 36000.0), Outcome::succeeded) << rig.errorText();
        const auto minutes = rig.module->modelledMs() / 60000.0;
        EXPECT_GE (minutes, c.noticeMinutes);
        EXPECT_LE (minutes, 1.5 * c.noticeMinutes);
        EXPECT_TRUE (rig.outputText().contains ("Update time may be over")) << "not the notice's size";
    }
}

} // namespace
} // namespace corvane::cli::rig

namespace corvane::cli::rig
{
namespace
{
// A whole update, then a changed-only one that rewrites one erase unit (and those the
// update's opening writes over), then another whole one: the third still says how long
// it takes, within 10 % of what it then takes, at the pace the first measured. What the
// small run measured of its few blocks does not replace a whole update's rates. Per
// route kind: the chip
// route writes in one program pass, split flash erases in a pass of its own first.
TEST (ModulePace, AChangedOnlyRunOfOneUnitLeavesTheWholeUpdatesPaceToTheNext)
{
    for (const char* preset : { "qzt242", "s29gl" })
    {
        SCOPED_TRACE (preset);
        Rig rig (preset, 0x800000);
        rig.config.timing = realisticTiming (preset);
        rig.platform.clock = [&] { return rig.module->modelledMs(); };
        JsonLog log;
        const auto logFile = rig.scratch.dir.getSiblingFile (rig.scratch.dir.getFileName() + ".jsonl");
        rig.beforeDelivery = [&] { rig.session->setLog (&log); };

        ASSERT_EQ (rig.run ({}, 36000.0), Outcome::succeeded) << rig.errorText();
        const auto paceFile = rig.session->controller().paceRecordFile();
        const auto afterWhole = readKeptPace (paceFile);
        ASSERT_TRUE (afterWhole);
        ASSERT_FALSE (afterWhole->rates[(size_t) WorkSegment::Kind::read]) << "a whole update reads nothing first";

        // The flash holds the image but for one byte in the middle.
        juce::MemoryBlock image;
        ASSERT_TRUE (rig.demo.image.loadFileAsData (image));
        rig.startFlash.assign ((const uint8_t*) image.getData(), (const uint8_t*) image.getData() + image.getSize());
        rig.startFlash[rig.startFlash.size() / 2] ^= 0x5A;
        rig.task.changedOnly = true;
        ASSERT_EQ (rig.run ({}, 36000.0), Outcome::succeeded) << rig.errorText();
        ASSERT_TRUE (rig.outputText().contains ("Changed only: ")) << rig.outputText();
        const auto afterChangedOnly = readKeptPace (paceFile);
        ASSERT_TRUE (afterChangedOnly);
        for (const auto kind : { WorkSegment::Kind::erase, WorkSegment::Kind::write })
            EXPECT_EQ (afterChangedOnly->rates[(size_t) kind], afterWhole->rates[(size_t) kind]) << (int) kind;

        rig.startFlash.clear();
        rig.task.changedOnly = false;
        ASSERT_TRUE (log.open (logFile));
        ASSERT_EQ (rig.run ({}, 36000.0), Outcome::succeeded) << rig.errorText();
        const double took = rig.module->modelledMs() / 1000.0; // each run plugs a module anew
        juce::String why;
        ASSERT_TRUE (log.close (why)) << why;
        const auto expected = test::tool::logEvents (logFile, "expected_time");
        logFile.deleteFile();
        ASSERT_EQ (expected.size(), 1) << rig.outputText();
        const auto seconds = (double) nlohmann::json::parse (expected[0].toStdString())["seconds"].get<int64_t>();
        EXPECT_NEAR (seconds, took, 0.1 * took);
    }
}

} // namespace
} // namespace corvane::cli::rig
