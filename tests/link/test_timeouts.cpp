// Every request the module must answer runs the reply timer, whatever the operation
// before it left the timer doing: a module that falls silent there ends the
// operation on the 26th silent tick of 500 ms with event 42.
#include "LinkFixture.h"

#include <functional>

namespace corvane::test
{
namespace
{
struct Waiting : LinkFixture
{
    explicit Waiting (std::vector<ModuleFault> faults) : config (presetConfig ("qzt242", std::move (faults)))
    {
        module = &addModule (config);
        linkUp();
        uploadDriver (config); // frames 1 to 3: identify, driver upload, one driver block
        writeBytes (image, patternBytes (0x1000, 8));
    }

    ModuleConfig config;
    VirtualModule* module = nullptr;
    juce::File image = temp.file ("image.bin");
};
} // namespace

TEST (TimeOuts, ModuleFallingSilentAfterAnyStepEndsOnTheTwentySixthTick)
{
    struct Case
    {
        const char* what;
        std::vector<ModuleFault> faults;
        std::function<void (Waiting&)> before; // leaves the timer stopped
        std::function<void (Waiting&)> start;  // the request that is never answered
    };
    const Case cases[] = {
        { "a driver upload after a verify",
          { { FaultKind::silence, 4 } },
          [] (Waiting& w) {
              const OpenImage open (w.image);
              EXPECT_FALSE (w.link->verifyAgainstFile (open.file, 0x1000, 0, w.image));
          },
          [] (Waiting& w) { w.link->loadDriverFile (w.driverFor (w.config)); } },
        { "a write after an erase-only run",
          { { FaultKind::silence, 5 } }, // answers the erase (frame 4), then nothing
          [] (Waiting& w) {
              w.link->eraseRegion (0, 0, 0x1000);
              w.settle();
              EXPECT_EQ (w.events.codes(), (std::vector<int> { 38, 43 }));
          },
          [] (Waiting& w) { w.link->writeFileRegion (w.image, 0, 0, 0, 0); } },
        { "a write answered with status 02 and nothing after it",
          { { FaultKind::status02, 2 } }, // the driver block's status is the first
          [] (Waiting&) {},
          [] (Waiting& w) { w.link->writeFileRegion (w.image, 0, 0, 0, 0); } },
        { "command 05 after a verify",
          { { FaultKind::silence, 4 } },
          [] (Waiting& w) { w.link->verifyAgainstFile (nullptr, 0, 0, w.temp.file ("missing.rom")); },
          [] (Waiting& w) { w.link->sendCommand05 (0); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Waiting w (c.faults);
        c.before (w);
        w.settle();
        ASSERT_FALSE (w.link->timerActive());
        w.events.events.clear();

        c.start (w);
        w.settle();
        ASSERT_TRUE (w.link->timerActive());
        EXPECT_EQ (w.link->timerPeriod(), 500);
        w.ticks (25);
        EXPECT_TRUE (w.events.events.empty());
        w.ticks (1);
        EXPECT_EQ (w.events.codes(), std::vector<int> { 42 });
        EXPECT_FALSE (w.link->timerActive());
        EXPECT_EQ (w.link->engineState(), EngineState::idle);
    }
}

// Status 02 says the module is busy: the wait goes on, and the real status in time
// completes the write as usual.
TEST (TimeOuts, StatusTwoKeepsTheWriteWaitingForTheRealStatus)
{
    Waiting w ({ { FaultKind::status02, 2 } });
    w.link->writeFileRegion (w.image, 0, 0, 0, 0);
    w.settle();
    ASSERT_EQ (w.module->heldReplyCount(), 1);
    w.ticks (25);
    EXPECT_TRUE (w.events.events.empty());
    w.module->releaseHeldReplies();
    w.settle();
    EXPECT_EQ (w.events.codes(), std::vector<int> { 0 });
    EXPECT_FALSE (w.link->timerActive());
}

// An operation that has its answer stops the timer: a chain that ends there (a driver
// that fits no route, say) is never taken for a silent module.
TEST (TimeOuts, NothingIsAwaitedOnceTheModuleAnswered)
{
    Waiting w ({});
    EXPECT_FALSE (w.link->timerActive()); // after the driver upload
    w.link->sendCommand05 (0);
    w.settle();
    EXPECT_EQ (w.events.codes(), std::vector<int> { 43 });
    EXPECT_FALSE (w.link->timerActive());
}

} // namespace corvane::test
