// Covers: modulesim/SimOptions.cpp
// The command line of corvane-module-sim.
#include "modulesim/SimOptions.h"

#include <gtest/gtest.h>

namespace corvane::modulesim
{
namespace
{
// Need not exist: the tests only compare paths built from it.
const juce::File folder ("/work/folder");

SimOptionsResult parse (const juce::String& line)
{
    juce::StringArray args;
    // Splits at spaces outside quotes and leaves the quotes on the token. So "" is still two
    // characters when empty strings are removed and becomes an empty argument only by the
    // unquoting afterwards; unquoting first would lose the case of --preset with an empty text.
    args.addTokens (line, " ", "\"");
    args.removeEmptyStrings();
    args.trim();
    for (auto& a : args)
        a = a.unquoted();
    return parseSimOptions (args, folder);
}

TEST (SimOptions, TakesThePresetFaultsAndFilesRelativeToTheWorkingFolder)
{
    const auto r = parse ("--preset s29gl --fault drop-packet@3 --fault silence@40 --trace t.txt --flash-in in.bin --flash-out /x/flash.bin --idle-exit 2.5");
    ASSERT_TRUE (r.error.isEmpty()) << r.error;
    const auto& o = r.options;
    EXPECT_EQ (o.preset, "s29gl");
    EXPECT_EQ (o.faults, juce::StringArray ({ "drop-packet@3", "silence@40" }));
    EXPECT_EQ (o.trace, folder.getChildFile ("t.txt"));
    EXPECT_EQ (o.flashIn, folder.getChildFile ("in.bin"));
    // An absolute path is kept as given, while t.txt and in.bin land in the folder.
    EXPECT_EQ (o.flashOut, juce::File ("/x/flash.bin"));
    EXPECT_DOUBLE_EQ (o.idleExitSeconds, 2.5);

    const auto defaults = parse ("");
    EXPECT_TRUE (defaults.error.isEmpty());
    EXPECT_EQ (defaults.options.preset, "qzt242");
    // 0 is what an absent option leaves; the same number typed after --idle-exit is refused in the
    // next test.
    EXPECT_EQ (defaults.options.idleExitSeconds, 0.0);
    EXPECT_FALSE (defaults.options.help);
    EXPECT_TRUE (parse ("--help").options.help);
}

TEST (SimOptions, RejectsWhatItCannotRun)
{
    const struct
    {
        const char* line;
        const char* error;
    } cases[] = {
        { "--preset nosuch", "unknown virtual module preset \"nosuch\"" },
        { "--preset \"\"", "--preset needs a value, not an empty text" },
        { "--fault ,", "--fault needs a fault" },
        { "--fault drop-packet@0", "drop-packet@0" },
        { "--fault wobble", "wobble" },
        { "--trace", "--trace needs a value" },
        { "--idle-exit 0", "--idle-exit needs a number" },
        { "--idle-exit soon", "--idle-exit needs a number" },
        { "--idle-exit -3", "--idle-exit needs a number" },
        { "qzt242", "unknown option \"qzt242\"" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.line);
        const auto r = parse (c.line);
        // Only a part of the message is compared; for drop-packet@0 and wobble it is the typed
        // text itself, so the message must name the fault it refuses.
        EXPECT_TRUE (r.error.contains (c.error)) << r.error;
    }
}

} // namespace
} // namespace corvane::modulesim
