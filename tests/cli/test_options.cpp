#include "cli/Options.h"
#include "cli/ProgressPrinter.h"

#include <gtest/gtest.h>

using corvane::cli::Options;
using corvane::cli::parseArguments;

namespace
{
juce::StringArray argsOf (const char* line)
{
    juce::StringArray a;
    a.addTokens (line, " ", "\"");
    a.removeEmptyStrings();
    for (auto& s : a)
        s = s.unquoted();
    return a;
}
} // namespace

TEST (CommandLine, ModesAndUsageErrors)
{
    // Update cases name an image that exists.
    juce::TemporaryFile image ("x.bin");
    ASSERT_TRUE (image.getFile().replaceWithText ("x"));
    const auto previous = juce::File::getCurrentWorkingDirectory();
    image.getFile().getParentDirectory().setAsCurrentWorkingDirectory();
    const juce::String x = image.getFile().getFileName();

    struct Case
    {
        const char* line;
        Options::Mode mode;
        const char* errorPart; // empty: accepted
    };
    const Case cases[] = {
        { "--help", Options::Mode::help, "" },
        { "--list-ports", Options::Mode::listPorts, "" },
        { "--make-demo d --virtual-module s29gl --image-size 0x4000000", Options::Mode::makeDemo, "" },
        { "--model Kp800 --file x.bin --virtual-module qzt242 --fault drop-packet@3 --fault bitflip@1",
          Options::Mode::update, "" },
        { "--model \"Zenit 70\" --file x.bin", Options::Mode::update, "" },
        { "", Options::Mode::help, "nothing to do" },
        { "--model Kp800", Options::Mode::update, "--file is missing" },
        { "--file x.bin", Options::Mode::update, "--model is missing" },
        { "--model Kp900 --file x.bin", Options::Mode::update, "unknown model" },
        { "--model kp800 --file x.bin", Options::Mode::update, "unknown model" },
        { "--model Kp800 --file", Options::Mode::help, "needs a value" },
        { "--model Kp800 --file x.bin --flash-out f.bin", Options::Mode::update, "need --virtual-module" },
        { "--model Kp800 --file x.bin --image-size 5", Options::Mode::update, "belongs to --make-demo" },
        { "--make-demo d --image-size 12abc", Options::Mode::help, "positive number" },
        { "--make-demo d --image-size 0", Options::Mode::help, "positive number" },
        { "--make-demo d --list-ports", Options::Mode::help, "cannot be combined" },
        { "--bogus", Options::Mode::help, "unknown argument" },
        { "--model Kp800 --file x.bin --workdir /no/such/folder", Options::Mode::update, "does not exist" },
        { "--model Kp800 --file no-such-image.bin", Options::Mode::update, "no-such-image.bin does not exist" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        const auto r = parseArguments (argsOf (juce::String (c.line).replace ("x.bin", x).toRawUTF8()));
        if (*c.errorPart == 0)
        {
            EXPECT_TRUE (r.error.isEmpty()) << r.error;
            EXPECT_EQ (r.options.mode, c.mode);
        }
        else
            EXPECT_TRUE (r.error.contains (c.errorPart)) << r.error;
    }
    previous.setAsCurrentWorkingDirectory();
}

TEST (CommandLine, ValuesAreKept)
{
    const auto r = parseArguments (argsOf ("--make-demo out --virtual-module s29gl --image-size 0x4000000"));
    ASSERT_TRUE (r.error.isEmpty());
    EXPECT_EQ (r.options.imageSize, 0x4000000);
    EXPECT_EQ (r.options.preset, "s29gl");
    EXPECT_EQ (r.options.demoDir, juce::File::getCurrentWorkingDirectory().getChildFile ("out"));

    juce::TemporaryFile image ("x.bin");
    ASSERT_TRUE (image.getFile().replaceWithText ("x"));
    const auto u = parseArguments (argsOf (("--model Kp800 --file " + image.getFile().getFullPathName()
                                            + " --virtual-module qzt242 --fault a@1 --fault b@2").toRawUTF8()));
    ASSERT_TRUE (u.error.isEmpty());
    EXPECT_EQ (u.options.faults, juce::StringArray ({ "a@1", "b@2" }));
}

namespace
{
juce::String printed (bool terminal, const std::function<void (corvane::cli::ProgressPrinter&)>& drive)
{
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* f = open_memstream (&buffer, &size);
    {
        corvane::cli::ProgressPrinter p (f, terminal);
        drive (p);
        p.finish();
    }
    std::fclose (f);
    juce::String s (buffer, size);
    std::free (buffer);
    return s;
}
} // namespace

TEST (ProgressOutput, PipeGetsPlainLinesAtMostOnePerPercent)
{
    const auto out = printed (false, [] (auto& p)
    {
        p.setVisible (true);
        p.setText ("Erasing...");
        for (int i = 0; i <= 1000; ++i)
            p.setValue (i / 1000.0);
        p.setText ("Writing....50%");
        p.setText ("Writing....50%");
        p.setText ("Writing....51%");
    });
    EXPECT_FALSE (out.containsAnyOf ("\r\x1b"));
    juce::StringArray lines;
    lines.addLines (out.trimEnd());
    EXPECT_EQ (lines.size(), 101 + 2); // 0..100 percent of erasing, then two write lines
    EXPECT_EQ (lines[0], "Erasing... 0%");
    EXPECT_EQ (lines[100], "Erasing... 100%");
    EXPECT_EQ (lines[101], "Writing....50%");
}

TEST (ProgressOutput, TerminalRedrawsOneLine)
{
    const auto out = printed (true, [] (auto& p)
    {
        p.setVisible (true);
        p.setText ("Writing....10%");
        p.setValue (0.1);
        p.printLine ("Module Connected");
        p.setText ("Writing....99%");
        p.setValue (0.999);
    });
    EXPECT_TRUE (out.contains ("\rWriting....10% ["));
    EXPECT_TRUE (out.contains ("\nModule Connected\n"));
    EXPECT_TRUE (out.contains ("\rWriting....99% [#############################-]"));
    EXPECT_TRUE (out.endsWith ("\n"));
}
