// Covers: ui/RunEndNotice.cpp, ui/MainComponent.cpp
// The notification of a long update's end: none for an update of a minute or less, one
// repeating the window's own words when it took longer, however it ended.
#include "ScreenFixture.h"

namespace corvane::test
{
namespace
{
enum class Ending
{
    success,
    failure, // the module reports a failure while writing
    stop     // the workflow is asked to stop during the write
};

struct Case
{
    const char* name;
    double minutesTaken;
    Ending ending;
    const char* summary; // nullptr: no notification
    juce::String bodyStart;
};
} // namespace

class RunEndNoticeTest : public ScreenFixture
{
};

TEST_F (RunEndNoticeTest, ALongUpdateEndsWithANotificationOfHowItEnded)
{
    const Case cases[] = {
        { "success within a minute", 0.5, Ending::success, nullptr, {} },
        { "success at exactly a minute", 1.0, Ending::success, nullptr, {} },
        { "success after a minute", 1.01, Ending::success, "The firmware update is complete", successText },
        { "failure after ten minutes", 10.0, Ending::failure, "The firmware update failed", "Device has no response!" },
        { "failure within a minute", 0.2, Ending::failure, nullptr, {} },
        { "stop after two minutes", 2.0, Ending::stop, "The firmware update stopped", "The update was stopped as asked" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        window = nullptr;
        notices.clear();
        makeDemo ("qzt242");
        plugModule();
        openWindow();
        ASSERT_TRUE (settleUntil ([this] { return screen->getDevVersionLabel().getText() == "Dev Ver:"; }));
        ASSERT_TRUE (writeDemoImage());

        platform.clockMs += c.minutesTaken * 60000.0;
        if (c.ending == Ending::failure)
            module->watchFrames ([armed = false] (const modulewire::DecodedFrame& f, FaultCounter& counter) mutable
            {
                if (! armed && f.kind == modulewire::HostFrame::writeAddress)
                {
                    armed = true;
                    counter.plan ({ FaultKind::status03, counter.occurrences (FaultKind::status03) + 1 });
                }
            });
        else if (c.ending == Ending::stop)
            screen->workflow().requestStop();
        ASSERT_TRUE (settleUntil ([this] { return ! screen->workflow().isUpdating(); }));
        settle();
        EXPECT_EQ (screen->hasSucceeded(), c.ending == Ending::success);

        if (c.summary == nullptr)
        {
            EXPECT_TRUE (notices.empty()) << notices.front().first;
            continue;
        }
        ASSERT_EQ (notices.size(), 1u);
        EXPECT_EQ (notices[0].first, c.summary);
        EXPECT_TRUE (notices[0].second.startsWith (c.bodyStart)) << notices[0].second;
    }
}

} // namespace corvane::test
