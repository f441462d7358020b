// Covers: cli/Options.cpp, cli/PortListing.cpp, cli/UpdateRun.cpp, cli/main.cpp, sim/DemoFiles.cpp, sim/DemoFolder.cpp, sim/ModulePresets.cpp, platform/HexText.h, platform/MidiSystemLinux.cpp, platform/PlatformLinux.cpp
// corvane-update run as a real process: the line after a warning names what really
// went wrong, a run that writes only a part of its image says so, and a verify of a
// module without read checksums is not misled by a spoiled read.
#include "platform/HexText.h"
#include "sim/DemoFiles.h"
#include "ToolRuns.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace corvane::test::tool;

namespace
{
// The tool as a user without special rights: root reads and writes past any file
// mode, so a test of permissions drops them first (and needs setpriv for that).
bool canDropRights() { return geteuid() != 0 || shell ("command -v setpriv >/dev/null") == 0; }

Run runAsUser (const juce::StringArray& args, const juce::File& folder)
{
    const auto outFile = folder.getChildFile ("stdout.txt"), errFile = folder.getChildFile ("stderr.txt");
    juce::String cmd = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    cmd << commandOf (args) << " >" << quoted (outFile.getFullPathName()) << " 2>" << quoted (errFile.getFullPathName());
    Run r;
    r.status = shell (cmd);
    r.out = outFile.loadFileAsString();
    r.err = errFile.loadFileAsString();
    return r;
}

bool writeImage (const juce::File& file, int64_t size)
{
    corvane::ImageSpec spec;
    spec.size = size;
    spec.version = "V2.00";
    spec.seed = 5;
    return corvane::writeImageFile (file, spec);
}

} // namespace

// Each case of a warning whose text alone points elsewhere: the warning's text stays
// the window's, the line after it says the cause in a few words.
TEST_F (CommandLineRun, TheLineAfterAWarningNamesTheRealCause)
{
    const auto dir = root.getChildFile ("w");
    const auto demo = makeDemo (dir, "qzt242");
    const auto program = dir.getChildFile ("QzDoc/flashpgm.bin");
    const auto saved = dir.getChildFile ("saved.bin");
    struct Case
    {
        const char* name;
        std::function<bool()> prepare; // false: the case cannot be set up here
        juce::StringArray args;
        juce::String warning;   // the window's text, exactly
        juce::String context;   // the line after it, without its indent
        bool asUser = false;    // needs a user whom file modes bind
        std::function<void()> undo = [] {};
    };
    const auto imageArgs = [&] (const juce::File& image)
    { return updateArgs (dir, { demo.model, image }, "qzt242"); };
    const auto named = [&] (const char* name, int64_t size)
    {
        const auto f = dir.getChildFile (name);
        if (size == 0)
            return f.replaceWithText ({}) ? f : juce::File();
        return writeImage (f, size) ? f : juce::File();
    };
    const auto sparse = dir.getChildFile ("Kp800_huge.bin");
    const Case cases[] = {
        { "a support program that cannot be read", [&] { return shell ("chmod -R a+rwX " + quoted (root.getFullPathName()) + " && chmod 000 " + quoted (program.getFullPathName())) == 0; },
          imageArgs (demo.image), "There is error1 when writing!", "QzDoc/flashpgm.bin cannot be read (permissions)", true,
          [&] { shell ("chmod 644 " + quoted (program.getFullPathName())); } },
        { "a working folder that cannot be written",
          [&] { return shell ("rm -f " + quoted (dir.getFullPathName()) + "/QzDoc/*temp.rom && chmod -R a+rwX " + quoted (root.getFullPathName()) + " && chmod 555 " + quoted (dir.getChildFile ("QzDoc").getFullPathName())) == 0; },
          imageArgs (demo.image), "There is somgthing wrong with the Versiontemp file!",
          "cannot write QzDoc/Versiontemp.rom: the folder QzDoc is read-only", true,
          [&] { shell ("chmod 755 " + quoted (dir.getChildFile ("QzDoc").getFullPathName())); } },
        { "an empty image", [] { return true; }, imageArgs (named ("Kp800_empty.bin", 0)),
          "The file you selected is incorrect!", "the file is empty" },
        { "a sparse image over 2 GiB", [&] { return shell ("truncate -s 2200000000 " + quoted (sparse.getFullPathName())) == 0; },
          imageArgs (sparse), "The file you selected is incorrect!", "the file has 2200000000 bytes: an image is under 2 GiB", false,
          [&] { sparse.deleteFile(); } },
        { "a failure status", [] { return true; }, updateArgs (dir, demo, "qzt242", { "--fault", "status-03@12" }),
          "Device has no response!", "the module reported a failure (status 03) while erasing and writing the flash at 0x40000" },
        { "a block never read intact", [] { return true; }, updateArgs (dir, demo, "qzt242", { "--fault", "bad-block@2" }),
          "Device has no response!", "a read block kept arriving spoiled while reading the flash back into Comparetemp.rom" },
        { "a save the module leaves", [] { return true; },
          { "--save", saved.getFullPathName(), "--length", "0x100000", "--workdir", dir.getFullPathName(), "--virtual-module",
            "qzt242", "--fault", "silence@100" },
          "Device has no response!", "the module stopped answering while reading the flash at 0x40000 for saved.bin" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        if (c.asUser && ! canDropRights())
            continue;
        ASSERT_TRUE (c.prepare());
        const auto r = c.asUser ? runAsUser (c.args, root) : runTool (c.args, root);
        c.undo();
        EXPECT_EQ (r.status, 1) << r.out << r.err;
        const auto lines = linesOf (r.err);
        EXPECT_EQ (lines[0], c.warning) << r.err;
        EXPECT_EQ (lines[1], "  " + c.context) << r.err;
        EXPECT_LE (lines[1].length(), 90);
        EXPECT_FALSE (r.out.contains ("Your firmware has been updated"));
    }
}

// An image of 0x40001 to 0x60000 bytes takes the small-image route, which writes and
// compares it up to 0x40000 only: the update and a verify say how much, on the console
// and in the log, and what goes to the module stays as it was.
TEST_F (CommandLineRun, ARunThatWritesPartOfTheImageSaysHowMuch)
{
    const auto dir = root.getChildFile ("small");
    const auto demo = makeDemo (dir, "qzt242");
    struct Case
    {
        int64_t size;
        bool partial;
    };
    for (const auto c : { Case { 0x40000, false }, Case { 0x40001, true }, Case { 0x50000, true }, Case { 0x60000, true } })
    {
        SCOPED_TRACE (c.size);
        const auto image = dir.getChildFile ("Kp800_small.bin");
        ASSERT_TRUE (writeImage (image, c.size));
        const auto log = dir.getChildFile ("log.jsonl"), flash = dir.getChildFile ("flash.bin"),
                   trace = dir.getChildFile ("trace.txt");
        log.deleteFile();
        const Demo small { demo.model, image };
        const auto r = update (dir, small, "qzt242",
                               { "--log-json", log.getFullPathName(), "--flash-out", flash.getFullPathName(), "--trace",
                                 trace.getFullPathName() });
        ASSERT_EQ (r.status, 0) << r.out << r.err;
        const auto hexSize = corvane::hex (c.size);
        const juce::String said = "Written and compared: 262144 bytes (0x40000) of the image's " + juce::String (c.size)
                                + " bytes (" + hexSize + "); its bytes from 0x40000 on were not written to the module.";
        EXPECT_EQ (r.out.contains (said), c.partial) << r.out;
        EXPECT_EQ (logEvents (log, "partial_image").size(), c.partial ? 1 : 0);
        if (c.partial)
        {
            EXPECT_EQ (logEvents (log, "partial_image")[0],
                       "{\"event\":\"partial_image\",\"ms\":" + logEvents (log, "partial_image")[0].fromFirstOccurrenceOf ("\"ms\":", false, false).upToFirstOccurrenceOf (",", false, false)
                           + ",\"bytes\":262144,\"image_bytes\":" + juce::String (c.size) + ",\"written\":true}");
        }
        // The module got the first 0x40000 bytes, nothing of the rest.
        EXPECT_TRUE (flashHolds (flash, 0, image, 0, 0x40000));
        EXPECT_FALSE (trace.loadFileAsString().contains ("02 00 00 10 00 00")) ; // no write address at 0x40000

        const auto v = runTool ({ "--verify-only", "--model", demo.model, "--file", image.getFullPathName(), "--workdir",
                                  dir.getFullPathName(), "--virtual-module", "qzt242", "--flash-in", flash.getFullPathName() },
                                root);
        EXPECT_EQ (v.status, 0) << v.out << v.err;
        EXPECT_EQ (v.out.contains ("Compared: 262144 bytes (0x40000) of the image's " + juce::String (c.size) + " bytes (" + hexSize
                                   + "); its bytes from 0x40000 on were not compared (an update does not write them)."),
                   c.partial)
            << v.out;
    }
}

// A module without read checksums: a spoiled read during --verify-only is read again
// rather than reported as a difference; a real difference is reported once two reads
// agree on it, and a block spoiled in every read ends the verify without a verdict.
TEST_F (CommandLineRun, AVerifyWithoutReadChecksumsIsNotMisledByASpoiledRead)
{
    const auto dir = root.getChildFile ("plain");
    const auto demo = makeDemo (dir, "plain-blocks");
    const auto flash = dir.getChildFile ("flash.bin");
    ASSERT_EQ (update (dir, demo, "plain-blocks", { "--flash-out", flash.getFullPathName() }).status, 0);
    const auto changed = dir.getChildFile ("changed.bin");
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (flash.loadFileAsData (bytes));
        bytes[0x30005] = (char) (bytes[0x30005] ^ 0x01);
        ASSERT_TRUE (changed.replaceWithData (bytes.getData(), bytes.getSize()));
    }
    struct Case
    {
        const char* name;
        juce::File flashIn;
        const char* fault;
        int status;
        juce::String out; // a line the output holds
        juce::String err; // the start of standard error
    };
    const Case cases[] = {
        // The version read takes the first read block; the verify's reads follow.
        { "a spoiled read at each of three places", flash, "bad-checksum@2,bad-checksum@40,bad-checksum@200", 0,
          "The module sends its read blocks without checksums: a block that differed was read again until it agreed (3 more copies read).", {} },
        { "a real difference and a spoiled read", changed, "bad-checksum@50", 1,
          "The flash differs from the image at flash offset 0x30005 (image offset 0x30005). Two reads of the block agree on it.", {} },
        { "a block spoiled in every read", flash, "bad-block@10", 1, {},
          "corvane-update: the module sends its read blocks without checksums, and 12 reads of the 131072 bytes at flash 0x0 "
          "differed from the image and from each other" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto v = runTool ({ "--verify-only", "--model", demo.model, "--file", demo.image.getFullPathName(), "--workdir",
                                  dir.getFullPathName(), "--virtual-module", "plain-blocks", "--flash-in",
                                  c.flashIn.getFullPathName(), "--fault", c.fault },
                                root);
        EXPECT_EQ (v.status, c.status) << v.out << v.err;
        EXPECT_TRUE (v.out.contains (c.out)) << v.out;
        EXPECT_TRUE (v.err.startsWith (c.err)) << v.err;
        if (c.status != 0)
        {
            EXPECT_FALSE (v.out.contains ("agrees"));
        }
    }
}
