// Covers: cli/ConsoleView.cpp, cli/JsonLog.cpp, cli/Options.cpp, cli/PortListing.cpp, cli/ProgressPrinter.cpp, cli/RunSession.cpp, cli/UpdateRun.cpp, cli/main.cpp, update/EventHandling.cpp, update/UpdateRun.cpp, update/KeptPaceBook.cpp, update/FirmwareSelection.cpp, update/FlashOperations.cpp, update/FlashOperationRun.cpp, update/RunWatching.cpp, update/WorkflowWatch.cpp, update/StepMachine.cpp, update/UpdateController.cpp, update/UpdateModes.cpp, update/UpdateProcedures.cpp, link/Communication.cpp, link/Discovery.cpp, link/FileOperations.cpp, link/PortSharing.cpp, sim/DemoFolder.cpp, sim/ModulePresets.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, platform/MessagePump.cpp, platform/MidiSystemLinux.cpp, platform/Platform.cpp, platform/PlatformLinux.cpp, platform/SleepHoldLinux.cpp
// The time an update has left, as the command line shows it: the phrase, the progress
// line on a terminal and on a pipe, and a whole session against a virtual module at a
// real module's pace with the workflow's clock on the rig's simulated time.
#include "SessionRig.h"
#include "ToolRuns.h"
#include "cli/JsonLog.h"
#include "cli/ProgressPrinter.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

namespace corvane::cli::rig
{
namespace
{
TEST (TimeLeft, SaidAsAProgressBarSaysIt)
{
    const std::pair<double, const char*> cases[] = {
        { 0.0, "1 s left" },        { 0.2, "1 s left" },          { 44.6, "45 s left" },
        { 59.4, "59 s left" },      { 59.6, "1 min left" },       { 89.0, "1 min left" },
        { 90.0, "2 min left" },     { 725.0, "12 min left" },     { 3569.0, "59 min left" },
        { 3570.0, "1 h 00 min left" }, { 3900.0, "1 h 05 min left" }, { 8638.0, "2 h 24 min left" },
        { 1.0e9, "99 h 00 min left" }, { -1.0, "" },              { std::nan (""), "" },
        { std::numeric_limits<double>::infinity(), "" },
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ (timeLeftPhrase (seconds), text) << seconds;
}

juce::String printed (bool terminal, const std::function<void (ProgressPrinter&)>& drive)
{
    Capture out;
    {
        ProgressPrinter p (out.stream, terminal);
        drive (p);
        p.finish();
    }
    return out.text();
}

TEST (TimeLeft, EndsTheProgressLine)
{
    const auto drive = [] (ProgressPrinter& p)
    {
        p.setVisible (true);
        p.setText ("Writing....10%");
        p.setValue (0.1);
        p.update();
        p.setTimeLeft (725.0); // the estimate comes with a later step
        p.setText ("Writing....11%");
        p.setValue (0.11);
        p.update();
        p.setTimeLeft (700.0); // only the time changes
        p.update();
        p.setTimeLeft (std::nullopt);
        p.update();
        p.setTimeLeft (3900.0);
        p.update();
        p.setVisible (false); // the update's end takes the time away with the bar
        p.setVisible (true);
        p.setText ("Writing....12%");
        p.update();
    };
    // A pipe: the time with the lines written anyway, none of its own.
    EXPECT_EQ (printed (false, drive), "Writing....10%\nWriting....11%, 12 min left\nWriting....12%\n");
    // A terminal: after the bar, redrawn as it changes, gone when there is none.
    const auto terminal = printed (true, drive);
    EXPECT_TRUE (terminal.contains ("\rWriting....10% [###---------------------------]\x1b[K"));
    EXPECT_TRUE (terminal.contains ("\rWriting....11% [###---------------------------] 12 min left\x1b[K"));
    EXPECT_TRUE (terminal.contains ("\rWriting....11% [###---------------------------] 12 min left\x1b[K\rWriting....11% "
                                    "[###---------------------------]\x1b[K"));
    EXPECT_TRUE (terminal.contains ("\rWriting....11% [###---------------------------] 1 h 05 min left\x1b[K"));
    EXPECT_TRUE (terminal.contains ("\rWriting....12% [###---------------------------]\x1b[K"));
}

// Until the bar shows, what the module is doing has the line, with a time left where
// there is one; on a terminal it then follows the bar until a time left takes its place.
TEST (TimeLeft, WhatTheModuleDoesHasTheLineUntilTheBarShows)
{
    const auto drive = [] (ProgressPrinter& p)
    {
        p.setText ("Writing...");                     // set while the bar is still hidden
        p.setActivity ("uploading the flash driver");
        p.update();
        p.setTimeLeft (1440.0, true);                 // the kept pace's figure
        p.update();
        p.setActivity ("block 1 of 64: erasing and writing");
        p.update();
        p.setVisible (true);                          // the first percent
        p.setText ("Writing....1%");
        p.setValue (0.01);
        p.setTimeLeft (std::nullopt);
        p.setActivity ("block 2 of 64: uploading the flash driver");
        p.update();
        p.setTimeLeft (1400.0);                       // this run's own rate
        p.update();
    };
    EXPECT_EQ (printed (false, drive), "uploading the flash driver\n"
                                       "block 1 of 64: erasing and writing, 24 min left at the last update's pace\n"
                                       "Writing....1%\n");
    const auto terminal = printed (true, drive);
    for (const char* drawn : { "\ruploading the flash driver\x1b[K",
                               "\ruploading the flash driver, 24 min left at the last update's pace\x1b[K",
                               "\rblock 1 of 64: erasing and writing, 24 min left at the last update's pace\x1b[K",
                               "\rWriting....1% [------------------------------] block 2 of 64: uploading the flash driver\x1b[K",
                               "\rWriting....1% [------------------------------] 23 min left\x1b[K" })
        EXPECT_TRUE (terminal.contains (drawn)) << drawn;
    EXPECT_FALSE (terminal.contains ("Writing...\x1b[K")) << "the text of a hidden bar was drawn";
}

// A session of qzt242's demo (1 MiB: eight blocks) at the real pace, by the module's
// model: the workflow's clock is the model's time (what the wire and the flash take), so
// the estimate can be held against the time the update really took, and the run itself
// takes none.
TEST (TimeLeft, ASessionAtARealPaceShowsAndLogsTheTimeLeft)
{
    Rig rig ("qzt242");
    rig.config.timing = realisticTiming ("qzt242");
    const auto modelSeconds = [&rig] { return rig.module->modelledMs() / 1000.0; };
    rig.platform.clock = [&] { return modelSeconds() * 1000.0; };
    JsonLog log;
    const auto logFile = rig.scratch.dir.getSiblingFile (rig.scratch.dir.getFileName() + ".jsonl");
    ASSERT_TRUE (log.open (logFile));
    rig.view.log = &log;
    struct Seen
    {
        double atSeconds;
        std::optional<double> left;
    };
    std::vector<Seen> seen;
    rig.beforeDelivery = [&]
    {
        rig.session->setLog (&log);
        if (rig.session->controller().isUpdating())
            seen.push_back ({ modelSeconds(), rig.session->controller().remainingSeconds() });
    };
    ASSERT_EQ (rig.run(), Outcome::succeeded) << rig.errorText();
    const double end = modelSeconds();
    ASSERT_FALSE (seen.empty());
    const double start = seen.front().atSeconds;
    juce::String why;
    ASSERT_TRUE (log.close (why)) << why;
    const auto logText = logFile.loadFileAsString();
    logFile.deleteFile();
    ASSERT_GT (end - start, 120.0) << "not at the real pace";

    // Nothing until the pass's first step (its set-up) and two more are done, a block of
    // about 21 s each; from then on an estimate while more than a block is left, within
    // 10 % of the time the update still took while a minute is left.
    const auto first = std::find_if (seen.begin(), seen.end(), [] (const Seen& s) { return s.left.has_value(); });
    ASSERT_NE (first, seen.end());
    EXPECT_GT (first->atSeconds - start, 3 * 21.0);
    EXPECT_LT (first->atSeconds - start, 0.5 * (end - start));
    int estimates = 0;
    for (auto s = first; s != seen.end(); ++s)
    {
        const double actual = end - s->atSeconds;
        if (actual < 25.0)
            break;
        ASSERT_TRUE (s->left) << "at " << s->atSeconds;
        if (actual >= 60.0)
        {
            EXPECT_NEAR (*s->left, actual, 0.1 * actual) << "at " << s->atSeconds;
            ++estimates;
        }
    }
    EXPECT_GT (estimates, 3);

    // The log: remaining_s, a whole number of seconds, from the third write step on
    // (the first is the pass's set-up, two more make a sound rate), absent before.
    juce::StringArray lines;
    lines.addLines (logText);
    std::vector<nlohmann::json> steps;
    for (const auto& line : lines)
        if (line.startsWith ("{\"event\":\"progress\""))
            steps.push_back (nlohmann::json::parse (line.toStdString()));
    ASSERT_EQ (steps.size(), 8u);
    for (size_t i = 0; i < steps.size(); ++i)
    {
        SCOPED_TRACE (steps[i].dump());
        const bool last = i + 1 == steps.size();
        EXPECT_EQ (steps[i].contains ("remaining_s"), i >= 2 && ! last);
        if (steps[i].contains ("remaining_s"))
        {
            EXPECT_TRUE (steps[i]["remaining_s"].is_number_integer());
            EXPECT_LE (steps[i]["remaining_s"].get<int64_t>(), (int64_t) (8 - i) * 21 + 5);
            EXPECT_GE (steps[i]["remaining_s"].get<int64_t>(), (int64_t) (8 - i - 1) * 21);
        }
    }

    // The progress lines on a pipe: the time left with those written once it is known,
    // as the log has it.
    juce::StringArray writing;
    for (const auto& line : test::tool::linesOf (rig.outputText()))
        if (line.startsWith ("Writing"))
            writing.add (line);
    ASSERT_EQ (writing.size(), (int) steps.size()) << writing.joinIntoString ("\n");
    for (int i = 0; i < writing.size(); ++i)
    {
        const auto& step = steps[(size_t) i];
        const auto time = step.contains ("remaining_s") ? timeLeftPhrase ((double) step["remaining_s"].get<int64_t>()) : "";
        EXPECT_EQ (writing[i], "Writing...." + juce::String ((i + 1) * 100 / 8) + "%" + (time.isEmpty() ? "" : ", " + time));
    }
    EXPECT_EQ (writing[2], "Writing....37%, 2 min left");
}

// A resumed update at a real pace: while it compares the recorded part no time is said
// (the writing to come has no measured rate yet, and the compare's alone would say far
// too little); once it writes, the time left is within 10 % of the time it then took, as
// for a whole update.
TEST (TimeLeft, AResumedUpdateSaysNoTimeWhileItComparesAndTheTimeLeftOnceItWrites)
{
    Rig rig ("qzt242", 0x200000);
    rig.config.timing = realisticTiming ("qzt242");
    rig.platform.clock = [&] { return rig.module->modelledMs(); };
    ASSERT_EQ (rig.run ({}, 900.0), Outcome::succeeded) << rig.errorText();
    const int frames = rig.module->framesSeenTotal();
    rig.startFlash.clear();
    ASSERT_EQ (rig.run ({ { FaultKind::unplug, frames * 4 / 10 } }, 900.0), Outcome::failed);
    rig.startFlash = rig.module->readFlash (0, (size_t) rig.demo.image.getSize());
    rig.view.resetForNewSession(); // as the command line starts each session

    struct Seen
    {
        double atSeconds;
        bool comparing;
        std::optional<double> left;
    };
    std::vector<Seen> seen;
    rig.beforeDelivery = [&]
    {
        auto& workflow = rig.session->controller();
        if (workflow.isUpdating())
            seen.push_back ({ rig.module->modelledMs() / 1000.0, workflow.runningChain() != nullptr, workflow.remainingSeconds() });
    };
    rig.task.resume = true;
    ASSERT_EQ (rig.run ({}, 900.0), Outcome::succeeded) << rig.errorText();
    ASSERT_TRUE (rig.outputText().contains ("\nResuming: the ")) << rig.outputText();
    const double end = rig.module->modelledMs() / 1000.0;

    ASSERT_TRUE (std::any_of (seen.begin(), seen.end(), [] (const Seen& s) { return s.comparing; }));
    int estimates = 0;
    for (const auto& s : seen)
    {
        if (s.comparing)
        {
            EXPECT_FALSE (s.left.has_value()) << "a time left during the compare, at " << s.atSeconds;
            continue;
        }
        const double actual = end - s.atSeconds;
        if (s.left && actual >= 60.0)
        {
            EXPECT_NEAR (*s.left, actual, 0.1 * actual) << "at " << s.atSeconds;
            ++estimates;
        }
    }
    EXPECT_GT (estimates, 3);
}

// Before a whole update, the pace the module kept in its last update here says how long
// this one takes: nothing on the first run, which has no pace to go by; on the second, a
// line and the log's expected_time within 10 % of what the update then took (both at
// the real pace, by the module's model). A kept pace that is broken says nothing.
TEST (TimeLeft, ASecondUpdateSaysHowLongItTakesAtThePaceTheFirstMeasured)
{
    Rig rig ("qzt242");
    rig.config.timing = realisticTiming ("qzt242");
    rig.platform.clock = [&] { return rig.module->modelledMs(); };
    JsonLog log;
    const auto logFile = rig.scratch.dir.getSiblingFile (rig.scratch.dir.getFileName() + ".jsonl");
    double updateStart = -1.0, updateEnd = -1.0;
    rig.beforeDelivery = [&]
    {
        rig.session->setLog (&log);
        if (rig.session->controller().isUpdating())
        {
            // What the session's heartbeat draws between two messages: the module's time
            // runs in jumps here, so a tick of its own would come at random jobs.
            rig.view.followRun (rig.session->controller());
            rig.view.updateProgress();
            if (updateStart < 0.0)
                updateStart = rig.module->modelledMs() / 1000.0;
            updateEnd = rig.module->modelledMs() / 1000.0;
        }
    };
    const auto expectedLines = [&]
    {
        juce::StringArray said;
        for (const auto& line : test::tool::linesOf (rig.outputText()))
            if (line.startsWith ("At the pace this module kept"))
                said.add (line);
        return said;
    };

    // The lines before the first percent: what the module is doing, one line a job (the
    // compare answers at once: it is never seen between two messages).
    const auto beforeFirstPercent = [&] (int fromChar)
    {
        juce::StringArray said;
        for (const auto& line : test::tool::linesOf (rig.outputText().substring (fromChar)))
        {
            if (line.startsWith ("Writing"))
                break;
            if (line.startsWith ("block 1 of 8: "))
                said.add (line);
        }
        return said;
    };

    ASSERT_EQ (rig.run(), Outcome::succeeded) << rig.errorText();
    EXPECT_TRUE (expectedLines().isEmpty());
    EXPECT_EQ (beforeFirstPercent (0), juce::StringArray ({ "block 1 of 8: uploading the flash driver",
                                                          "block 1 of 8: erasing and writing", "block 1 of 8: reading back" }))
        << rig.outputText();
    const auto kept = rig.session->controller().paceRecordFile();
    ASSERT_TRUE (kept.existsAsFile());

    ASSERT_TRUE (log.open (logFile));
    updateStart = -1.0;
    const auto secondRunFrom = rig.outputText().length();
    ASSERT_EQ (rig.run(), Outcome::succeeded) << rig.errorText();
    juce::String why;
    ASSERT_TRUE (log.close (why)) << why;
    const auto said = expectedLines();
    ASSERT_EQ (said.size(), 1) << rig.outputText();
    EXPECT_EQ (said[0], "At the pace this module kept in its last update here, this update takes about 3 min.");
    // From the first job on, the time left at that pace.
    const auto firstSeconds = beforeFirstPercent (secondRunFrom);
    ASSERT_EQ (firstSeconds.size(), 3) << rig.outputText();
    for (const auto& line : firstSeconds)
        EXPECT_TRUE (line.endsWith (" min left at the last update's pace")) << line;
    juce::StringArray lines;
    lines.addLines (logFile.loadFileAsString());
    logFile.deleteFile();
    std::vector<nlohmann::json> expected;
    for (const auto& line : lines)
        if (line.startsWith ("{\"event\":\"expected_time\""))
            expected.push_back (nlohmann::json::parse (line.toStdString()));
    ASSERT_EQ (expected.size(), 1u);
    const double took = updateEnd - updateStart;
    ASSERT_GT (took, 120.0) << "not at the real pace";
    EXPECT_NEAR ((double) expected[0]["seconds"].get<int64_t>(), took, 0.1 * took);

    // A kept pace that is not a whole record is not used.
    ASSERT_TRUE (kept.replaceWithText ("{\"format\":1,\"model\":\"Kp800\""));
    ASSERT_EQ (rig.run(), Outcome::succeeded) << rig.errorText();
    EXPECT_EQ (expectedLines().size(), 1) << "the broken pace was used: " << rig.outputText();
}

} // namespace
} // namespace corvane::cli::rig
