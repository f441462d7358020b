// Covers: link/SysEx.cpp, sim/DemoFiles.cpp, sim/DemoFolder.cpp, sim/ModuleFaults.cpp, sim/ModulePresets.cpp, sim/SessionOptions.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp
// Faults on demand: each does what its name says, at the occurrence asked for.
#include "HostHarness.h"
#include "sim/DemoFolder.h"
#include "sim/SessionOptions.h"

namespace corvane::test
{
namespace
{
using modulewire::HostFrame;

ModuleConfig withFaults (const char* presetName, const char* faults)
{
    auto config = preset (presetName);
    juce::String error;
    EXPECT_TRUE (parseFaults (faults, config.faults, error)) << error;
    return config;
}

TEST (ModuleFaults, ParsesNamesAndOccurrences)
{
    struct Case
    {
        const char* text;
        bool ok;
        const char* normalised;
    };
    const Case cases[] = {
        { "drop-packet@3", true, "unplug@7,drop-packet@3" },
        { "silence", true, "unplug@7,silence@1" },
        { " bitflip@2, unplug@10 late-reply@1 ", true, "unplug@7,bitflip@2,unplug@10,late-reply@1" },
        { "STATUS-03@4", true, "unplug@7,status-03@4" },
        { "", true, "unplug@7" },
        { "drop-packets@3", false, "" },
        { "silence@0", false, "" },
        { "silence@", false, "" },
        { "silence@x", false, "" },
        { "silence@-1", false, "" },
        { "silence@99999999999", false, "" },
        { "bitflip@2:4095, bad-block@3", true, "unplug@7,bitflip@2:4095,bad-block@3" },
        { "bitflip@1:2048", true, "unplug@7,bitflip@1" },
        { "bitflip@1:0", true, "unplug@7,bitflip@1:0" },
        { "bitflip@1:4096", false, "" },
        { "bitflip@1:", false, "" },
        { "bitflip@1:-1", false, "" },
        { "silence@1:3", false, "" },
        { "status-02@5:20", true, "unplug@7,status-02@5:20" },
        { "status-02@1:0.5,status-02@2", true, "unplug@7,status-02@1:0.5,status-02@2" },
        { "status-02@1:0", true, "unplug@7,status-02@1:0" },
        { "status-02@1:", false, "" },
        { "status-02@1:x", false, "" },
        { "status-02@1:1.2.3", false, "" },
        { "status-02@1:86401", false, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        std::vector<ModuleFault> faults { { FaultKind::unplug, 7 } }; // given before: kept
        juce::String error;
        EXPECT_EQ (parseFaults (c.text, faults, error), c.ok);
        if (c.ok)
        {
            EXPECT_EQ (faultText (faults), c.normalised);
        }
        else
        {
            EXPECT_TRUE (error.isNotEmpty());
            EXPECT_EQ (faultText (faults), "unplug@7"); // untouched
        }
    }
}

// The help every program shows of the virtual module has a line for each fault and each
// preset, the preset's with the model it stands for: a new one cannot go unexplained.
TEST (ModuleFaults, TheHelpExplainsEveryFaultAndEveryPreset)
{
    juce::StringArray lines;
    lines.addLines (presetsAndFaultsHelp());
    // The row whose first word is `name`, but for what may follow it in brackets ("[:S]").
    auto rowOf = [&lines] (const juce::String& name)
    {
        for (const auto& line : lines)
        {
            const auto tag = line.trim().upToFirstOccurrenceOf (" ", false, false);
            if (line.startsWith ("  ") && tag.upToFirstOccurrenceOf ("[", false, false) == name)
                return line;
        }
        return juce::String();
    };
    for (int kind = 0; kind < faultKindCount; ++kind)
        EXPECT_TRUE (rowOf (faultName ((FaultKind) kind) + "@N").isNotEmpty()) << faultName ((FaultKind) kind);
    for (const auto& name : presetNames())
        EXPECT_TRUE (rowOf (name).trim().fromFirstOccurrenceOf (" ", false, false).trim().startsWith (demoModelFor (name) + ": "))
            << name;
}

TEST (ModuleFaults, ReadFaultsLoseAPacketOrSpoilTheChecksumOnce)
{
    struct Case
    {
        const char* name;
        const char* faults;
        int packetDataBytes;
        bool acknowledge;
        int faultyRead; // which read (1-based) shows the fault
        bool completes; // whether that read still completes
        bool checksumGood;
    };
    const Case cases[] = {
        { "lost packet, no acknowledges", "drop-packet@3", 1000, false, 1, false, true },
        { "lost packet waiting for acknowledges", "drop-packet@7", 1000, true, 2, false, true },
        { "lost single packet", "drop-packet@2", 0, false, 2, false, true },
        { "bad checksum", "bad-checksum@2", 0, false, 2, true, false },
        { "bad checksum in packets", "bad-checksum@1", 700, true, 1, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto config = withFaults ("qzt242", c.faults);
        config.packetDataBytes = c.packetDataBytes;
        config.packetAcknowledge = c.acknowledge;
        HostHarness host (config);
        const auto data = patternBytes (4096, 21);
        host.erase (0x20000);
        host.write (0x20000, data);
        for (int n = 1; n <= 3; ++n)
        {
            SCOPED_TRACE (n);
            const auto r = host.read (0x20000, true);
            const bool faulty = n == c.faultyRead;
            EXPECT_EQ (r.complete, faulty ? c.completes : true);
            if (! r.complete)
                continue;
            EXPECT_TRUE (std::equal (data.begin(), data.end(), r.block.begin())); // the data itself is right
            EXPECT_EQ (sysex::blockChecksumMatches (r.block.data()), faulty ? c.checksumGood : true);
        }
    }
}

TEST (ModuleFaults, StatusFaultsReportFailureOrBusy)
{
    // status 03: the operation is refused and not carried out.
    {
        HostHarness host (withFaults ("qzt242", "status-03@2"));
        EXPECT_EQ (host.erase (0x20000), 0x00);
        EXPECT_EQ (host.write (0x20000, Bytes (4096, 0x00)), (std::vector<int> { 0x03 }));
        EXPECT_EQ (host.module->flashByte (0x20000), 0xFF);
        EXPECT_EQ (host.write (0x20000, Bytes (4096, 0x00)), (std::vector<int> { 0x00 }));
        EXPECT_EQ (host.module->flashByte (0x20000), 0x00);
    }
    // status 02: busy now, the real status later (held until the test says so).
    {
        HostHarness host (withFaults ("qzt242", "status-02@1"));
        host.upload (makeDriverBytes (host.module->config().driver)); // the upload's block is status 1
        EXPECT_EQ (host.command05 (0), 0x00);
        auto once = withFaults ("qzt242", "status-02@2");
        HostHarness other (once);
        other.upload (makeDriverBytes (other.module->config().driver));
        EXPECT_EQ (other.command05 (0), 0x02);
        EXPECT_EQ (other.module->heldReplyCount(), 1);
        other.module->hostTimeoutPassed();
        other.bus.deliverPending();
        ASSERT_EQ (other.inbox.size(), 1u);
        EXPECT_EQ (sysex::statusOf (other.inbox[0].data()), 0x00);
        EXPECT_EQ (other.module->heldReplyCount(), 0);
    }
    // status-02@N:S: the real status comes S seconds of the host's time later, not before.
    {
        HostHarness host (withFaults ("qzt242", "status-02@2:20"));
        host.upload (makeDriverBytes (host.module->config().driver));
        EXPECT_EQ (host.command05 (0), 0x02);
        host.module->letTimePass (19500.0);
        EXPECT_EQ (host.bus.deliverPending(), 0);
        host.module->letTimePass (500.0);
        EXPECT_EQ (host.bus.deliverPending(), 1);
        ASSERT_EQ (host.inbox.size(), 1u);
        EXPECT_EQ (sysex::statusOf (host.inbox[0].data()), 0x00);
    }
}

// With a timing model, a long operation (a sector erase) is announced as busy before its
// real status; a short one (a block programmed) is answered only with its status. The
// model's own time adds up what the wire and the flash take, the host answering at once.
TEST (ModuleFaults, ALongOperationIsAnnouncedAsBusyAndTheModelCountsItsTime)
{
    auto config = preset ("qzt242");
    config.timing.latencyMs = 5.0;
    config.timing.hostToModuleBytesPerSecond = 1000.0; // a byte a millisecond
    config.timing.moduleToHostBytesPerSecond = 2000.0;
    config.timing.sectorEraseMs = 700.0;
    config.timing.blockProgramMs = 18.0;
    config.timing.busyAfterMs = 250.0;
    HostHarness host (config);
    sysex::Frame f;
    sysex::buildSectorErase (f, 0x20000);
    const auto eraseSize = (double) f.size;
    auto replies = host.send (f);
    ASSERT_EQ (replies.size(), 2u);
    EXPECT_EQ (sysex::statusOf (replies[0].data()), 0x02);
    EXPECT_EQ (sysex::statusOf (replies[1].data()), 0x00);
    // The erase: request, turnaround, erase, then the busy status and the real one behind it.
    const double erased = eraseSize + 5.0 + 700.0 + 8.0 / 2.0;
    EXPECT_DOUBLE_EQ (host.module->modelledMs(), erased);

    sysex::buildWriteAddress (f, 0x20000);
    host.send (f);
    const Bytes block (4096, 0x11);
    sysex::buildDataBlock (f, block.data());
    replies = host.send (f);
    ASSERT_EQ (replies.size(), 1u);
    EXPECT_EQ (sysex::statusOf (replies[0].data()), 0x00);
    EXPECT_DOUBLE_EQ (host.module->modelledMs(), erased + (double) f.size + 5.0 + 18.0 + 8.0 / 2.0);
}

TEST (ModuleFaults, ABitFlipsInTheNthBlockProgrammedAtTheByteAskedFor)
{
    for (const auto& [faults, byte] : { std::pair { "bitflip@2", 2048 }, std::pair { "bitflip@2:0", 0 },
                                        std::pair { "bitflip@2:4095", 4095 } })
    {
        SCOPED_TRACE (faults);
        HostHarness host (withFaults ("qzt242", faults));
        const auto data = patternBytes (3 * 4096, 8);
        host.upload (makeDriverBytes (host.module->config().driver)); // upload blocks are not programmed
        host.erase (0x20000);
        EXPECT_EQ (host.write (0x20000, data), (std::vector<int> { 0, 0, 0 })); // the module does not notice
        const auto flash = host.module->readFlash (0x20000, data.size());
        std::vector<size_t> differing;
        for (size_t i = 0; i < data.size(); ++i)
            if (flash[i] != data[i])
                differing.push_back (i);
        ASSERT_EQ (differing.size(), 1u);
        EXPECT_EQ (differing[0], 4096u + (size_t) byte);
        EXPECT_EQ (flash[differing[0]] ^ data[differing[0]], 0x01);
    }
}

// The block that the Nth read asks for comes spoiled every time; other blocks do not.
TEST (ModuleFaults, ABadBlockNeverArrivesIntact)
{
    for (const bool checksum : { true, false })
    {
        SCOPED_TRACE (checksum ? "checksum mode" : "plain blocks");
        auto config = withFaults ("qzt242", "bad-block@2");
        config.checksumMode = checksum;
        HostHarness host (config);
        const auto data = patternBytes (2 * 4096, 5);
        host.erase (0x20000);
        host.write (0x20000, data);

        auto intact = [&] (int32_t address)
        {
            const auto r = host.read (address, checksum);
            EXPECT_TRUE (r.complete);
            const auto from = data.begin() + (address - 0x20000);
            const bool same = std::equal (from, from + 4096, r.block.begin());
            return checksum ? same && sysex::blockChecksumMatches (r.block.data()) : same;
        };
        EXPECT_TRUE (intact (0x20000));
        for (int again = 0; again < 12; ++again)
            EXPECT_FALSE (intact (0x21000));
        EXPECT_TRUE (intact (0x20000));
    }
}

TEST (ModuleFaults, SilenceAndUnplugEndTheConversation)
{
    {
        HostHarness host (withFaults ("qzt242", "silence@3"));
        EXPECT_EQ (host.identify (0).size(), 1u);
        EXPECT_EQ (host.identify (0).size(), 1u);
        EXPECT_TRUE (host.identify (0).empty());
        EXPECT_EQ (host.erase (0x20000), -1);
        EXPECT_EQ (host.module->framesSeen (HostFrame::identifyQuery), 3); // still listening, never answering
        EXPECT_TRUE (host.module->isPlugged());
    }
    {
        HostHarness host (withFaults ("qzt242", "unplug@2"));
        EXPECT_EQ (host.identify (0).size(), 1u);
        EXPECT_TRUE (host.identify (0).empty());
        EXPECT_FALSE (host.module->isPlugged());
        EXPECT_TRUE (host.bus.getInputNames().isEmpty());
        EXPECT_TRUE (host.bus.getOutputNames().isEmpty());
        EXPECT_TRUE (host.identify (0).empty()); // the old port is dead
        host.module->replug();
        ASSERT_TRUE (host.connect());
        EXPECT_EQ (host.identify (0).size(), 1u);
    }
}

TEST (ModuleFaults, RejectDriversRejectsEveryDriverFromItsOccurrenceOn)
{
    for (const auto& [faults, verdicts] : { std::pair { "reject-drivers", std::vector<int> { 1, 1, 1 } },
                                            std::pair { "reject-drivers@2", std::vector<int> { 0, 1, 1 } } })
    {
        SCOPED_TRACE (faults);
        HostHarness host (withFaults ("qzt242", faults));
        std::vector<int> got;
        for (int i = 0; i < 3; ++i)
            got.push_back (host.runDriver (host.module->config().driver));
        EXPECT_EQ (got, verdicts);
        // A support program still runs.
        host.upload (patternBytes (100, 1));
        EXPECT_EQ (host.command05 (3), 0x00);
    }
}

TEST (ModuleFaults, ASecondModuleAnswersTheIdentifyQueryToo)
{
    HostHarness host (withFaults ("qzt242", "second-module@2"));
    const auto outputs = host.bus.getOutputNames();
    ASSERT_EQ (outputs.size(), 2);
    const int secondIndex = outputs.indexOf ("QZTHK MIDI 2");
    ASSERT_GE (secondIndex, 0);
    auto secondIn = host.bus.openInput (host.bus.getInputNames().indexOf ("QZTHK MIDI 2"), host);
    auto secondOut = host.bus.openOutput (secondIndex);
    secondIn->start();

    // A scan sends the query on both outputs; the second module answers its second one.
    auto scan = [&]
    {
        auto replies = host.identify (host.outputIndex);
        sysex::Frame f;
        sysex::buildIdentifyQuery (f, secondIndex);
        secondOut->sendSysEx (f.data(), f.size);
        host.bus.deliverPending();
        for (auto& m : host.inbox)
            replies.push_back (m);
        host.inbox.clear();
        return replies;
    };
    EXPECT_EQ (scan().size(), 1u);
    const auto replies = scan();
    ASSERT_EQ (replies.size(), 2u);
    EXPECT_EQ (sysex::parseIdentifyReply (replies[1].data(), replies[1].size()).portIndex, secondIndex);
    EXPECT_EQ (scan().size(), 1u);
}

TEST (ModuleFaults, ALateReplyIsHeldUntilTheHostTimedOut)
{
    auto config = withFaults ("qzt242", "late-reply@3");
    HostHarness host (config);
    EXPECT_EQ (host.erase (0x20000), 0x00);            // reply 1
    EXPECT_EQ (host.write (0x20000, Bytes (4096, 0)), (std::vector<int> { 0x00 })); // reply 2
    const auto r = host.read (0x20000, true);          // reply 3: the packet is held
    EXPECT_FALSE (r.complete);
    EXPECT_EQ (host.module->heldReplyCount(), 1);
    const auto again = host.read (0x20000, true);      // the host asks again and is answered
    EXPECT_TRUE (again.complete);

    host.module->hostTimeoutPassed();                   // then the late one arrives
    EXPECT_EQ (host.bus.deliverPending(), 1);
    ASSERT_EQ (host.inbox.size(), 1u);
    EXPECT_EQ (sysex::classify (host.inbox[0].data(), host.inbox[0].size()), sysex::ReplyKind::dataPacket);
}

} // namespace
} // namespace corvane::test
