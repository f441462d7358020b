// Covers: link/Communication.cpp, link/Discovery.cpp, link/FileOperations.cpp, link/PortSharing.cpp, sim/ModulePresets.cpp, sim/ModuleWire.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, platform/MessagePump.cpp
// Finding the module: identify scan, ping search, search cycle, relaunch, link kept or lost.
#include "LinkFixture.h"

namespace corvane::test
{
namespace
{
class Discovery : public ::testing::Test, public LinkFixture
{
};

std::vector<int> repeated (int code, int times)
{
    return std::vector<int> ((size_t) times, code);
}

std::vector<int> with (std::vector<int> codes, int last)
{
    codes.push_back (last);
    return codes;
}
} // namespace

TEST_F (Discovery, UpdaterModuleIsLinkedWithEventOne)
{
    auto& module = addModule (presetConfig ("qzt242"));
    makeLink();
    EXPECT_EQ (platform.sleeps, std::vector<int> { 500 }); // the pause after the ports appear

    link->scanPorts();
    EXPECT_TRUE (link->timerActive());
    EXPECT_EQ (link->timerPeriod(), 1000);
    settle();

    EXPECT_EQ (events.codes(), std::vector<int> { 1 });
    EXPECT_TRUE (link->isLinked());
    EXPECT_TRUE (link->isAnswered());
    EXPECT_TRUE (link->checksumMode());
    EXPECT_EQ (link->linkedInputName(), module.portName());
    EXPECT_EQ (module.framesSeen (HostFrame::identifyQuery), 1);
    EXPECT_EQ (platform.relaunches, 0);

    // The linked pair carries the next operation.
    link->sendCommand05 (1);
    settle();
    EXPECT_EQ (module.framesSeen (HostFrame::command05), 1);
}

TEST_F (Discovery, EachUpdaterOutputIsQueriedWithItsOwnIndexAndTheReplyPicksTheOutput)
{
    // A silent QZTHK output first (index 0), the module second (index 1).
    auto& other = addDevice ("QZTHK MIDI 9", false);
    other.answerIdentify = false;
    auto& module = addModule (presetConfig ("plain-blocks"));

    makeLink().scanPorts();
    settle();

    ASSERT_EQ (other.received.size(), 1u);
    EXPECT_EQ (modulewire::decode (other.received[0].data(), other.received[0].size()).portIndex, 0);
    EXPECT_EQ (module.framesSeen (HostFrame::identifyQuery), 1);
    EXPECT_EQ (events.codes(), std::vector<int> { 1 });
    EXPECT_FALSE (link->checksumMode());
    EXPECT_EQ (link->linkedInputName(), module.portName());

    link->sendCommand05 (1);
    settle();
    EXPECT_EQ (module.framesSeen (HostFrame::command05), 1);
    EXPECT_EQ (other.count (HostFrame::command05), 0);
}

TEST_F (Discovery, Km52ModuleIsQueriedThroughTheModelListWithoutRelaunch)
{
    auto& module = addModule (presetConfig ("km52"));
    makeLink().scanPorts();
    settle();

    EXPECT_EQ (platform.relaunches, 0);
    EXPECT_EQ (module.framesSeen (HostFrame::identifyQuery), 1);
    EXPECT_EQ (events.codes(), std::vector<int> { 1 });
    EXPECT_TRUE (link->timerActive());
}

TEST_F (Discovery, ListedRegularFirmwareModelIsQueriedAndTheUpdaterRelaunchesAtOnce)
{
    auto& module = addModule (presetConfig ("regular-listed"));
    makeLink().scanPorts();

    EXPECT_EQ (platform.relaunches, 1);
    EXPECT_EQ (platform.loopStops, 1);
    EXPECT_FALSE (link->timerActive());
    settle();
    EXPECT_EQ (module.framesSeen (HostFrame::identifyQuery), 1);
    EXPECT_EQ (module.mode(), VirtualModule::Mode::updater); // it restarts into its updater
    EXPECT_TRUE (events.events.empty());
}

TEST_F (Discovery, UnlistedRegularFirmwareModuleIsFoundByPingConfirmedAndSwitched)
{
    auto& module = addModule (presetConfig ("regular-ping"));
    makeLink().scanPorts();
    settle();
    EXPECT_EQ (module.framesSeen (HostFrame::identifyQuery), 0); // not a listed model
    EXPECT_TRUE (events.events.empty());

    ticks (1); // first search tick: the ping search
    EXPECT_EQ (events.codes(), std::vector<int> { 3 });
    EXPECT_TRUE (link->isAnswered());
    EXPECT_EQ (module.framesSeen (HostFrame::ping), 1);

    ticks (1); // answered and idle: the confirming second ping
    EXPECT_EQ (module.framesSeen (HostFrame::ping), 2);
    EXPECT_EQ (events.codes(), (std::vector<int> { 3, 53 }));
    EXPECT_FALSE (link->timerActive());
    EXPECT_EQ (platform.relaunches, 0); // the workflow restarts on 53

    // The switch is pending: the ping search does nothing any more.
    link->pingPorts();
    settle();
    EXPECT_EQ (module.framesSeen (HostFrame::ping), 2);

    link->broadcastSwitch();
    settle();
    EXPECT_EQ (module.framesSeen (HostFrame::switchCommand), 1);
    EXPECT_EQ (module.mode(), VirtualModule::Mode::updater);
}

// The confirming ping's reply stops the timer. A tick that was already due when the
// reply came is gone with it: no new search closes and reopens the ports before the
// switch is broadcast.
TEST_F (Discovery, ATickDueWhenAReplyStoppedTheTimerIsNotRun)
{
    auto& module = addModule (presetConfig ("regular-ping"));
    makeLink().scanPorts();
    settle();
    ticks (1);             // the ping search, answered
    link->timerCallback(); // the confirming second ping
    bus.deliverPending();  // its reply has arrived; the message thread has not run yet
    link->timerCallback(); // the tick that was due meanwhile
    settle();

    EXPECT_EQ (events.codes(), (std::vector<int> { 3, 53 }));
    EXPECT_FALSE (link->timerActive());
    link->broadcastSwitch();
    settle();
    EXPECT_EQ (module.framesSeen (HostFrame::ping), 2);
    EXPECT_EQ (module.framesSeen (HostFrame::switchCommand), 1);
    EXPECT_EQ (module.mode(), VirtualModule::Mode::updater);
}

TEST_F (Discovery, NothingFoundGivesOneHundredSearchTicksThenGivesUp)
{
    makeLink().scanPorts();
    ticks (100);
    EXPECT_EQ (events.codes(), repeated (3, 100));
    EXPECT_TRUE (link->timerActive());

    ticks (1);
    auto expected = repeated (3, 100);
    expected.push_back (2);
    EXPECT_EQ (events.codes(), expected);
    EXPECT_FALSE (link->timerActive());
}

TEST_F (Discovery, SecondModuleAnsweringIsReportedAndBothLinkedPortsClosed)
{
    addModule (presetConfig ("qzt242", { { FaultKind::secondModule, 1 } }));
    makeLink().scanPorts();
    settle();

    EXPECT_EQ (events.codes(), (std::vector<int> { 1, 4 })); // the first reply links, the second undoes it
    EXPECT_FALSE (link->isLinked());
    events.events.clear();
    link->sendCommand05 (1);
    settle();
    EXPECT_EQ (events.codes(), std::vector<int> { 8 }); // no output is linked
}

TEST_F (Discovery, StandingLinkIsLeftAloneByScanPorts)
{
    auto& module = addModule (presetConfig ("qzt242"));
    linkUp();

    link->scanPorts(); // the timer runs at 1000 ms and stays as it is
    EXPECT_TRUE (link->timerActive());
    EXPECT_EQ (link->timerPeriod(), 1000);

    ticks (1); // answered, idle, no jobs: the periodic scan, which keeps the link
    EXPECT_FALSE (link->timerActive());
    link->scanPorts();
    settle();
    EXPECT_EQ (module.framesSeen (HostFrame::identifyQuery), 1);
    EXPECT_TRUE (events.events.empty()); // neither a new 1 nor a 4
    EXPECT_TRUE (link->isLinked());

    link->sendCommand05 (1);
    settle();
    EXPECT_EQ (events.codes(), std::vector<int> { 43 });
}

TEST_F (Discovery, QueuedJobsKeepTheTimerOffWithoutSearching)
{
    auto& module = addModule (presetConfig ("qzt242"));
    linkUp();
    jobs.count = 3;
    ticks (1);
    EXPECT_FALSE (link->timerActive());
    EXPECT_EQ (module.framesSeen (HostFrame::identifyQuery), 1);
    EXPECT_TRUE (link->isLinked());
}

TEST_F (Discovery, VanishedModuleIsSearchedAfreshAndLinkedAgain)
{
    // The module's ports vanish at the second frame it receives.
    auto& module = addModule (presetConfig ("qzt242", { { FaultKind::unplug, 2 } }));
    linkUp();
    link->sendCommand05 (1);
    settle();
    ASSERT_FALSE (module.isPlugged());

    link->scanPorts(); // the linked input's name is gone: the pair is closed, the search starts
    settle();
    EXPECT_FALSE (link->isLinked());
    EXPECT_FALSE (link->isAnswered());
    EXPECT_TRUE (link->timerActive());

    module.replug();
    ticks (1); // ping search: an updater does not answer it
    ticks (1); // identify scan
    EXPECT_EQ (events.codes(), (std::vector<int> { 3, 3, 1 }));
    EXPECT_TRUE (link->isLinked());
    EXPECT_EQ (module.framesSeen (HostFrame::identifyQuery), 2);
}

} // namespace corvane::test

namespace corvane::test
{
// A module in its regular firmware that answers only a late ping, up to the last one the
// search sends (on its 99th tick; the 100th is an identify scan and the 101st gives up),
// is confirmed, switched to its updater and found by the program started anew. One that
// appears after that ping is not: the search has given up.
TEST (DiscoveryLate, RegularFirmwareAnsweringALatePingIsStillSwitchedAndFound)
{
    const struct
    {
        const char* name;
        int pluggedBeforeTick;
        std::vector<ModuleFault> faults;
        int replugBeforeTick;            // 0: stays plugged
        std::vector<int> expected;       // the events of the search
    } cases[] = {
        { "the first ping", 1, {}, 0, with (repeated (3, 1), 53) },
        { "the 97th tick's ping", 97, {}, 0, with (repeated (3, 97), 53) },
        { "the 99th tick's ping, the search's last", 99, {}, 0, with (repeated (3, 99), 53) },
        // Unplugged by the confirming ping (its second frame): the search goes on with a
        // scan, and the ping after it confirms.
        { "the 99th tick's ping, the confirming one missed, the next one answered", 99, { { FaultKind::unplug, 2 } }, 102,
          with (repeated (3, 101), 53) },
        { "plugged in after the 99th tick's ping", 100, {}, 0, with (repeated (3, 100), 2) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LinkFixture f;
        f.makeLink().scanPorts();
        f.settle();
        VirtualModule* module = nullptr;
        for (int tick = 1; tick <= 110; ++tick)
        {
            if (tick == c.pluggedBeforeTick)
                module = &f.addModule (presetConfig ("regular-ping", c.faults));
            if (tick == c.replugBeforeTick)
                module->replug();
            f.ticks (1); // none once the timer has stopped
        }
        ASSERT_NE (module, nullptr);
        EXPECT_EQ (f.events.codes(), c.expected);
        EXPECT_FALSE (f.link->timerActive());
        const bool confirmed = c.expected.back() == 53;
        if (! confirmed)
        {
            EXPECT_EQ (module->framesSeen (HostFrame::ping), 0);
            EXPECT_EQ (module->mode(), VirtualModule::Mode::regularFirmware);
            continue;
        }

        // The workflow answers 53 with the switch and a new start of the program.
        f.link->broadcastSwitch();
        f.settle();
        EXPECT_EQ (module->mode(), VirtualModule::Mode::updater);
        f.link.reset();
        f.events.events.clear();
        f.makeLink().scanPorts();
        f.settle();
        EXPECT_EQ (f.events.codes(), std::vector<int> { 1 });
        EXPECT_TRUE (f.link->isLinked());
        EXPECT_EQ (f.link->linkedInputName(), module->portName());
    }
}

TEST (DiscoveryTimer, TheProductRunsAJuceTimerAndTheManualOneTakesItsPlace)
{
    LinkFixture f;
    f.addModule (presetConfig ("qzt242"));
    f.link = std::make_unique<communication> (&f.jobs, f.bus, f.platform);
    f.link->setListener (&f.events);
    f.link->scanPorts();
    EXPECT_TRUE (f.link->timerActive());
    EXPECT_EQ (f.link->timerPeriod(), 1000);

    f.link->useManualTimer (true); // a running timer carries over
    EXPECT_TRUE (f.link->timerActive());
    EXPECT_EQ (f.link->timerPeriod(), 1000);
    f.settle();
    f.link->useManualTimer (false); // and back to the real one
    EXPECT_TRUE (f.link->timerActive());
    f.link->zeroFill (0, 0, 0, 0x800);
    EXPECT_EQ (f.link->timerPeriod(), 500);
}
} // namespace corvane::test
