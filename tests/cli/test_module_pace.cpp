// A virtual module at a real module's pace takes, by its own clock, the time the update
// notices promise: each preset's update of its model's notice size lasts between once
// and one and a half times the notice's time. The run itself takes no real time: the
// model's clock adds up what the wire and the flash would take.
#include "SessionRig.h"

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
