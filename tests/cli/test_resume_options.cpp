// Covers: cli/ConsoleView.cpp, cli/JsonLog.cpp, cli/Options.cpp, cli/PortListing.cpp, cli/RunSession.cpp, cli/UpdateRun.cpp, cli/main.cpp, update/ResumeRecord.cpp, update/PlannedUpdate.cpp, link/Communication.cpp, link/Discovery.cpp, link/FileOperations.cpp, link/PortSharing.cpp, sim/DemoFolder.cpp, sim/ModulePresets.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, platform/HexText.h, platform/MessagePump.cpp, platform/MidiSystemLinux.cpp, platform/Platform.cpp, platform/PlatformLinux.cpp, platform/SleepHoldLinux.cpp
// --resume and --changed-only on the command line: which options they go with, and what
// a session says of a record of an interrupted update, with and without --resume.
#include "SessionRig.h"
#include "ToolRuns.h"
#include "cli/JsonLog.h"
#include "platform/HexText.h"
#include "update/ResumeRecord.h"

#include <nlohmann/json.hpp>

namespace corvane::cli::rig
{
namespace
{
TEST (ResumeOptions, GoWithAnUpdateAndNotWithEachOther)
{
    test::ScratchFolder scratch { "corvane-resume-options-" };
    const auto dir = scratch.dir;
    ASSERT_TRUE (dir.getChildFile ("Drivers").createDirectory());
    ASSERT_TRUE (dir.getChildFile ("QzDoc").createDirectory());
    ASSERT_TRUE (dir.getChildFile ("Kp800_x.bin").replaceWithText ("x"));
    const auto image = dir.getChildFile ("Kp800_x.bin").getFullPathName();
    const juce::StringArray update { "--model", "Kp800", "--file", image, "--workdir", dir.getFullPathName() };

    struct Case
    {
        juce::StringArray extra;
        bool resume, changedOnly;
        const char* errorPart; // empty: accepted
    };
    const Case cases[] = {
        { { "--resume" }, true, false, "" },
        { { "--changed-only" }, false, true, "" },
        { { "--changed-only", "--backup", dir.getChildFile ("old.bin").getFullPathName() }, false, true, "" },
        { { "--resume", "--changed-only" }, false, false, "--resume and --changed-only cannot be combined" },
        { { "--changed-only", "--resume" }, false, false, "--resume and --changed-only cannot be combined" },
        { { "--resume", "--backup", dir.getChildFile ("old.bin").getFullPathName() }, false, false,
          "--backup does not go with --resume" },
        { { "--resume", "--resume" }, false, false, "--resume is given more than once" },
        { { "--resume=yes" }, false, false, "--resume takes no value" },
        { { "--changed-only=1" }, false, false, "--changed-only takes no value" },
    };
    for (const auto& c : cases)
    {
        auto args = update;
        args.addArray (c.extra);
        SCOPED_TRACE (args.joinIntoString (" "));
        const auto r = parseArguments (args);
        if (*c.errorPart == 0)
        {
            EXPECT_TRUE (r.error.isEmpty()) << r.error;
            EXPECT_EQ (r.options.resume, c.resume);
            EXPECT_EQ (r.options.changedOnly, c.changedOnly);
        }
        else
            EXPECT_TRUE (r.error.contains (c.errorPart)) << r.error;
    }

    // Not with the modes that update nothing.
    const std::pair<juce::StringArray, const char*> otherModes[] = {
        { { "--info", "--resume" }, "--resume does not apply to --info" },
        { { "--save", "s.bin", "--changed-only" }, "--changed-only does not apply to --save" },
        { { "--verify-only", "--model", "Kp800", "--file", image, "--resume" }, "--resume does not apply to --verify-only" },
        { { "--make-demo", "d", "--changed-only" }, "--changed-only does not apply to --make-demo" },
        { { "--list-ports", "--resume" }, "--resume does not apply to --list-ports" },
    };
    for (const auto& [args, error] : otherModes)
        EXPECT_TRUE (parseArguments (args).error.contains (error)) << args.joinIntoString (" ");

    // A usage error like the others: said before any port opens, exit status 2.
    auto clash = update;
    clash.addArray ({ "--resume", "--changed-only" });
    const auto run = test::tool::runTool (clash, dir);
    EXPECT_EQ (run.status, 2);
    EXPECT_TRUE (run.err.startsWith ("corvane-update: --resume and --changed-only cannot be combined")) << run.err;
}

// The session's log in a file of its own beside the rig's folder.
struct LoggedRig : Rig
{
    LoggedRig() : Rig ("qzt242")
    {
        EXPECT_TRUE (log.open (logFile));
        view.log = &log;
        beforeDelivery = [this] { session->setLog (&log); };
    }
    ~LoggedRig() { logFile.deleteFile(); }

    // One session; what it logged of `event`, as JSON.
    std::vector<nlohmann::json> runFor (const char* event, std::vector<ModuleFault> faults = {})
    {
        logFile.replaceWithText ({});
        EXPECT_TRUE (log.open (logFile));
        view.resetForNewSession(); // as the command line starts each session
        lastOutcome = run (std::move (faults));
        std::vector<nlohmann::json> found;
        for (const auto& line : test::tool::logEvents (logFile, event))
            found.push_back (nlohmann::json::parse (line.toStdString()));
        return found;
    }

    std::vector<uint8_t> image() const
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (demo.image.loadFileAsData (bytes));
        return { (const uint8_t*) bytes.getData(), (const uint8_t*) bytes.getData() + bytes.getSize() };
    }

    // The module's flash as the session left it, for the next one to start from.
    void keepFlash() { startFlash = module->readFlash (0, (size_t) demo.image.getSize()); }

    juce::String newOutput()
    {
        const auto all = outputText();
        const auto fresh = all.substring (outputSeen);
        outputSeen = all.length();
        return fresh;
    }

    const juce::File logFile = work.getSiblingFile (work.getFileName() + ".jsonl");
    JsonLog log;
    Outcome lastOutcome = Outcome::running;
    int outputSeen = 0;
};

// The host message at which the module vanishes halfway through the update's blocks.
ModuleFault unplugHalfway()
{
    const auto t = Trace::of ("qzt242");
    size_t line = 0;
    for (int write = 0; write < 6; ++write)
        line = findAddress (t, "00 F7", line + 1);
    return { FaultKind::unplug, t.hostMessageNumber (line) };
}

TEST (ResumeOptions, ARecordOfAnInterruptedUpdateIsSaidAndContinuedOnlyWithResume)
{
    LoggedRig rig;
    const auto unplug = unplugHalfway();
    const auto recordFile = rig.work.getChildFile ("QzDoc/update-progress.json");

    // Interrupted: the record says how far it came.
    rig.runFor ("progress", { unplug });
    ASSERT_EQ (rig.lastOutcome, Outcome::failed);
    const auto record = readResumeRecord (recordFile);
    ASSERT_EQ (record.status, RecordReading::Status::ok) << record.why;
    const int verified = record.record.verifiedBlocks, total = record.record.identity.totalBlocks;
    ASSERT_GT (verified, 0);
    ASSERT_LT (verified, total);
    // The cut says how to go on, under the warning that ended it.
    EXPECT_TRUE (rig.errorText().contains ("\n  To continue: the same command with --resume compares the "
                                           + juce::String (verified * 100 / total)
                                           + " % verified so far with the image, then writes the rest."))
        << rig.errorText();
    // How the lines name the point the record holds.
    const auto whereRecorded = [&]
    {
        const auto now = readResumeRecord (recordFile).record;
        return juce::String (now.verifiedBlocks * 100 / now.identity.totalBlocks) + " % (" + juce::String (now.verifiedBlocks)
             + " of " + juce::String (now.identity.totalBlocks) + " blocks verified, the last at " + now.time + ")";
    };
    auto where = whereRecorded();
    rig.keepFlash();
    rig.newOutput();

    // --info says what the folder keeps.
    rig.task.mode = Options::Mode::info;
    const auto described = rig.runFor ("resume_record");
    ASSERT_EQ (described.size(), 1u) << rig.outputText() << rig.errorText();
    EXPECT_EQ (described[0]["verified_blocks"], verified);
    EXPECT_TRUE (rig.newOutput().contains ("\nInterrupted update: " + juce::String (verified) + " of " + juce::String (total)
                                           + " blocks of a Kp800 image of 1048576 bytes verified"));

    // Without --resume: one line that --resume would continue, then the whole update.
    rig.task = updateTask();
    EXPECT_TRUE (rig.runFor ("resume").empty());
    ASSERT_EQ (rig.lastOutcome, Outcome::succeeded) << rig.errorText();
    auto out = rig.newOutput();
    EXPECT_TRUE (out.contains ("\nAn interrupted update of this image stopped at " + where
                               + ": --resume would compare that part with the image and write the rest. Updating it whole.\n"))
        << out;
    EXPECT_EQ (out.indexOf ("--resume"), out.lastIndexOf ("--resume"));

    // With --resume after another interruption: continued from the record.
    rig.startFlash.clear();
    rig.runFor ("progress", { unplug });
    ASSERT_EQ (rig.lastOutcome, Outcome::failed);
    where = whereRecorded();
    rig.keepFlash();
    rig.newOutput();
    rig.task.resume = true;
    const auto resumed = rig.runFor ("resume");
    ASSERT_EQ (rig.lastOutcome, Outcome::succeeded) << rig.errorText();
    out = rig.newOutput();
    EXPECT_TRUE (out.contains ("\nContinuing the interrupted update of this image, stopped at " + where + ": compares the "))
        << out;
    ASSERT_EQ (resumed.size(), 1u);
    EXPECT_EQ (resumed[0]["result"], "continued");
    const int compared = resumed[0]["compared"];
    EXPECT_GT (compared, 0) << "every recorded block is compared";
    EXPECT_EQ (resumed[0]["equal"], compared);
    EXPECT_TRUE (resumed[0]["differing_image_offsets"].empty());
    EXPECT_GT (resumed[0]["from_block"].get<int>(), 0);
    EXPECT_TRUE (out.contains ("\nResuming: the " + juce::String (compared) + " blocks the record calls verified were read "
                               "back and agree with the image; writing the rest from block "))
        << out;
    EXPECT_TRUE (rig.module->readFlash (0, rig.image().size()) == rig.image());

    // With --resume and no record left (success removes it): one line, the whole update.
    rig.keepFlash();
    EXPECT_TRUE (rig.runFor ("resume").empty());
    EXPECT_EQ (rig.lastOutcome, Outcome::succeeded);
    EXPECT_TRUE (rig.newOutput().contains ("\nNo usable record of an interrupted update of this image: updating it whole.\n"));

    // A record that cannot be read: a warning and its event, and the update runs whole.
    ASSERT_TRUE (recordFile.replaceWithText ("{ not a record"));
    const auto ignored = rig.runFor ("resume_record_ignored");
    EXPECT_EQ (rig.lastOutcome, Outcome::succeeded);
    ASSERT_EQ (ignored.size(), 1u);
    EXPECT_TRUE (rig.errorText().contains ("corvane-update: warning: the record " + recordFile.getFullPathName()))
        << rig.errorText();
}

// --resume over a flash that changed since its record: the compare of every recorded
// block finds what differs, the line says so, and the run ends with the flash equal to
// the image (a sample of the recorded blocks let the middle one end in success).
TEST (ResumeOptions, ResumeOverAFlashChangedSinceItsRecordSaysWhatDiffersAndEndsEqualToTheImage)
{
    struct Case
    {
        const char* name;
        std::function<std::vector<int> (int verified)> blocks; // recorded blocks changed, in the route's order
    };
    const Case cases[] = {
        { "the last verified block", [] (int v) { return std::vector<int> { v - 1 }; } },
        { "one block in the middle", [] (int v) { return std::vector<int> { v / 2 }; } },
        { "several blocks", [] (int v) { return std::vector<int> { 0, v / 2, v - 1 }; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LoggedRig rig;
        rig.runFor ("progress", { unplugHalfway() });
        ASSERT_EQ (rig.lastOutcome, Outcome::failed);
        const auto record = readResumeRecord (rig.work.getChildFile ("QzDoc/update-progress.json"));
        ASSERT_EQ (record.status, RecordReading::Status::ok) << record.why;
        const int verified = record.record.verifiedBlocks;
        ASSERT_GE (verified, 3);
        rig.keepFlash();
        const auto changed = c.blocks (verified);
        for (const auto b : changed)
            for (int k = 0; k < 16; ++k)
                rig.startFlash[(size_t) (0x60000 + b * 0x20000 + 0x800 + k)] ^= 0x3C; // the route's blocks from 0x60000 up
        rig.newOutput();
        rig.task.resume = true;
        const auto resumed = rig.runFor ("resume");
        ASSERT_EQ (rig.lastOutcome, Outcome::succeeded) << rig.errorText();
        EXPECT_TRUE (rig.module->readFlash (0, rig.image().size()) == rig.image());
        ASSERT_EQ (resumed.size(), 1u);
        EXPECT_EQ (resumed[0]["result"], "differs");
        EXPECT_EQ (resumed[0]["compared"], verified);
        EXPECT_EQ (resumed[0]["equal"], verified - (int) changed.size());
        EXPECT_EQ (resumed[0]["differing_image_offsets"].size(), changed.size());
        const auto n = juce::String ((int) changed.size());
        EXPECT_TRUE (rig.newOutput().contains ("\nResuming: of the " + juce::String (verified) + " blocks the record calls verified, "
                                               + juce::String (verified - (int) changed.size()) + " agree with the image and " + n
                                               + (changed.size() == 1 ? " differs" : " differ") + " (the first at image offset "
                                               + hex (0x60000 + changed[0] * 0x20000) + "): their erase units are written again"))
            << rig.outputText();
    }
}

TEST (ResumeOptions, ChangedOnlySaysWhatItLeftAsItWas)
{
    LoggedRig rig;
    rig.startFlash = rig.image();
    rig.task.changedOnly = true;
    const auto skipped = rig.runFor ("skipped");
    ASSERT_EQ (rig.lastOutcome, Outcome::succeeded) << rig.errorText();
    ASSERT_EQ (skipped.size(), 1u);
    const int units = skipped[0]["units"];
    EXPECT_GT (units, 0);
    EXPECT_EQ (skipped[0]["skipped_units"], units); // the flash holds the image already
    EXPECT_GT (skipped[0]["skipped_bytes"].get<int64_t>(), 0);
    EXPECT_TRUE (skipped[0].contains ("blank_blocks"));
    EXPECT_TRUE (rig.outputText().contains ("\nChanged only: " + juce::String (units) + " of " + juce::String (units)
                                            + " erase units agree with the image and are left as they are, "))
        << rig.outputText();

    // One block changed on the chip route: its unit and the two the opening writes over.
    rig.startFlash[0xA0000 + 17] ^= 0xFF;
    rig.newOutput();
    const auto one = rig.runFor ("skipped");
    ASSERT_EQ (rig.lastOutcome, Outcome::succeeded) << rig.errorText();
    ASSERT_EQ (one.size(), 1u);
    EXPECT_EQ (one[0]["differing_units"], 1);
    EXPECT_EQ (one[0]["skipped_units"], units - 3);
    EXPECT_TRUE (rig.newOutput().contains ("; of the 3 written again, 1 differs and 2 are those the update's opening writes over."))
        << rig.outputText();
}

} // namespace
} // namespace corvane::cli::rig
