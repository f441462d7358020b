// Covers: update/UpdateProcedures.cpp, update/EventHandling.cpp, update/StepMachine.cpp, update/RunWatching.cpp, update/WorkflowWatch.cpp
// When the workflow asks the platform to hold sleep off: not while it connects or reads,
// already as the first erase or write reaches the module, and never after the update has
// ended, whichever way it ends.
#include "WorkflowFixture.h"

namespace corvane::test
{
namespace
{
using modulewire::DecodedFrame;
using modulewire::HostFrame;

enum class Ending
{
    success,
    warning,   // the module reports a failure at its first erase or write
    stopAsked, // requestStop() during the write
    silence    // the module stops answering during the write; the watch ends the run
};

struct Case
{
    const char* name;
    const char* preset;
    int64_t imageSize;
    Ending ending;
};
} // namespace

class SleepHoldSpan : public WorkflowFixture
{
};

TEST_F (SleepHoldSpan, HeldFromTheFirstChangeOfTheFlashUntilTheUpdateEnds)
{
    const Case cases[] = {
        { "program route, success", "qzt242", 0x40000, Ending::success },
        { "split flash, erase passes, success", "s29gl", 0x2000000 + 0x40000, Ending::success },
        { "failure at the first change", "qzt242", 0x40000, Ending::warning },
        { "failure at the first erase pass", "s29gl", 0x2000000 + 0x40000, Ending::warning },
        { "stop asked", "qzt242", 0x40000, Ending::stopAsked },
        { "module gone silent", "qzt242", 0x40000, Ending::silence },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        startAfresh();
        platform = RecordingPlatform();
        auto& theModule = addModule (preset (c.preset));
        writeDriver ("fit.bin", moduleConfig.driver);

        bool updatePressed = false, flashFrameSeen = false, heldAtFirstChange = false, silenced = false;
        theModule.watchFrames ([&] (const DecodedFrame& f, FaultCounter& counter)
        {
            if (c.ending == Ending::silence && flashFrameSeen && ! silenced && f.kind == HostFrame::readRequest)
            {
                silenced = true; // from the first read-back on
                counter.plan ({ FaultKind::silence, counter.occurrences (FaultKind::silence) + 1 });
            }
            if (! updatePressed || flashFrameSeen
                || (f.kind != HostFrame::sectorErase && f.kind != HostFrame::writeAddress))
                return;
            flashFrameSeen = true;
            heldAtFirstChange = platform.sleepHeld;
            if (c.ending == Ending::warning) // the status of this erase or of the block that follows
                counter.plan ({ FaultKind::status03, counter.occurrences (FaultKind::status03) + 1 });
        });

        connect();
        ASSERT_EQ (view.text (ViewLabel::devVersionLabel), "Dev Ver:");
        EXPECT_FALSE (platform.sleepHeld) << "held while connecting and reading the version";
        const auto image = writeImage ("Kp300_V2.bin", ImageSpec { c.imageSize });
        controller->selectModel (0);
        controller->chooseFirmwareFile (image);
        updatePressed = true;
        controller->pressUpdate();
        ASSERT_TRUE (controller->isUpdating());

        if (c.ending == Ending::stopAsked)
        {
            ASSERT_TRUE (settleUntil ([&] { return controller->jobQueue().currentJob().type == jobReadToFile; }));
            EXPECT_TRUE (platform.sleepHeld);
            controller->requestStop();
        }
        settle();
        // The link's time-outs and the watch, tick by tick.
        for (int i = 0; i < 5000 && controller->isUpdating(); ++i)
        {
            ticks (1);
            controller->watchTick();
            settle();
        }

        EXPECT_TRUE (flashFrameSeen);
        EXPECT_TRUE (heldAtFirstChange) << "the first erase or write went out before sleep was held off";
        EXPECT_FALSE (controller->isUpdating());
        EXPECT_EQ (successShown(), c.ending == Ending::success);
        EXPECT_FALSE (platform.sleepHeld) << "still held after the update ended";
        EXPECT_EQ (platform.sleepReleases, 1);
        EXPECT_FALSE (platform.sleepReason.isEmpty());
    }
}

// Reading the flash (a save, a verify) changes nothing: the computer may sleep meanwhile.
TEST_F (SleepHoldSpan, FlashOperationsThatOnlyReadHoldNothing)
{
    addModule (preset ("qzt242"));
    writeDriver ("fit.bin", moduleConfig.driver);
    connect();
    const auto image = writeImage ("Kp300_V2.bin", ImageSpec { 0x40000 });
    controller->selectModel (0);
    controller->chooseFirmwareFile (image);
    ASSERT_TRUE (controller->verifyFlash().wasOk());
    settle();
    ASSERT_TRUE (controller->saveFlash (0, 0x20000, work.getChildFile ("saved.bin")).wasOk());
    settle();
    EXPECT_EQ (controller->currentState(), WorkflowState::ready);
    EXPECT_FALSE (platform.sleepHeld);
    EXPECT_EQ (platform.sleepReleases, 0);
}

} // namespace corvane::test
