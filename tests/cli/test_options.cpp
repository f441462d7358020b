// Covers: cli/Options.cpp, cli/PortListing.cpp, cli/ProgressPrinter.cpp, cli/UpdateRun.cpp, cli/main.cpp, sim/DemoFolder.cpp, sim/ModulePresets.cpp, sim/SessionOptions.cpp, platform/MidiSystemLinux.cpp, platform/PlatformLinux.cpp
#include "cli/Options.h"
#include "cli/ProgressPrinter.h"
#include "ToolRuns.h"
#include "support/HelpText.h"

#include <gtest/gtest.h>

using corvane::cli::Options;
using corvane::cli::parseArguments;

namespace
{
// Splits a command line roughly as a shell would, into the arguments that parseArguments takes,
// without a program name. Spaces inside double quotes do not split, so --model "Zenit 70" gives
// two arguments, --model and Zenit 70.
juce::StringArray argsOf (const juce::String& line)
{
    juce::StringArray a;
    a.addTokens (line, " ", "\"");
    // Runs of spaces leave empty tokens, which go here, while the quotes are still on the tokens.
    // A written "" is therefore two characters long at this point, stays, and becomes an empty
    // argument in the loop below. Unquoting first would lose it, and the rows that pass an empty
    // value would test a missing one instead.
    a.removeEmptyStrings();
    for (auto& s : a)
        s = s.unquoted();
    return a;
}

// A working folder as the updater needs it (Drivers/, QzDoc/ with a support program,
// images named for a few models), made the current directory for the test.
class CommandLine : public ::testing::Test
{
protected:
    // Only lends a unique path: no file is made there, and SetUp creates a folder of that name by
    // creating its subfolders.
    juce::TemporaryFile temp;
    juce::File dir, previous;
    // The case tables use relative paths such as Kp800_x.bin and Drivers/fit.bin, which resolve
    // only because this folder becomes the current directory. A file or folder renamed here must
    // be renamed in the rows too, or a row may fail for a different reason than the one it is for.
    void SetUp() override
    {
        dir = temp.getFile();
        ASSERT_TRUE (dir.getChildFile ("Drivers").createDirectory());
        ASSERT_TRUE (dir.getChildFile ("QzDoc").createDirectory());
        ASSERT_TRUE (dir.getChildFile ("Drivers/fit.bin").replaceWithText ("driver"));
        ASSERT_TRUE (dir.getChildFile ("QzDoc/Special.bin").replaceWithText ("support"));
        // The images hold a single byte, so a row that is accepted shows that parsing judges an
        // image by its name and existence, not by its content or size.
        for (const auto* image : { "Kp800_x.bin", "Kp3470_x.bin", "Zenit70_x.bin", "Kp4000_x.bin" })
            ASSERT_TRUE (dir.getChildFile (image).replaceWithText ("x"));
        // A pair of folders for opposite answers: --make-demo accepts empty and refuses full. They
        // also serve as wrong paths, full where a file is expected and empty as a --workdir
        // without QzDoc.
        ASSERT_TRUE (dir.getChildFile ("full").createDirectory());
        ASSERT_TRUE (dir.getChildFile ("full/a").replaceWithText ("a"));
        ASSERT_TRUE (dir.getChildFile ("empty").createDirectory());
        // Must be read before the next line changes it. The current directory belongs to the whole
        // process, so tests that run later would otherwise inherit this one.
        previous = juce::File::getCurrentWorkingDirectory();
        dir.setAsCurrentWorkingDirectory();
    }
    void TearDown() override
    {
        // Leave the folder before deleting it, so that the process never stands in a directory
        // that is gone.
        previous.setAsCurrentWorkingDirectory();
        dir.deleteRecursively();
    }
};
} // namespace

// Parses each row on its own and compares either the mode or a part of the error. Nothing is run,
// so what a row expects must be found by parsing alone, including the checks that look at the
// disk. The rows share one folder, and a check that left a file behind could change the answer to
// a later row.
TEST_F (CommandLine, ModesAndUsageErrors)
{
    struct Case
    {
        const char* line;
        // Compared only in rows that are accepted. In a row with an errorPart the text alone
        // decides.
        Options::Mode mode;
        const char* errorPart; // empty: accepted
    };
    // The limit is the largest signed 32-bit number. 0x80000000 and 2147483648 are the same value,
    // one above it, written both ways, and the long row of nines does not fit in 64 bits either,
    // so an overflow must not wrap into the range. 12abc gets the same message, so a number with
    // letters after it is not read as 12.
    const char* const outOfRange = "--image-size takes 1 to 2147483647 bytes";
    // Some rows guard narrow points. Kp4000_x.bin begins with Kp400 yet is refused for that model,
    // so comparing prefixes is not enough. ./sub/../Kp800_x.bin must be recognised as the image
    // although it is spelled differently and sub does not exist. --help still reports an unknown
    // model given beside it. The outputs under /proc fail even for root, since Linux lets nobody
    // create files there, where a folder without write permission would not stop root.
    const Case cases[] = {
        { "--help", Options::Mode::help, "" },
        { "--list-ports", Options::Mode::listPorts, "" },
        { "--make-demo d --virtual-module s29gl --image-size 0x4000000", Options::Mode::makeDemo, "" },
        { "--make-demo empty", Options::Mode::makeDemo, "" },
        { "--model Kp800 --file Kp800_x.bin --virtual-module qzt242 --fault drop-packet@3 --fault bitflip@1",
          Options::Mode::update, "" },
        { "--model \"Zenit 70\" --file Zenit70_x.bin", Options::Mode::update, "" },
        { "--model kp800 --file Kp800_x.bin", Options::Mode::update, "" },
        // The image's name against the model's name rules, before any port opens.
        { "--model Kp700 --file Kp800_x.bin", Options::Mode::update,
          "the image Kp800_x.bin does not fit --model Kp700: the name must start with Kp700 for the model Kp700" },
        { "--verify-only --model Kp300 --file Kp800_x.bin", Options::Mode::verifyOnly,
          "the image Kp800_x.bin does not fit --model Kp300: the name must start with Kp300" },
        { "--model Kp400 --file Kp4000_x.bin", Options::Mode::update,
          "does not fit --model Kp400: a name of Kp4000 images, and the model chosen is Kp400" },
        { "--model Kp800 --file Zenit70_x.bin", Options::Mode::update, "a name of Zenit 70 images, and the model chosen is Kp800" },
        { "--model Kp4000 --file Kp4000_x.bin", Options::Mode::update, "" },
        { "", Options::Mode::help, "nothing to do" },
        { "--model Kp800", Options::Mode::update, "--file is missing" },
        { "--file Kp800_x.bin", Options::Mode::update, "--model is missing" },
        { "--model Kp999 --file Kp800_x.bin", Options::Mode::update, "unknown model \"Kp999\": the models are Kp300," },
        { "--model Kp800 --file", Options::Mode::help, "needs a value" },
        { "--model Kp800 --file Kp800_x.bin --flash-out f.bin", Options::Mode::update, "need --virtual-module" },
        { "--model Kp800 --file Kp800_x.bin --trace t.txt", Options::Mode::update, "" },
        { "--model Kp800 --file Kp800_x.bin --image-size 5", Options::Mode::update, "--image-size does not apply to an update" },
        { "--make-demo d --fault silence@1", Options::Mode::help, "--fault does not apply to --make-demo" },
        { "--list-ports --virtual-module qzt242", Options::Mode::help, "--virtual-module does not apply to --list-ports" },
        { "--model Kp800 --model Kp300 --file Kp800_x.bin", Options::Mode::help, "--model is given more than once" },
        { "--model Kp800 --file Kp800_x.bin --virtual-module qzt242 --fault \"\"", Options::Mode::help, "--fault needs a fault" },
        { "--model Kp800 --file Kp800_x.bin --virtual-module qzt242 --fault ,", Options::Mode::help, "--fault needs a fault" },
        { "--make-demo d --image-size 12abc", Options::Mode::help, outOfRange },
        { "--make-demo d --image-size 0", Options::Mode::help, outOfRange },
        { "--make-demo d --image-size -1", Options::Mode::help, outOfRange },
        { "--make-demo d --image-size 0x80000000", Options::Mode::help, outOfRange },
        { "--make-demo d --image-size 2147483648", Options::Mode::help, outOfRange },
        { "--make-demo d --image-size 99999999999999999999999", Options::Mode::help, outOfRange },
        { "--make-demo d --list-ports", Options::Mode::help, "cannot be combined" },
        { "--make-demo \"\"", Options::Mode::help, "--make-demo needs a value" },
        { "--make-demo full", Options::Mode::help, "is not empty" },
        { "--make-demo Kp800_x.bin", Options::Mode::help, "is a file, not a folder" },
        { "--bogus", Options::Mode::help, "unknown argument" },
        { "--info --", Options::Mode::help, "unknown argument \"--\"" },
        { "--info extra", Options::Mode::help, "unknown argument \"extra\"" },
        { "--info=x", Options::Mode::help, "--info takes no value" },
        { "--verify-only=yes --model Kp800 --file f.bin", Options::Mode::help, "--verify-only takes no value" },
        { "--info --info", Options::Mode::help, "--info is given more than once" },
        { "--save s.bin --offset", Options::Mode::help, "--offset needs a value" },
        { "--model Kp800 --file \"\"", Options::Mode::help, "--file needs a value, not an empty text" },
        { "--help --model Kp999", Options::Mode::help, "unknown model" },
        // What is wrong with the paths, named before any port is opened.
        { "--model Kp800 --file Kp800_x.bin --workdir /no/such/folder", Options::Mode::update, "does not exist" },
        { "--model Kp800 --file Kp800_x.bin --workdir Kp800_x.bin", Options::Mode::update, "Kp800_x.bin is not a folder" },
        { "--model Kp800 --file Kp800_x.bin --workdir empty", Options::Mode::update, "has no QzDoc folder" },
        { "--model Kp800 --file no-such-image.bin", Options::Mode::update, "no-such-image.bin does not exist" },
        { "--model Kp800 --file full", Options::Mode::update, "full is a folder, not a file" },
        // Outputs never replace what the update reads, and are checked before the work.
        { "--model Kp800 --file Kp800_x.bin --virtual-module qzt242 --trace Kp800_x.bin", Options::Mode::update, "is the image" },
        { "--model Kp800 --file Kp800_x.bin --virtual-module qzt242 --flash-out ./sub/../Kp800_x.bin", Options::Mode::update, "is the image" },
        { "--model Kp800 --file Kp800_x.bin --virtual-module qzt242 --trace Drivers/fit.bin", Options::Mode::update, "Drivers/" },
        { "--model Kp800 --file Kp800_x.bin --virtual-module qzt242 --flash-out QzDoc/Special.bin", Options::Mode::update, "QzDoc/" },
        { "--model Kp800 --file Kp800_x.bin --virtual-module qzt242 --flash-out QzDoc/new.bin", Options::Mode::update, "QzDoc/" },
        { "--model Kp800 --file Kp800_x.bin --virtual-module qzt242 --trace t --flash-out t", Options::Mode::update, "the same file" },
        { "--model Kp800 --file Kp800_x.bin --virtual-module qzt242 --flash-out full", Options::Mode::update, "is a folder" },
        { "--model Kp800 --file Kp800_x.bin --virtual-module qzt242 --flash-out no/such/f.bin", Options::Mode::update, "does not exist" },
        { "--model Kp800 --file Kp800_x.bin --flash-in Kp800_x.bin", Options::Mode::update, "need --virtual-module" },
        { "--model Kp800 --file Kp800_x.bin --virtual-module qzt242 --flash-in full", Options::Mode::update, "is a folder" },
        { "--model Kp800 --file Kp800_x.bin --virtual-module qzt242 --flash-in no-flash.bin", Options::Mode::update, "does not exist" },
        { "--model Kp800 --file Kp800_x.bin --virtual-module qzt242 --flash-out /proc/corvane-flash.bin", Options::Mode::update,
          "cannot be written" },
        // The modes beside an update, and what goes with each.
        { "--info --log-json l.jsonl", Options::Mode::info, "" },
        { "--save s.bin --offset 0x10000 --length 4096 --virtual-module s29gl", Options::Mode::save, "" },
        { "--save s.bin --offset 0", Options::Mode::save, "" },
        { "--verify-only --model Kp800 --file Kp800_x.bin --virtual-module qzt242 --flash-in Kp800_x.bin", Options::Mode::verifyOnly, "" },
        { "--model Kp800 --file Kp800_x.bin --backup b.bin --log-json l.jsonl", Options::Mode::update, "" },
        { "--save s.bin --offset 3", Options::Mode::help, "--offset takes an even number of bytes, 0 to" },
        { "--save s.bin --length 0", Options::Mode::help, "--length takes an even number of bytes, 2 to" },
        { "--save s.bin --length 0x80000000", Options::Mode::help, "--length takes" },
        { "--info --save s.bin", Options::Mode::help, "cannot be combined" },
        { "--verify-only --model Kp800 --file Kp800_x.bin --save s.bin", Options::Mode::help, "cannot be combined" },
        { "--info --backup b.bin", Options::Mode::help, "--backup does not apply to --info" },
        { "--verify-only --model Kp800 --file Kp800_x.bin --backup b.bin", Options::Mode::help, "--backup does not apply to --verify-only" },
        { "--model Kp800 --file Kp800_x.bin --offset 2", Options::Mode::help, "--offset does not apply to an update" },
        { "--info --model Kp800", Options::Mode::help, "cannot be combined" },
        { "--verify-only --model Kp800", Options::Mode::verifyOnly, "--file is missing" },
        { "--info --fault silence", Options::Mode::info, "need --virtual-module" },
        { "--model Kp800 --file Kp800_x.bin --backup Kp800_x.bin", Options::Mode::update, "--backup " },
        { "--model Kp800 --file Kp800_x.bin --backup ./full/../Kp800_x.bin", Options::Mode::update, "is the image" },
        { "--save Drivers/fit.bin", Options::Mode::save, "Drivers/" },
        { "--save QzDoc/flash.bin", Options::Mode::save, "QzDoc/" },
        { "--model Kp800 --file Kp800_x.bin --backup t --log-json t", Options::Mode::update, "--log-json and --backup name the same file" },
        { "--save t --trace t", Options::Mode::save, "--trace and --save name the same file" },
        { "--save full", Options::Mode::save, "is a folder" },
        { "--save no/such/s.bin", Options::Mode::save, "does not exist" },
        { "--info --log-json /proc/corvane.jsonl", Options::Mode::info, "cannot be written" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        const auto r = parseArguments (argsOf (c.line));
        // Accepted rows need a branch of their own: a search for an empty text succeeds in any
        // string, so contains() would pass them whatever the error was.
        if (*c.errorPart == 0)
        {
            EXPECT_TRUE (r.error.isEmpty()) << r.error;
            EXPECT_EQ (r.options.mode, c.mode);
        }
        else
            EXPECT_TRUE (r.error.contains (c.errorPart)) << r.error;
    }
    // The checks of outputs leave nothing behind.
    EXPECT_FALSE (dir.getChildFile ("t").exists());
    // Looks at the folder's own level only, for scratch files that a check of whether an output
    // can be written might leave.
    EXPECT_TRUE (dir.findChildFiles (juce::File::findFiles, false, "*temp*").isEmpty());
    // Rows above name this image as --trace, --flash-out and --backup. Its one byte is still
    // there, so those refusals came before anything opened it for writing.
    EXPECT_EQ (dir.getChildFile ("Kp800_x.bin").loadFileAsString(), "x");
}

// The table above looks at modes and errors only; here the parsed values themselves are compared.
TEST_F (CommandLine, ValuesAreKept)
{
    const auto r = parseArguments (argsOf ("--make-demo out --virtual-module s29gl --image-size 0x4000000"));
    ASSERT_TRUE (r.error.isEmpty());
    // A hexadecimal value is taken by its prefix: 0x4000000 is 67108864 bytes, not 4000000.
    EXPECT_EQ (r.options.imageSize, 0x4000000);
    EXPECT_EQ (r.options.preset, "s29gl");
    // The relative name has become a full path under the current directory. The folder itself does
    // not exist, and parsing does not need it to.
    EXPECT_EQ (r.options.demoDir, dir.getChildFile ("out"));

    // --fault may be repeated and keeps its order, while a second --model is an error. The texts
    // a@1 and b@2 pass as they stand, so the parser does not judge which fault they name. The
    // model comes back in the spelling of the model list, not as it was typed.
    const auto u = parseArguments (argsOf ("--model kP3470 --file Kp3470_x.bin --virtual-module qzt242 --fault a@1 --fault b@2"));
    ASSERT_TRUE (u.error.isEmpty()) << u.error;
    EXPECT_EQ (u.options.faults, juce::StringArray ({ "a@1", "b@2" }));
    EXPECT_EQ (u.options.model, "Kp3470");

    // The arguments are given as a list, so the space in Zenit 70 needs no quoting. The image does
    // not fit this model and the parse ends in an error, but the model is settled before that
    // check and can still be read from the options.
    for (const auto* zenit : { "zenit70", "Zenit 70", "zenit 70" })
        EXPECT_EQ (parseArguments ({ "--model", zenit, "--file", "Kp800_x.bin" }).options.model, "Zenit 70") << zenit;
}

// --help explains every option that its usage lines name, each on a line of its own.
TEST (CommandLineHelp, ExplainsEveryOptionOfItsUsage)
{
    const auto help = corvane::cli::usageText();
    juce::StringArray words;
    // The usage lines end at the first blank line. Brackets, dots and line ends split words as
    // spaces do, so an option written as [--fault FAULT]... would yield a bare --fault.
    words.addTokens (help.upToFirstOccurrenceOf ("\n\n", false, false), " []\n.", "");
    int options = 0;
    for (const auto& word : words)
        if (word.startsWith ("--"))
        {
            ++options;
            // The two leading spaces and the space after the word tie the match to the start of an
            // explanation line, so a mention inside another option's text does not count, nor does
            // a longer option that begins with the same letters. The second form is for an option
            // with the short name -h.
            EXPECT_TRUE (help.contains ("\n  " + word + " ") || help.contains ("\n  -h, " + word + " ")) << word;
        }
    // Keeps the loop from passing with nothing checked, for instance if the usage lines lost their
    // blank line or their layout. An option that appears in several usage lines is counted each
    // time.
    EXPECT_GE (options, 20);
    EXPECT_TRUE (help.startsWith ("usage:\n  corvane-update --model MODEL"));
    EXPECT_TRUE (corvane::test::readsAsAManualPage (help));
}

namespace
{
// Lets drive work on a printer that writes into memory and returns everything it wrote, including
// what finish() adds. The terminal flag chooses between the redrawn bar and plain lines.
juce::String printed (bool terminal, const std::function<void (corvane::cli::ProgressPrinter&)>& drive)
{
    char* buffer = nullptr;
    size_t size = 0;
    // A POSIX stream that grows its own buffer. The buffer and its size may be relied on only
    // after a flush or a close, and the buffer is the caller's to free.
    std::FILE* f = open_memstream (&buffer, &size);
    {
        // The inner block ends the printer's life before the stream is closed, so nothing can
        // write to a closed FILE.
        corvane::cli::ProgressPrinter p (f, terminal);
        drive (p);
        p.finish();
    }
    std::fclose (f);
    // Copies the text out, which has to happen between the close above and the free below.
    juce::String s (buffer, size);
    std::free (buffer);
    return s;
}
} // namespace

// The loop goes up in tenths of a percent, 1001 updates in all, which must shrink to one line for
// each whole percent. Of the three write texts the repeated 50% is printed once, which gives the
// two lines more.
TEST (ProgressOutput, PipeGetsPlainLinesAtMostOnePerPercent)
{
    const auto out = printed (false, [] (auto& p)
    {
        p.setVisible (true);
        p.setText ("Erasing...");
        for (int i = 0; i <= 1000; ++i)
        {
            p.setValue (i / 1000.0);
            p.update();
        }
        for (const auto* t : { "Writing....50%", "Writing....50%", "Writing....51%" })
        {
            p.setText (t);
            p.update();
        }
    });
    // A carriage return or an escape sequence would be litter in a log file or a pipe.
    EXPECT_FALSE (out.containsAnyOf ("\r\x1b"));
    juce::StringArray lines;
    // The closing newline is trimmed first, as it would otherwise count as one more, empty line.
    lines.addLines (out.trimEnd());
    EXPECT_EQ (lines.size(), 101 + 2); // 0..100 percent of erasing, then two write lines
    EXPECT_EQ (lines[0], "Erasing... 0%");
    EXPECT_EQ (lines[100], "Erasing... 100%");
    // A text that already carries its percentage is printed as it is. The value is still 1.0 from
    // the loop above, and nothing like 100% may be added to it, whereas Erasing... gets the number
    // from the value.
    EXPECT_EQ (lines[101], "Writing....50%");
}

TEST (ProgressOutput, TerminalRedrawsOneLine)
{
    const auto out = printed (true, [] (auto& p)
    {
        p.setVisible (true);
        p.setText ("Writing....10%");
        p.setValue (0.1);
        p.update();
        // A message that arrives while the bar is on screen must begin on a new line, not at the
        // end of the bar. The next update then draws the bar again below it.
        p.printLine ("Module Connected");
        p.setText ("Writing....99%");
        p.setValue (0.999);
        p.update();
    });
    EXPECT_TRUE (out.contains ("\rWriting....10% ["));
    EXPECT_TRUE (out.contains ("\nModule Connected\n"));
    // The bar has 30 places and rounds down: 0.999 of 30 is 29.97, which fills 29 and leaves one
    // open. A full bar therefore appears only at the very end.
    EXPECT_TRUE (out.contains ("\rWriting....99% [#############################-]"));
    // The line is closed at the end, so that a shell prompt does not land behind the bar.
    EXPECT_TRUE (out.endsWith ("\n"));
}

TEST (ProgressOutput, OneEventDrawsOnceWithItsOwnTextAndValue)
{
    // Erasing ends at 100 %; the write pass then sets its text and a value of 0 in
    // one event, and a write event sets the value before its text.
    const auto drive = [] (auto& p)
    {
        p.setVisible (true);
        p.setText ("Erasing...");
        p.setValue (1.0);
        p.update();
        // The value is still 1.0 here. A printer that drew in its setters would show Writing...
        // 100% for a moment, so setters may only store, and update() draws the text and value
        // together.
        p.setText ("Writing...");
        p.setValue (0.0);
        p.update();
        p.setValue (0.5);
        p.setText ("Writing....50%");
        p.update();
        p.setValue (1.0);
        p.setText ("Writing....100%");
        // No update() follows, so the stored 100% has to be printed by the hiding itself or by the
        // finish() that printed() calls afterwards. Dropping it would leave a finished write
        // standing at 50%.
        p.setVisible (false); // the last event hides the bar before anything is drawn
    };
    // Compared as a whole, so a line too many fails as well as a missing one.
    EXPECT_EQ (printed (false, drive), "Erasing... 100%\nWriting... 0%\nWriting....50%\nWriting....100%\n");

    const auto terminal = printed (true, drive);
    // The text of the new pass with the value of the old one, which must not show even briefly.
    EXPECT_FALSE (terminal.contains ("Writing... 100%"));
    EXPECT_TRUE (terminal.contains ("\rWriting....50% [###############---------------]"));
    EXPECT_TRUE (terminal.contains ("\rWriting....100% [##############################]"));
}

// Without --workdir, started where there is no Drivers/ (as a desktop menu starts a
// program in the home folder), corvane-update finds its folder as the window does.
using corvane::test::tool::CommandLineRun;

// Runs the real program in a shell, from a folder that has no Drivers, with both XDG variables
// pointing into the test's root. Without them the search would go to the data folders of whoever
// runs the tests, and an installed copy there would change the result.
TEST_F (CommandLineRun, WithoutWorkdirTheInstalledFolderIsFound)
{
    using corvane::test::tool::quoted;
    const auto home = root.getChildFile ("home");
    ASSERT_TRUE (home.createDirectory());
    const auto installed = root.getChildFile ("data/corvane");
    // Only the parent is made here; the demo folder itself is left to makeDemo.
    ASSERT_TRUE (installed.getParentDirectory().createDirectory());
    corvane::test::tool::makeDemo (installed, "qzt242");
    const auto log = root.getChildFile ("log.jsonl");
    // The variables are set for this one command only and do not reach the test's own process.
    // Each run overwrites out and err, so err must be read before the next run.
    const auto run = [&] (const juce::String& dataHome, const juce::String& dataDirs)
    {
        return corvane::test::tool::shell ("cd " + quoted (home.getFullPathName()) + " && XDG_DATA_HOME=" + quoted (dataHome)
                                           + " XDG_DATA_DIRS=" + quoted (dataDirs) + " "
                                           + corvane::test::tool::commandOf (juce::StringArray { "--info", "--virtual-module", "qzt242",
                                                                               "--log-json", log.getFullPathName() })
                                           + " >" + quoted (root.getChildFile ("out").getFullPathName()) + " 2>"
                                           + quoted (root.getChildFile ("err").getFullPathName()));
    };

    // Found in the second data folder, after an empty first one and the user's own.
    const auto nowhere = root.getChildFile ("nowhere");
    // XDG_DATA_DIRS is a list separated by colons. Neither nowhere nor none exists, so the search
    // must pass over missing folders and go on to data, where it finds the subfolder corvane.
    EXPECT_EQ (run (nowhere.getFullPathName(), root.getChildFile ("none").getFullPathName() + ":" + root.getChildFile ("data").getFullPathName()), 0)
        << root.getChildFile ("err").loadFileAsString();
    EXPECT_TRUE (log.loadFileAsString().contains ("\"workdir\":\"" + installed.getFullPathName() + "\"")) << log.loadFileAsString();
    // The folder the program was started in stays untouched when the data is found elsewhere.
    EXPECT_FALSE (home.getChildFile ("QzDoc").exists());

    // Found nowhere: the missing-folder warning, then a line that names both of the
    // vendor's folders and every folder looked in, in order.
    EXPECT_EQ (run (nowhere.getFullPathName(), root.getChildFile ("none").getFullPathName()), 1);
    const auto err = corvane::test::tool::linesOf (root.getChildFile ("err").loadFileAsString());
    // Stops the test here if the count is wrong, because the checks below index both lines.
    ASSERT_EQ (err.size(), 2) << err.joinIntoString ("\n");
    EXPECT_EQ (err[0], "Please put 'Drivers' and 'app' in the same directory " + home.getFullPathName());
    const auto exeFolder = juce::File (CORVANE_UPDATE_EXE).getParentDirectory().getFullPathName();
    // The order is part of what is tested: the current folder, the program's own folder, then
    // corvane under XDG_DATA_HOME and under each entry of XDG_DATA_DIRS. The list shows folders
    // that do not exist too, so a user can see where the data could be put.
    EXPECT_EQ (err[1], "  Drivers and QzDoc, the vendor's folders, go side by side in one folder; looked in "
                           + home.getFullPathName() + ", " + exeFolder + ", " + nowhere.getChildFile ("corvane").getFullPathName()
                           + ", " + root.getChildFile ("none/corvane").getFullPathName());
}
