// Covers: update/ReadBackCompare.cpp, link/Communication.cpp, link/Discovery.cpp, link/FileOperations.cpp, link/PortSharing.cpp, sim/DemoFiles.cpp, sim/ModulePresets.cpp, sim/ModuleWire.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, platform/MessagePump.cpp, platform/PlatformLinux.cpp
// Every request the module must answer runs the reply timer, whatever the operation
// before it left the timer doing: a module that falls silent there ends the
// operation on the 26th silent tick of 500 ms with event 42. A module that says it is
// busy (status 02) is waited for up to 60 s from its first busy reply instead.
#include "LinkFixture.h"
#include "update/ReadBackCompare.h"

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
    juce::File image = scratch.file ("image.bin");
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
          { { FaultKind::silence, 5 } }, // answers the read of one block (frame 4), then nothing
          [] (Waiting& w) {
              const auto bytes = fileBytes (w.image);
              w.module->loadFlash (0, bytes.data(), bytes.size());
              const auto readBack = w.scratch.file ("compare.rom");
              ASSERT_TRUE (w.link->openReadTarget (readBack, 0, 0, 0x800));
              w.link->startRead();
              w.settle();
              const OpenImage open (w.image);
              EXPECT_EQ (compareReadBack (*w.link, open.file, 0x1000, 0, readBack), 0);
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
        { "command 05 after a verify",
          { { FaultKind::silence, 4 } },
          [] (Waiting& w) { compareReadBack (*w.link, nullptr, 0, 0, w.scratch.file ("missing.rom")); },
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
        EXPECT_EQ (w.link->lastFailure(), LinkFailure::silence);
        EXPECT_FALSE (w.link->timerActive());
        EXPECT_EQ (w.link->engineState(), EngineState::idle);
    }
}

// 60 s of 500 ms ticks, counted from the first busy reply to a request.
constexpr int busyBoundTicks = 120;

// Status 02 says the module is busy: each step waits past the usual 26 ticks, up to
// the tick before the bound, and its real status then completes it as usual. A module
// that says busy and then nothing fails at the bound, not before, as a time-out does.
TEST (TimeOuts, StatusTwoKeepsTheWriteWaitingForTheRealStatus)
{
    struct Case
    {
        const char* what;
        int busyStatus;                      // the status that is 02: the driver block's is the first
        int64_t imageBytes;
        std::function<void (Waiting&)> start;
        std::vector<int> whileBusy, done;    // events
        bool writesImage = false;            // the flash then holds the image
    };
    const Case cases[] = {
        { "the first of two sector erases", 2, 0x1000, [] (Waiting& w) { w.link->eraseRegion (0, 0, 0x2000); }, { 38 }, { 38, 38, 43 } },
        { "the only block of a write", 2, 0x1000, [] (Waiting& w) { w.link->writeFileRegion (w.image, 0, 0, 0, 0); }, {}, { 0 }, true },
        { "the second of three blocks", 3, 0x3000, [] (Waiting& w) { w.link->writeFileRegion (w.image, 0, 0, 0, 0); }, {}, { 0 }, true },
        { "the erase of a program", 2, 0x1000, [] (Waiting& w) { w.link->programFile (w.image, 0, 0, 0, 0x800); }, {}, { 0 }, true },
        { "command 05", 2, 0x1000, [] (Waiting& w) { w.link->sendCommand05 (0); }, {}, { 43 } },
        { "a driver upload", 2, 0x1000, [] (Waiting& w) { w.link->loadDriverFile (w.driverFor (w.config)); }, {}, { 0 } },
    };
    for (const auto& c : cases)
    {
        for (const bool answered : { true, false })
        {
            SCOPED_TRACE (juce::String (c.what) + (answered ? ", then its real status" : ", then nothing"));
            Waiting w ({ { FaultKind::status02, c.busyStatus } });
            const auto imageBytes = patternBytes ((size_t) c.imageBytes, 8);
            writeBytes (w.image, imageBytes);
            c.start (w);
            w.settle();
            ASSERT_EQ (w.module->heldReplyCount(), 1);
            EXPECT_TRUE (w.link->waitingForBusyModule());

            w.ticks (busyBoundTicks - 1);
            EXPECT_EQ (w.events.codes(), c.whileBusy);
            ASSERT_TRUE (w.link->timerActive());
            EXPECT_EQ (w.link->timerPeriod(), 500);
            if (answered)
            {
                w.module->releaseHeldReplies();
                w.settle();
                EXPECT_EQ (w.events.codes(), c.done);
                EXPECT_FALSE (w.link->waitingForBusyModule());
                EXPECT_FALSE (w.link->timerActive());
                if (c.writesImage)
                {
                    EXPECT_EQ (w.module->readFlash (0, imageBytes.size()), imageBytes);
                }
                continue;
            }
            w.ticks (1);
            auto failed = c.whileBusy;
            failed.push_back (42);
            EXPECT_EQ (w.events.codes(), failed);
            EXPECT_EQ (w.link->lastFailure(), LinkFailure::busyTooLong);
            EXPECT_FALSE (w.link->timerActive());
            EXPECT_EQ (w.link->engineState(), EngineState::idle);
            // The pair is closed: the next request finds no output.
            w.events.events.clear();
            w.link->sendCommand05 (0);
            w.settle();
            EXPECT_EQ (w.events.codes(), std::vector<int> { 8 });
        }
    }
}

// The bound counts from the first busy reply to the request: the silence counted before
// it stops, and busy replies after it do not extend it, so a module that repeats
// "busy" forever still ends.
TEST (TimeOuts, BusyModuleIsWaitedForUpToTheBoundFromItsFirstBusyReply)
{
    struct Case
    {
        const char* what;
        int silentTicksBefore;
        int busyEvery; // ticks between further busy replies; 0: none
    };
    const Case cases[] = {
        { "busy at once, then nothing", 0, 0 },
        { "busy after 20 silent ticks", 20, 0 },
        { "busy again every 10 ticks", 0, 10 },
        { "busy again before every tick", 0, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Scripted s;
        s.link->sendCommand05 (0);
        s.settle();
        s.ticks (c.silentTicksBefore);
        s.send (modulewire::statusReply (0x02));
        for (int tick = 1; tick < busyBoundTicks; ++tick)
        {
            s.ticks (1);
            if (c.busyEvery > 0 && tick % c.busyEvery == 0)
                s.send (modulewire::statusReply (0x02));
        }
        EXPECT_TRUE (s.events.events.empty());
        EXPECT_TRUE (s.link->timerActive());
        s.ticks (1);
        EXPECT_EQ (s.events.codes(), std::vector<int> { 42 });
        EXPECT_EQ (s.link->lastFailure(), LinkFailure::busyTooLong);
    }
}

// A busy wait belongs to one request: the next block's is counted from its own first
// busy reply, however long the block before it waited.
TEST (TimeOuts, EachRequestHasABusyWaitOfItsOwn)
{
    Waiting w ({ { FaultKind::status02, 2 }, { FaultKind::status02, 3 } });
    writeBytes (w.image, patternBytes (0x2000, 9));
    w.link->writeFileRegion (w.image, 0, 0, 0, 0);
    w.settle();
    w.ticks (100);
    w.module->releaseHeldReplies(); // the first block's real status; the second block is busy
    w.settle();
    ASSERT_EQ (w.module->heldReplyCount(), 1);
    w.ticks (busyBoundTicks - 1);
    EXPECT_TRUE (w.events.events.empty());
    w.ticks (1);
    EXPECT_EQ (w.events.codes(), std::vector<int> { 42 });
}

// A read is answered with data packets, never with a status 02: one that comes all the
// same, however many and whenever, neither restarts nor stops the read's silence count:
// the block is asked again on the 26th tick since its request, at the read's 80 ms, and
// the block that follows is not spoiled.
TEST (TimeOuts, BusyReplyDuringAReadChangesNothing)
{
    const struct
    {
        const char* name;
        std::vector<int> busyAfter; // silent ticks before each busy reply
    } cases[] = {
        { "after 20 silent ticks", { 20 } },
        { "at once", { 0 } },
        { "after the 25th tick", { 25 } },
        { "every five ticks", { 0, 5, 10, 15, 20, 25 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Scripted s;
        ASSERT_TRUE (s.link->openReadTarget (s.target, 0, 0, 0x800));
        s.link->startRead();
        s.settle();
        ASSERT_EQ (s.device.count (HostFrame::readRequest), 1);
        for (int tick = 1; tick <= 26; ++tick)
        {
            for (const int n : c.busyAfter)
                if (n == tick - 1)
                    s.send (modulewire::statusReply (0x02));
            EXPECT_FALSE (s.link->waitingForBusyModule());
            s.ticks (1);
            ASSERT_EQ (s.device.count (HostFrame::readRequest), tick < 26 ? 1 : 2) << "tick " << tick;
        }
        EXPECT_EQ (s.link->timerPeriod(), 80);
        EXPECT_TRUE (s.events.events.empty());

        s.send (modulewire::statusReply (0x02));
        const auto data = patternBytes (4096, 4);
        s.send (modulewire::dataPacket (false, data.data(), data.size()));
        EXPECT_EQ (s.events.codes(), std::vector<int> { 0 });
        EXPECT_EQ (fileBytes (s.target), data);
        EXPECT_FALSE (s.link->timerActive());
    }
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
