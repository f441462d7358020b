// Covers: cli/Options.cpp, cli/PortListing.cpp, cli/UpdateRun.cpp, cli/main.cpp, update/FlashOperations.cpp, update/FlashOperationPlan.cpp, update/FlashOperationRun.cpp, update/FlashChain.cpp, update/ReadPlans.cpp, update/FlashLayout.cpp, sim/DemoFiles.cpp, sim/DemoFolder.cpp, sim/ModuleFaults.cpp, sim/ModulePresets.cpp, platform/HexText.h, platform/MidiSystemLinux.cpp, platform/PlatformLinux.cpp
// The modes beside an update (--info, --save, --verify-only, --backup, --log-json), run
// as real processes against the virtual module: on every preset, then with faults.
#include "sim/DemoFiles.h"
#include "platform/HexText.h"
#include "sim/ModulePresets.h"
#include "support/Sanitizers.h"
#include "ToolRuns.h"

#include <corvane/Version.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>

using namespace corvane::test;
using tool::CommandLineRun;
using tool::makeDemo;
using tool::runTool;
using tool::linesOf;
using tool::logEvents;
using corvane::hex;

namespace
{
// The bytes of `file` from `offset`; past its end the flash reads FF (an image loaded
// with --flash-in leaves the rest of the flash erased).
std::vector<uint8_t> flashBytes (const juce::File& file, int64_t offset, size_t count)
{
    std::vector<uint8_t> bytes (count, 0xFF);
    juce::FileInputStream in (file);
    if (in.openedOk() && in.setPosition (offset))
        in.read (bytes.data(), (int) count);
    return bytes;
}

// Whole files equal, byte for byte; `padTo` > 0 reads both as flash of that size.
bool sameFlash (const juce::File& a, const juce::File& b, int64_t padTo = 0)
{
    const int64_t size = padTo > 0 ? padTo : std::max<int64_t> (a.getSize(), b.getSize());
    if (padTo == 0 && a.getSize() != b.getSize())
        return false;
    constexpr int64_t chunk = 1 << 20;
    for (int64_t at = 0; at < size; at += chunk)
    {
        const auto n = (size_t) std::min (chunk, size - at);
        if (flashBytes (a, at, n) != flashBytes (b, at, n))
            return false;
    }
    return true;
}

// A range an update of the image writes: image bytes [image, image + length) at flash byte `flash`.
struct Range
{
    int64_t flash, image, length;
};

// The first flash byte of the ranges, in flash order, where the flash differs from the image.
int64_t firstDifference (const juce::File& flash, const juce::File& image, const std::vector<Range>& ranges)
{
    constexpr int64_t chunk = 1 << 20;
    for (const auto& r : ranges)
        for (int64_t at = 0; at < r.length; at += chunk)
        {
            const auto n = (size_t) std::min (chunk, r.length - at);
            juce::FileInputStream in (image);
            std::vector<uint8_t> expected (n);
            if (! in.setPosition (r.image + at) || in.read (expected.data(), (int) n) != (int) n)
                return -2;
            const auto actual = flashBytes (flash, r.flash + at, n);
            for (size_t i = 0; i < n; ++i)
                if (actual[i] != expected[i])
                    return r.flash + at + (int64_t) i;
        }
    return -1;
}

bool writeImage (const juce::File& file, int64_t size, const char* version, uint32_t seed)
{
    corvane::ImageSpec spec;
    spec.size = size;
    spec.version = version;
    spec.seed = seed;
    return corvane::writeImageFile (file, spec);
}

// A copy of `from` with the byte at `offset` changed.
bool copyWithChangedByte (const juce::File& from, const juce::File& to, int64_t offset)
{
    juce::MemoryBlock bytes;
    if (! from.loadFileAsData (bytes) || offset >= (int64_t) bytes.getSize())
        return false;
    bytes[(size_t) offset] = (char) (bytes[(size_t) offset] ^ 0x10);
    return to.replaceWithData (bytes.getData(), bytes.getSize());
}

class Modes : public CommandLineRun
{
protected:
    // A working folder of the preset with images A (V2.00) and B (V3.00) for `model`.
    struct Folder
    {
        juce::File dir;
        juce::String model;
        juce::File a, b;
        juce::StringArray session; // --workdir and --virtual-module
    };

    Folder folderFor (const juce::String& preset, const juce::String& model, int64_t imageSize,
                      const juce::String& folderName = {})
    {
        Folder f;
        f.dir = root.getChildFile (folderName.isEmpty() ? preset : folderName);
        const auto demo = makeDemo (f.dir, preset, 0x1000);
        demo.image.deleteFile();
        f.model = model;
        f.a = f.dir.getChildFile (model + "_V2.00.bin");
        f.b = f.dir.getChildFile (model + "_V3.00.bin");
        EXPECT_TRUE (writeImage (f.a, imageSize, "V2.00", 11));
        EXPECT_TRUE (writeImage (f.b, imageSize, "V3.00", 12));
        f.session = { "--workdir", f.dir.getFullPathName(), "--virtual-module", preset };
        return f;
    }

    tool::Run run (const Folder& f, juce::StringArray args)
    {
        args.addArray (f.session);
        return runTool (args, root);
    }
    tool::Run updateTo (const Folder& f, const juce::File& image, juce::StringArray extra = {})
    {
        juce::StringArray args { "--model", f.model, "--file", image.getFullPathName() };
        args.addArray (extra);
        return run (f, args);
    }
    tool::Run verify (const Folder& f, const juce::File& image, juce::StringArray extra = {})
    {
        juce::StringArray args { "--verify-only", "--model", f.model, "--file", image.getFullPathName() };
        args.addArray (extra);
        return run (f, args);
    }
};
} // namespace

// Each mode from start to end, on every preset the virtual module offers: what --info
// says, --save against the flash the module was started with, --verify-only before and
// after an update, and a backup that brings back the flash an update replaced.
struct PresetCase
{
    const char* preset;
    const char* model;
    int64_t imageSize;
    int64_t planted; // a flash byte the update writes, changed to make a known difference
    int64_t plantedInImage;
};
const PresetCase presetCases[] = {
        { "qzt242", "Kp800", 0x100000, 0x54321, 0x54321 },
        { "qzt242-kp3800", "Kp3400", 0x100000, 0xFFFFF, 0xFFFFF },
        { "qzt205", "Kp500", 0x100000, 0x40000, 0x40000 },
        // Split flash: the image's bytes from 0x2000000 on go to the second chip.
        { "s29gl", "Kp4000", 0x2000000 + 0x100000, 0x8000000 + 0xABCDE, 0x2000000 + 0xABCDE },
        { "full-size", "Kp800", 0x100000, 0x1, 0x1 },
        { "plain-blocks", "Kp800", 0x100000, 0x20000, 0x20000 },
        { "km52", "Zenit 70", 0x100000, 0x7FFFF, 0x7FFFF },
        { "regular-ping", "Kp300", 0x100000, 0x60000, 0x60000 },
        { "regular-listed", "Kp800", 0x100000, 0xF0000, 0xF0000 },
};

void PrintTo (const PresetCase& c, std::ostream* os) { *os << c.preset; }

TEST (ModesOnPresets, CoverEveryPresetOfTheVirtualModule)
{
    juce::StringArray covered;
    for (const auto& c : presetCases)
        covered.add (c.preset);
    EXPECT_EQ (covered, corvane::presetNames());
}

class ModesOnPreset : public Modes, public ::testing::WithParamInterface<PresetCase>
{
};

TEST_P (ModesOnPreset, EachModeEndToEnd)
{
    const auto& c = GetParam();
    {
        const auto f = folderFor (c.preset, c.model, c.imageSize);
        const bool split = juce::String (c.preset) == "s29gl";
        const std::vector<Range> ranges = split ? std::vector<Range> { { 0, 0, 0x2000000 }, { 0x8000000, 0x2000000, c.imageSize - 0x2000000 } }
                                                : std::vector<Range> { { 0, 0, c.imageSize } };
        auto file = [&] (const char* name) { return f.dir.getChildFile (name); };

        // --info, with the log of the run.
        const auto log = file ("info.jsonl");
        const auto info = run (f, { "--info", "--log-json", log.getFullPathName() });
        ASSERT_EQ (info.status, 0) << info.out << info.err;
        const auto mapBytes = juce::String (info.out.fromFirstOccurrenceOf ("Sector map: ", false, false)
                                                .fromFirstOccurrenceOf (", ", false, false)
                                                .fromLastOccurrenceOf (", ", false, false))
                                  .getLargeIntValue();
        EXPECT_TRUE (info.out.contains ("Dev Ver: V1.00\n"));
        const auto preset = corvane::modulePreset (c.preset);
        ASSERT_TRUE (preset.has_value());
        EXPECT_TRUE (info.out.contains ("Chip: " + juce::String (preset->driver.chipName) + "\n")) << info.out;
        EXPECT_TRUE (info.out.contains ("Flash type: " + juce::String (preset->driver.flashType) + "\n"));
        EXPECT_TRUE (info.out.contains (juce::String ("Mode: updater, read blocks ")
                                        + (preset->checksumMode ? "with" : "without") + " checksums\n"));
        EXPECT_TRUE (info.out.contains ("Flash driver: " + f.dir.getChildFile ("Drivers").getFullPathName()));
        EXPECT_EQ (mapBytes, (int64_t) preset->chips[0].size()) << info.out;
        // A module that answers in its regular firmware connects twice: before and after its switch.
        const auto connections = logEvents (log, "connection");
        ASSERT_GE (connections.size(), 1);
        EXPECT_TRUE (connections[connections.size() - 1].contains ("\"port\":\"" + preset->updaterPortName + "\""));
        EXPECT_TRUE (logEvents (log, "outcome")[0].matchesWildcard ("{\"event\":\"outcome\",\"ms\":*,\"result\":\"success\",\"exit_status\":0,\"time\":\"*Z\",\"duration_ms\":*,\"identity\":\"virtual:1\",\"version_before\":\"V1.00\",\"version_after\":\"V1.00\"}", false));

        // --verify-only on the untouched module: the first difference, and nothing written.
        const auto untouched = file ("untouched.bin");
        const auto before = verify (f, f.a, { "--flash-out", untouched.getFullPathName() });
        EXPECT_EQ (before.status, 1) << before.out << before.err;
        EXPECT_EQ (untouched.getSize(), (int64_t) (preset->chips.back().base + preset->chips.back().size())); // the whole flash
        EXPECT_EQ (flashBytes (untouched, 0x1FFE0, 5), (std::vector<uint8_t> { 'V', '1', '.', '0', '0' })); // factory contents
        const auto firstDiff = firstDifference (untouched, f.a, ranges);
        EXPECT_TRUE (before.out.contains ("The flash differs from the image at flash offset " + hex (firstDiff) + " "))
            << before.out << " expected " << hex (firstDiff);
        EXPECT_FALSE (before.out.contains ("agrees"));

        // An update to A, then --verify-only agrees; with one byte changed it names that byte.
        const auto flashA = file ("a.flash");
        ASSERT_EQ (updateTo (f, f.a, { "--flash-out", flashA.getFullPathName() }).status, 0);
        const auto agree = verify (f, f.a, { "--flash-in", flashA.getFullPathName() });
        EXPECT_EQ (agree.status, 0) << agree.out << agree.err;
        EXPECT_TRUE (agree.out.contains ("The flash agrees with the image: " + juce::String (c.imageSize) + " bytes"));
        const auto planted = file ("planted.flash");
        ASSERT_TRUE (copyWithChangedByte (flashA, planted, c.planted));
        const auto differs = verify (f, f.a, { "--flash-in", planted.getFullPathName() });
        EXPECT_EQ (differs.status, 1);
        EXPECT_TRUE (differs.out.contains ("at flash offset " + hex (c.planted) + " (image offset " + hex (c.plantedInImage) + ")"))
            << differs.out;

        // --save of the whole sector map: the module's flash, as it was started.
        const auto saved = file ("saved.bin");
        juce::StringArray saveArgs { "--save", saved.getFullPathName(), "--flash-in", planted.getFullPathName() };
        const bool big = mapBytes > 0x2000000;
        if (corvane::test::sanitized && big)
            saveArgs.addArray ({ "--offset", "0x10000", "--length", "0x200000" }); // a part of 192 MiB
        const auto save = run (f, saveArgs);
        ASSERT_EQ (save.status, 0) << save.out << save.err;
        EXPECT_EQ (save.out.contains ("without checksums: every block was read twice and kept once two copies agreed (0 "
                                      "more copies read where two differed)."),
                   ! preset->checksumMode);
        if (corvane::test::sanitized && big)
            EXPECT_EQ (flashBytes (saved, 0, 0x200000), flashBytes (planted, 0x10000, 0x200000));
        else if (split)
        {
            // Both chips, the second from 0x2000000, as --backup lays them out.
            EXPECT_EQ (saved.getSize(), 2 * mapBytes);
            EXPECT_EQ (firstDifference (planted, saved, { { 0, 0, mapBytes }, { 0x8000000, mapBytes, mapBytes } }), -1);
        }
        else
        {
            EXPECT_EQ (saved.getSize(), mapBytes);
            EXPECT_TRUE (sameFlash (saved, planted, mapBytes));
        }

        // --backup: the flash that B replaces, laid out as an image; updating with it
        // (named for the model) gives back A's flash.
        const auto backup = file ((f.model + "_backup.bin").toRawUTF8());
        const auto flashB = file ("b.flash"), flashBack = file ("back.flash");
        const auto withBackup = updateTo (f, f.b, { "--backup", backup.getFullPathName(), "--flash-in", flashA.getFullPathName(),
                                                    "--flash-out", flashB.getFullPathName() });
        ASSERT_EQ (withBackup.status, 0) << withBackup.out << withBackup.err;
        EXPECT_TRUE (withBackup.out.contains ("Backup of " + juce::String (c.imageSize) + " bytes"));
        EXPECT_TRUE (sameFlash (backup, f.a));
        EXPECT_EQ (firstDifference (flashB, f.b, ranges), -1);
        const auto back = updateTo (f, backup, { "--flash-in", flashB.getFullPathName(), "--flash-out", flashBack.getFullPathName() });
        ASSERT_EQ (back.status, 0) << back.out << back.err;
        EXPECT_TRUE (sameFlash (flashBack, flashA));

        f.dir.deleteRecursively();
    }
}

INSTANTIATE_TEST_SUITE_P (Presets, ModesOnPreset, ::testing::ValuesIn (presetCases),
                          [] (const auto& param) { return juce::String (param.param.preset).replace ("-", "_").toStdString(); });

// --help and the README show each mode with an example line of its own.
TEST_F (Modes, HelpAndReadmeShowAnExampleOfEachMode)
{
    const auto help = runTool ({ "--help" }, root);
    ASSERT_EQ (help.status, 0);
    // The tree the program was built from, unless the environment names another.
    const auto source = juce::SystemStats::getEnvironmentVariable ("CORVANE_SOURCE_DIR", CORVANE_SOURCE_TREE);
    const auto readme = juce::File (source).getChildFile ("README.md").loadFileAsString();
    auto examples = [] (const juce::String& text)
    {
        juce::StringArray found;
        for (const auto& l : linesOf (text))
        {
            auto line = l.trim();
            if (line.startsWith ("$ ")) // as --help shows an example
                line = line.substring (2);
            if (line.startsWith ("corvane-update --"))
                found.add (line);
        }
        return found;
    };
    const auto inHelp = examples (help.out.fromFirstOccurrenceOf ("Examples:", false, false));
    const auto inReadme = examples (readme);
    for (const auto* mode : { "--info", "--save ", "--verify-only ", "--backup ", "--log-json " })
    {
        SCOPED_TRACE (mode);
        auto hasExample = [mode] (const juce::StringArray& lines)
        {
            for (const auto& l : lines)
                if (l.contains (mode) && ! l.contains ("[") && ! l.contains ("FILE"))
                    return true;
            return false;
        };
        EXPECT_TRUE (hasExample (inHelp)) << help.out;
        EXPECT_TRUE (hasExample (inReadme));
    }
}

// docs/faults.md's matrix has a row for each fault of the fault table, and names no other.
TEST (FaultsDoc, TheMatrixHasARowForEveryFaultAndNoOther)
{
    const auto source = juce::SystemStats::getEnvironmentVariable ("CORVANE_SOURCE_DIR", CORVANE_SOURCE_TREE);
    const auto doc = juce::File (source).getChildFile ("docs/faults.md").loadFileAsString();
    juce::StringArray named, known;
    for (int kind = 0; kind < corvane::faultKindCount; ++kind)
        known.add (corvane::faultName ((corvane::FaultKind) kind));
    for (const auto& line : juce::StringArray::fromLines (doc))
        if (line.startsWith ("| `"))
            named.addIfNotAlreadyThere (line.fromFirstOccurrenceOf ("`", false, false).upToFirstOccurrenceOf ("`", false, false)
                                            .upToFirstOccurrenceOf (":", false, false));
    for (const auto& name : known)
        EXPECT_TRUE (named.contains (name)) << name << " has no row in docs/faults.md";
    for (const auto& name : named)
        EXPECT_TRUE (known.contains (name)) << name << " in docs/faults.md is no fault of the module";
}

// A backup made before an update that then fails on a flipped bit is whole, and brings
// the module back; the log of the failed run says each step as JSON, names and all.
TEST_F (Modes, ABackupBringsBackTheFlashAfterAFailedUpdate)
{
    // A folder whose path needs escaping in JSON: a quote, a backslash, a tab, an accent.
    const auto f = folderFor ("qzt242", "Kp800", 0x100000, juce::String::fromUTF8 ("dir \"q\\ b\t\xc3\xa9"));
    const auto& g = f;
    auto file = [&] (const char* name) { return f.dir.getChildFile (name); };
    const auto flashA = file ("a.flash"), failed = file ("failed.flash"), back = file ("back.flash");
    const auto backup = file ("Kp800_backup.bin"), log = file ("run.jsonl");
    ASSERT_EQ (updateTo (g, f.a, { "--flash-out", flashA.getFullPathName() }).status, 0);

    const auto r = updateTo (g, f.b, { "--backup", backup.getFullPathName(), "--fault", "bitflip@20", "--flash-in",
                                       flashA.getFullPathName(), "--flash-out", failed.getFullPathName(), "--log-json",
                                       log.getFullPathName() });
    EXPECT_EQ (r.status, 1);
    EXPECT_TRUE (r.err.startsWith ("There is somgthing wrong when writing!\n")) << r.err;
    EXPECT_TRUE (sameFlash (backup, f.a));

    // Every line is one JSON object; the strings come back as they were.
    juce::Array<juce::var> events;
    for (const auto& line : linesOf (log.loadFileAsString()))
    {
        const auto event = juce::JSON::parse (line);
        ASSERT_TRUE (event.getDynamicObject() != nullptr) << line;
        events.add (event);
    }
    ASSERT_GT (events.size(), 3);
    EXPECT_EQ (events.getFirst()["event"].toString(), "start");
    EXPECT_EQ (events.getFirst()["workdir"].toString(), f.dir.getFullPathName());
    int warnings = 0, progress = 0;
    bool saved = false;
    for (const auto& e : events)
    {
        const auto kind = e["event"].toString();
        if (kind == "warning")
        {
            ++warnings;
            EXPECT_EQ ((int) e["code"], 34);
            EXPECT_EQ (e["text"].toString(), "There is somgthing wrong when writing!");
        }
        if (kind == "progress")
        {
            ++progress;
            EXPECT_TRUE ((juce::int64) e["done"] <= (juce::int64) e["total"] && (juce::int64) e["total"] > 0)
                << juce::JSON::toString (e, true);
        }
        saved = saved || (kind == "saved" && e["file"].toString() == backup.getFullPathName() && (int) e["bytes"] == 0x100000);
    }
    EXPECT_EQ (warnings, 1);
    EXPECT_GT (progress, 8); // the backup's blocks, then erasing and writing
    EXPECT_TRUE (saved);
    EXPECT_EQ (events.getLast()["event"].toString(), "outcome");
    EXPECT_EQ (events.getLast()["result"].toString(), "failure");
    EXPECT_EQ ((int) events.getLast()["exit_status"], 1);

    const auto restore = updateTo (g, backup, { "--flash-in", failed.getFullPathName(), "--flash-out", back.getFullPathName() });
    ASSERT_EQ (restore.status, 0) << restore.err;
    EXPECT_TRUE (sameFlash (back, flashA));
}

// With real ports a module in its regular firmware makes the program start itself anew;
// the fresh process goes on with the log instead of emptying it.
TEST_F (Modes, TheProcessOfARelaunchGoesOnWithTheLog)
{
    const auto f = folderFor ("qzt242", "Kp800", 0x100000);
    const auto log = f.dir.getChildFile ("run.jsonl");
    juce::StringArray args { "--info", "--log-json", log.getFullPathName() };
    args.addArray (f.session);
    ASSERT_EQ (runTool (args, root).status, 0);
    ASSERT_EQ (tool::shell ("CORVANE_UPDATE_RELAUNCHES=1 " + tool::commandOf (args) + " >/dev/null"), 0);
    EXPECT_EQ (logEvents (log, "start").size(), 2);
    EXPECT_EQ (logEvents (log, "outcome").size(), 2);
}

// A bench's day: every run adds to the one log, each from its "start" to its
// "outcome", which says when it ended, how long it took and the versions before and
// after: the image's once every block is verified, the one read when nothing was
// written, none known after a failed write.
TEST_F (Modes, ADaysLogKeepsEveryRunWithItsVersions)
{
    const auto f = folderFor ("qzt242", "Kp800", 0x100000);
    const auto log = f.dir.getChildFile ("day.jsonl");
    const auto flashA = f.dir.getChildFile ("a.flash");
    const auto logged = [&] (juce::StringArray extra) { extra.addArray ({ "--log-json", log.getFullPathName() }); return extra; };
    ASSERT_EQ (updateTo (f, f.a, logged ({ "--flash-out", flashA.getFullPathName() })).status, 0);
    ASSERT_EQ (run (f, logged ({ "--info", "--flash-in", flashA.getFullPathName() })).status, 0);
    ASSERT_EQ (updateTo (f, f.b, logged ({ "--flash-in", flashA.getFullPathName(), "--fault", "bitflip@20" })).status, 1);

    const auto lines = linesOf (log.loadFileAsString());
    juce::StringArray kinds;
    std::vector<nlohmann::json> outcomes;
    for (const auto& line : lines)
    {
        const auto event = nlohmann::json::parse (line.toStdString(), nullptr, false);
        ASSERT_TRUE (event.is_object()) << line;
        const auto kind = event["event"].get<std::string>();
        if (kind == "start" || kind == "outcome")
            kinds.add (kind);
        if (kind == "outcome")
            outcomes.push_back (event);
    }
    EXPECT_EQ (kinds, juce::StringArray ({ "start", "outcome", "start", "outcome", "start", "outcome" }));
    ASSERT_EQ (outcomes.size(), 3u);
    const auto text = [] (const nlohmann::json& v) { return v.is_null() ? std::string ("null") : v.get<std::string>(); };
    const std::array<std::array<std::string, 4>, 3> expected { { { "success", "V1.00", "V2.00", "V2.00" },
                                                                  { "success", "V2.00", "V2.00", "" },
                                                                  { "failure", "V2.00", "null", "V3.00" } } };
    const auto now = juce::Time::currentTimeMillis();
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        const auto& o = outcomes[i];
        EXPECT_EQ (o["result"], expected[i][0]);
        EXPECT_EQ (text (o["version_before"]), expected[i][1]);
        EXPECT_EQ (text (o["version_after"]), expected[i][2]);
        EXPECT_EQ (o.contains ("image_version") ? text (o["image_version"]) : "", expected[i][3]);
        const auto ended = juce::Time::fromISO8601 (o["time"].get<std::string>());
        EXPECT_TRUE (juce::String (o["time"].get<std::string>()).endsWith ("Z"));
        EXPECT_LE (std::abs (ended.toMilliseconds() - now), (juce::int64) 3600 * 1000);
        EXPECT_GE (o["duration_ms"].get<int64_t>(), 0);
    }
}

// --port on the virtual module's bus: its index, its identity or its port name take it
// (and the log says which it was); what names no module ends the run before a search.
TEST_F (Modes, PortTakesTheModuleByIndexIdentityOrNameOrSaysWhyNot)
{
    const auto f = folderFor ("qzt242", "Kp800", 0x100000);
    const auto log = f.dir.getChildFile ("port.jsonl");
    struct Case
    {
        const char* port;
        int status;
        const char* says; // the first line on standard error; empty: none
    };
    const Case cases[] = {
        { "0", 0, "" },
        { "virtual:1", 0, "" },
        { "QZTHK MIDI 1", 0, "" },
        { "1", 1, "corvane-update: --port 1: there is no module of that index (--list-ports lists 1)" },
        { "Kp800 MIDI", 1, "corvane-update: --port \"Kp800 MIDI\": no module has ports of that name, index or identity" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.port);
        log.deleteFile();
        const auto r = run (f, { "--info", "--port", c.port, "--log-json", log.getFullPathName() });
        EXPECT_EQ (r.status, c.status) << r.out << r.err;
        EXPECT_TRUE (linesOf (r.err)[0].startsWith (c.says)) << r.err;
        if (c.status == 0)
        {
            EXPECT_TRUE (r.out.contains ("\nIdentity: virtual:1 (virtual module device 1)\n")) << r.out;
            EXPECT_EQ (juce::JSON::parse (logEvents (log, "connection")[0])["identity"].toString(), "virtual:1");
        }
        else
            EXPECT_FALSE (r.out.contains ("Connecting")) << r.out;
        EXPECT_EQ (logEvents (log, "outcome").size(), 1);
    }
}

// A file at --log-json that is not one of its logs is somebody else's: the run says so
// before any port opens and leaves it as it was. A log whose last line a killed run left
// unended takes the next run's lines on lines of their own.
TEST_F (Modes, TheLogIsAppendedOnlyToALogOfItsOwn)
{
    const auto f = folderFor ("qzt242", "Kp800", 0x100000);
    const auto file = f.dir.getChildFile ("notes.jsonl");
    for (const std::string& foreign : { std::string ("shopping: strings, sticks\n"), std::string ("{\"event\":\"start\"}\n"),
                                       std::string ("{\"event\":\"progress\",\"program_version\":\"1\"}\n"),
                                       std::string ("\x7f" "ELF\x02\x01", 6) })
    {
        SCOPED_TRACE (foreign);
        ASSERT_TRUE (file.replaceWithData (foreign.data(), foreign.size()));
        const auto r = run (f, { "--info", "--log-json", file.getFullPathName() });
        EXPECT_EQ (r.status, 2);
        EXPECT_TRUE (r.err.startsWith ("corvane-update: --log-json " + file.getFullPathName() + " is not a log of corvane-update"))
            << r.err;
        EXPECT_TRUE (r.out.isEmpty()) << r.out;
        juce::MemoryBlock after;
        ASSERT_TRUE (file.loadFileAsData (after));
        EXPECT_EQ (after.toString().toStdString(), foreign);
    }

    ASSERT_TRUE (file.deleteFile());
    ASSERT_EQ (run (f, { "--info", "--log-json", file.getFullPathName() }).status, 0);
    const auto whole = file.loadFileAsString();
    ASSERT_TRUE (file.replaceWithText (whole + "{\"event\":\"progress\",\"ph"));
    ASSERT_EQ (run (f, { "--info", "--log-json", file.getFullPathName() }).status, 0);
    const auto lines = linesOf (file.loadFileAsString());
    EXPECT_EQ (logEvents (file, "start").size(), 2);
    EXPECT_EQ (logEvents (file, "outcome").size(), 2);
    int cut = 0;
    for (const auto& line : lines)
        if (! nlohmann::json::parse (line.toStdString(), nullptr, false).is_object())
            ++cut;
    EXPECT_EQ (cut, 1) << file.loadFileAsString(); // the cut line alone
}

namespace
{
// A flash file (byte i is flash byte i) that holds `image` laid out as an update lays it
// out: on split flash its bytes from 0x2000000 on go to the second chip at 0x8000000.
bool writeFlashOf (const juce::File& image, const juce::File& flash, bool split)
{
    juce::MemoryBlock bytes;
    if (! image.loadFileAsData (bytes))
        return false;
    const auto size = (int64_t) bytes.getSize();
    if (! split || size <= 0x2000000)
        return flash.replaceWithData (bytes.getData(), bytes.getSize());
    flash.deleteFile();
    juce::FileOutputStream out (flash);
    const std::vector<char> erased (1 << 20, (char) 0xFF);
    bool ok = out.openedOk() && out.write (bytes.getData(), 0x2000000);
    for (int64_t at = 0x2000000; ok && at < 0x8000000; at += (int64_t) erased.size())
        ok = out.write (erased.data(), erased.size());
    return ok && out.write (static_cast<const char*> (bytes.getData()) + 0x2000000, (size_t) (size - 0x2000000));
}

// Bytes that differ between two flash files read as flash of `size` bytes.
int64_t differingBytes (const juce::File& a, const juce::File& b, int64_t size)
{
    int64_t count = 0;
    constexpr int64_t chunk = 1 << 20;
    for (int64_t at = 0; at < size; at += chunk)
    {
        const auto n = (size_t) std::min (chunk, size - at);
        const auto x = flashBytes (a, at, n), y = flashBytes (b, at, n);
        for (size_t i = 0; i < n; ++i)
            count += x[i] != y[i] ? 1 : 0;
    }
    return count;
}

int64_t wholeFlashOf (const char* preset)
{
    const auto config = corvane::modulePreset (preset);
    return config ? (int64_t) (config->chips.back().base + config->chips.back().size()) : 0;
}
} // namespace

// The log's start event is a record of the run: the program's release, the clock time
// in UTC, the model and, for a run with an image, the image's path, size and SHA-256
// (here against sha256sum's).
TEST_F (Modes, TheLogsStartEventRecordsTheProgramTheTimeTheModelAndTheImage)
{
    const auto f = folderFor ("qzt242", "Kp800", 0x100000);
    const auto log = f.dir.getChildFile ("run.jsonl"), sums = f.dir.getChildFile ("sums.txt");
    ASSERT_EQ (tool::shell ("sha256sum " + tool::quoted (f.a.getFullPathName()) + " >" + tool::quoted (sums.getFullPathName())), 0);
    const auto sha256 = sums.loadFileAsString().upToFirstOccurrenceOf (" ", false, false);
    ASSERT_EQ (sha256.length(), 64);
    struct Case
    {
        juce::StringArray args;
        const char* model; // as the log names it
        bool withImage;
    };
    const Case cases[] = {
        { { "--verify-only", "--model", "kp800", "--file", f.a.getFullPathName() }, "Kp800", true },
        { { "--model", "Kp800", "--file", f.a.getFullPathName() }, "Kp800", true },
        { { "--info" }, "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        log.deleteFile();
        auto args = c.args;
        args.addArray ({ "--log-json", log.getFullPathName() });
        const auto before = juce::Time::currentTimeMillis();
        run (f, args);
        const auto after = juce::Time::currentTimeMillis();
        const auto starts = logEvents (log, "start");
        ASSERT_EQ (starts.size(), 1) << log.loadFileAsString();
        const auto start = juce::JSON::parse (starts[0]);
        EXPECT_EQ (start["program_version"].toString(), corvane::releaseVersion);
        const auto time = start["time"].toString();
        EXPECT_TRUE (time.matchesWildcard ("????" "-??" "-??T??:??:??.???Z", false)) << time;
        const auto at = juce::Time::fromISO8601 (time).toMilliseconds();
        EXPECT_GE (at, before) << time;
        EXPECT_LE (at, after) << time;
        EXPECT_EQ (start["model"].toString(), c.model);
        EXPECT_EQ (start.hasProperty ("image"), c.withImage);
        if (! c.withImage)
            continue;
        EXPECT_EQ (start["image"].toString(), f.a.getFullPathName());
        EXPECT_EQ ((juce::int64) start["image_bytes"], (juce::int64) 0x100000);
        EXPECT_EQ (start["image_sha256"].toString(), sha256);
    }
}

// The log of --verify-only is what a shop's script keeps as its record: exactly one
// "verified" event, which agrees with the byte count when every byte does, and otherwise
// names the first differing byte in the flash and in the image (apart on split flash).
TEST_F (Modes, TheLogOfAVerifyRecordsWhetherAndWhereTheFlashDiffers)
{
    struct Case
    {
        const char* preset;
        const char* model;
        int64_t imageSize;
        int64_t changedFlashByte; // -1: none
        int64_t changedImageByte;
    };
    const Case cases[] = {
        { "qzt242", "Kp800", 0x100000, -1, -1 },
        { "qzt242", "Kp800", 0x100000, 0x54321, 0x54321 },
        { "s29gl", "Kp4000", 0x2000000 + 0x100000, -1, -1 },
        { "s29gl", "Kp4000", 0x2000000 + 0x100000, 0x8000000 + 0xABCDE, 0x2000000 + 0xABCDE },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.preset) + " " + hex (c.changedFlashByte));
        const auto f = folderFor (c.preset, c.model, c.imageSize);
        const auto flash = f.dir.getChildFile ("flash.bin"), log = f.dir.getChildFile ("verify.jsonl");
        ASSERT_TRUE (writeFlashOf (f.a, flash, juce::String (c.preset) == "s29gl"));
        if (c.changedFlashByte >= 0)
        {
            ASSERT_TRUE (copyWithChangedByte (flash, flash, c.changedFlashByte));
        }
        const auto r = verify (f, f.a, { "--flash-in", flash.getFullPathName(), "--log-json", log.getFullPathName() });
        const bool agree = c.changedFlashByte < 0;
        EXPECT_EQ (r.status, agree ? 0 : 1) << r.out << r.err;

        const auto verified = logEvents (log, "verified");
        ASSERT_EQ (verified.size(), 1) << log.loadFileAsString();
        const auto event = juce::JSON::parse (verified[0]);
        ASSERT_TRUE (event["agree"].isBool()) << verified[0];
        EXPECT_EQ ((bool) event["agree"], agree) << verified[0];
        if (agree)
        {
            EXPECT_EQ ((juce::int64) event["bytes"], (juce::int64) c.imageSize) << verified[0];
            EXPECT_FALSE (event.hasProperty ("flash_offset")) << verified[0];
        }
        else
        {
            EXPECT_EQ ((juce::int64) event["flash_offset"], (juce::int64) c.changedFlashByte) << verified[0];
            EXPECT_EQ ((juce::int64) event["image_offset"], (juce::int64) c.changedImageByte) << verified[0];
        }
        const auto outcome = juce::JSON::parse (logEvents (log, "outcome")[0]);
        EXPECT_EQ (outcome["result"].toString(), agree ? "success" : "failure");
        f.dir.deleteRecursively();
    }
}

// The backup holds every byte the update erases, whole sectors past the image's end
// included, laid out as an image; the update with it (named for the model) gives back
// the whole old flash, byte for byte.
TEST_F (Modes, ABackupCoversWhatTheUpdateErasesAndGivesBackTheWholeFlash)
{
    struct Case
    {
        const char* what;
        const char* preset;
        const char* model;
        int64_t oldSize, newSize;
        int64_t backupSize; // to the end of the last sector the update erases
    };
    const Case cases[] = {
        { "an image that ends inside a sector", "qzt242", "Kp800", 0x100000, 0x70100, 0x80000 },
        { "a small image (its route writes the first 256 KiB)", "qzt242", "Kp800", 0x100000, 0x30100, 0x40000 },
        { "split flash, ending inside a sector of the second chip", "s29gl", "Kp4000", 0x2100000, 0x2030100, 0x2040000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const bool split = juce::String (c.preset) == "s29gl";
        const auto f = folderFor (c.preset, c.model, c.oldSize);
        auto file = [&] (const char* name) { return f.dir.getChildFile (name); };
        const auto old = file ("old.flash"), updated = file ("updated.flash"), back = file ("back.flash");
        const auto newImage = file ((juce::String (c.model) + "_V3.10.bin").toRawUTF8());
        const auto backup = file ((juce::String (c.model) + "_backup.bin").toRawUTF8());
        ASSERT_TRUE (writeFlashOf (f.a, old, split));
        ASSERT_TRUE (writeImage (newImage, c.newSize, "V3.10", 13));

        const auto r = updateTo (f, newImage, { "--backup", backup.getFullPathName(), "--flash-in", old.getFullPathName(),
                                                "--flash-out", updated.getFullPathName() });
        ASSERT_EQ (r.status, 0) << r.out << r.err;
        EXPECT_TRUE (r.out.contains ("Backup of " + juce::String (c.backupSize) + " bytes")) << r.out;
        EXPECT_EQ (backup.getSize(), c.backupSize);

        const auto restore = updateTo (f, backup, { "--flash-in", updated.getFullPathName(), "--flash-out", back.getFullPathName() });
        ASSERT_EQ (restore.status, 0) << restore.out << restore.err;
        EXPECT_TRUE (restore.out.contains ("Your firmware has been updated."));
        const auto whole = wholeFlashOf (c.preset);
        EXPECT_GT (differingBytes (updated, old, whole), 0);
        EXPECT_EQ (differingBytes (back, old, whole), 0);
        f.dir.deleteRecursively();
    }
}

// --save without a range saves both chips of split flash, the second from 0x2000000 as
// --backup lays it out, in one progress from 0 to 100 %; offsets reach the second chip.
// The update's log counts its progress over both passes too.
TEST_F (Modes, SplitFlashIsSavedWholeAndCountedOnce)
{
    const auto f = folderFor ("s29gl", "Kp4000", 0x2100000);
    const auto flash = f.dir.getChildFile ("a.flash"), updateLog = f.dir.getChildFile ("update.jsonl");
    ASSERT_EQ (updateTo (f, f.a, { "--flash-out", flash.getFullPathName(), "--log-json", updateLog.getFullPathName() }).status, 0);

    // Each phase's progress over the whole update: one total, done never going back.
    auto checkProgress = [] (const juce::File& log, const juce::StringArray& phases, int64_t total)
    {
        for (const auto& phase : phases)
        {
            SCOPED_TRACE (phase);
            int64_t last = 0;
            int seen = 0;
            for (const auto& line : logEvents (log, "progress"))
            {
                const auto e = juce::JSON::parse (line);
                if (e["phase"].toString() != phase)
                    continue;
                ++seen;
                EXPECT_EQ ((juce::int64) e["total"], total) << line;
                EXPECT_GE ((juce::int64) e["done"], last) << line;
                last = (juce::int64) e["done"];
            }
            EXPECT_GE (seen, 2); // 0 and the total at least
            EXPECT_EQ (last, total);
        }
    };
    checkProgress (updateLog, { "Erasing", "Writing" }, 0x2100000);

    struct Case
    {
        const char* what;
        juce::StringArray range;
        std::vector<Range> holds; // flash byte, file byte, length
        int status;
    };
    const Case cases[] = {
        { "the whole flash", {}, { { 0, 0, 0x2000000 }, { 0x8000000, 0x2000000, 0x2000000 } }, 0 },
        { "the second chip's first block", { "--offset", "0x2000000", "--length", "0x20000" }, { { 0x8000000, 0, 0x20000 } }, 0 },
        { "across the chips", { "--offset", "0x1FF0000", "--length", "0x20000" },
          { { 0x1FF0000, 0, 0x10000 }, { 0x8000000, 0x10000, 0x10000 } }, 0 },
        { "beyond the second chip", { "--offset", "0x4000000", "--length", "0x2" }, {}, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto saved = f.dir.getChildFile ("saved.bin"), log = f.dir.getChildFile ("save.jsonl");
        saved.deleteFile();
        log.deleteFile(); // each case's log alone
        juce::StringArray args { "--save", saved.getFullPathName(), "--flash-in", flash.getFullPathName(), "--log-json",
                                 log.getFullPathName() };
        args.addArray (c.range);
        const auto r = run (f, args);
        ASSERT_EQ (r.status, c.status) << r.out << r.err;
        if (c.status != 0)
        {
            EXPECT_TRUE (r.err.contains ("does not lie inside the two chips of split flash, which --save lays out one after "
                                         "the other from 0x0 to 0x4000000 (the second chip's flash byte 0x8000000 is offset "
                                         "0x2000000)"))
                << r.err;
            EXPECT_FALSE (saved.exists());
            continue;
        }
        int64_t length = 0;
        for (const auto& h : c.holds)
            length += h.length;
        EXPECT_EQ (saved.getSize(), length);
        EXPECT_TRUE (r.out.contains ("Saved " + juce::String (length) + " bytes")) << r.out;
        EXPECT_EQ (firstDifference (flash, saved, c.holds), -1);
        checkProgress (log, { "Reading" }, length);
    }
    f.dir.deleteRecursively();
}

// --flash-out writes the virtual module's whole flash, erased bytes as FF and the
// factory contents included, so that a run started from it with --flash-in finds the
// module exactly as the run before left it.
TEST_F (Modes, FlashOutHoldsTheWholeFlashAndFlashInGoesOnFromIt)
{
    struct Case
    {
        const char* what;
        const char* preset;
        const char* model;
        int64_t imageSize;
        juce::StringArray firstRun;
        const char* versionThen; // what the run from its flash reads
    };
    const Case cases[] = {
        { "nothing programmed: the factory version block", "qzt242", "Kp800", 0x100000, { "--info" }, "Dev Ver: V1.00\n" },
        { "split flash, nothing programmed", "s29gl", "Kp4000", 0x100000, { "--info" }, "Dev Ver: V1.00\n" },
        // The small image's block 0: its sectors are erased, and the first data block's
        // status fails before anything is programmed.
        { "the version's sector erased, nothing programmed", "qzt242", "Kp800", 0x30000,
          { "--model", "Kp800", "--fault", "status-03@20" }, "Dev Ver: none" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto f = folderFor (c.preset, c.model, c.imageSize);
        const auto first = f.dir.getChildFile ("first.flash"), second = f.dir.getChildFile ("second.flash");
        auto args = c.firstRun;
        if (args.contains ("--model"))
            args.addArray ({ "--file", f.a.getFullPathName() });
        args.addArray ({ "--flash-out", first.getFullPathName() });
        run (f, args);
        EXPECT_EQ (first.getSize(), wholeFlashOf (c.preset));

        const auto again = run (f, { "--info", "--flash-in", first.getFullPathName(), "--flash-out", second.getFullPathName() });
        EXPECT_EQ (again.status, 0) << again.err;
        EXPECT_TRUE (again.out.contains (c.versionThen)) << again.out;
        EXPECT_EQ (differingBytes (first, second, wholeFlashOf (c.preset)), 0);
        EXPECT_EQ (second.getSize(), first.getSize());
        f.dir.deleteRecursively();
    }
}
