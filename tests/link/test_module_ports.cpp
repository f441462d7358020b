// Covers: link/ModulePorts.cpp, platform/PortIdentity.cpp, sim/VirtualMidiBus.cpp (identities)
#include "link/ModulePorts.h"
#include "platform/Platform.h"
#include "platform/PortIdentity.h"
#include "sim/VirtualMidiBus.h"

#include <gtest/gtest.h>

namespace corvane
{
namespace
{
// A device that only counts what the host sends it.
struct Device final : VirtualMidiDevice
{
    void receiveFromHost (int, const uint8_t*, size_t) override { ++received; }
    int received = 0;
};

// The bus with what the system says of each port taken away: names alone, as under Wine.
class NamesOnly final : public MidiPortSystem
{
public:
    explicit NamesOnly (MidiPortSystem& p) : ports (p) {}
    juce::StringArray getInputNames() override { return ports.getInputNames(); }
    juce::StringArray getOutputNames() override { return ports.getOutputNames(); }
    std::unique_ptr<MidiInputPort> openInput (int i, MidiInputHandler& h) override { return ports.openInput (i, h); }
    std::unique_ptr<MidiOutputPort> openOutput (int j) override { return ports.openOutput (j); }

private:
    MidiPortSystem& ports;
};

// Sends one message on every output the port system shows.
void sendOnEvery (MidiPortSystem& ports)
{
    const uint8_t ping[] = { 0xF0, 0x00, 0x20, 0x54, 0x05, 0x06, 0xF7 };
    for (int j = 0; j < ports.getOutputNames().size(); ++j)
        if (auto out = ports.openOutput (j))
            out->sendSysEx (ping, sizeof (ping));
}

const juce::StringArray updater { "QZTHK MIDI 1" }, regular { "Kp800 MIDI" }, km52 { "KM52 MIDI 1" };

struct TwoModules : ::testing::Test
{
    VirtualMidiBus bus;
    Device a, b;
    VirtualMidiBus::DeviceId idA = bus.attachDevice (a, updater, updater);
    VirtualMidiBus::DeviceId idB = bus.attachDevice (b, updater, updater);
    ~TwoModules() override
    {
        bus.detachDevice (idA);
        bus.detachDevice (idB);
    }

};
} // namespace

// Two modules of one name are two modules by their identity, each with its pair, in
// the order they came.
TEST_F (TwoModules, TheListTellsModulesOfOneNameApartByIdentity)
{
    const auto modules = listModules (bus);
    ASSERT_EQ (modules.size(), 2u);
    for (size_t m = 0; m < 2; ++m)
    {
        EXPECT_EQ (modules[m].name, "QZTHK MIDI 1");
        EXPECT_EQ (modules[m].mode, PortModule::Mode::updater);
        EXPECT_EQ (modules[m].inputs, std::vector<int> { (int) m });
        EXPECT_EQ (modules[m].outputs, std::vector<int> { (int) m });
    }
    EXPECT_EQ (modules[0].identity.key, "virtual:" + juce::String (idA));
    EXPECT_EQ (modules[1].identity.key, "virtual:" + juce::String (idB));

    // Without identities the two are one name that the system cannot tell apart.
    NamesOnly names (bus);
    const auto unknown = listModules (names);
    ASSERT_EQ (unknown.size(), 1u);
    EXPECT_TRUE (unknown[0].ambiguous());
}

// --port by index, identity or name: the link then sees that module's pair alone, and
// a message sent on every output it sees reaches that module only.
TEST_F (TwoModules, AChoiceShowsOneModuleAndLeavesTheOtherAlone)
{
    struct Case
    {
        juce::String text;
        int chosen;        // 0: a, 1: b, -1: none
        const char* error; // the start of the error
    };
    const Case cases[] = {
        { "1", 1, "" },
        { "virtual:" + juce::String (idA), 0, "" },
        { "VIRTUAL:" + juce::String (idB), 1, "" },
        { "QZTHK MIDI 1", -1, "--port \"QZTHK MIDI 1\": 2 modules have ports of that name" },
        { "2", -1, "--port 2: there is no module of that index (--list-ports lists 2)" },
        { "usb:9-9", -1, "--port \"usb:9-9\": no module has ports of that name, index or identity" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        a.received = b.received = 0;
        ChosenModulePorts chosen (bus);
        const auto error = chosen.choose (c.text);
        EXPECT_TRUE (error.startsWith (c.error)) << error;
        if (c.chosen < 0)
            continue;
        EXPECT_EQ (chosen.getInputNames(), updater);
        EXPECT_EQ (chosen.getOutputNames(), updater);
        sendOnEvery (chosen);
        bus.deliverPending();
        EXPECT_EQ (a.received, c.chosen == 0 ? 1 : 0);
        EXPECT_EQ (b.received, c.chosen == 1 ? 1 : 0);
    }
}

// The bus's modules under keys as a USB device has them, each test's own.
class UsbKeys final : public MidiPortSystem
{
public:
    explicit UsbKeys (MidiPortSystem& p) : ports (p) {}
    ~UsbKeys() override
    {
        for (const auto& key : keys)
            ModuleLock::fileFor (key).deleteFile();
    }
    juce::StringArray getInputNames() override { return ports.getInputNames(); }
    juce::StringArray getOutputNames() override { return ports.getOutputNames(); }
    std::unique_ptr<MidiInputPort> openInput (int i, MidiInputHandler& h) override { return ports.openInput (i, h); }
    std::unique_ptr<MidiOutputPort> openOutput (int j) override { return ports.openOutput (j); }
    PortIdentity inputIdentity (int i) override { return keyed (ports.inputIdentity (i)); }
    PortIdentity outputIdentity (int j) override { return keyed (ports.outputIdentity (j)); }

private:
    PortIdentity keyed (PortIdentity identity)
    {
        identity.key = "usb:" + token + "-" + identity.key.fromFirstOccurrenceOf (":", false, false);
        keys.addIfNotAlreadyThere (identity.key);
        return identity;
    }
    MidiPortSystem& ports;
    const juce::String token = juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
    juce::StringArray keys;
};

// The lock keeps two runs off one module: a second choice of it is refused, and a run
// without a choice does not see it, while the other module stays free to both.
TEST_F (TwoModules, AModuleAnotherRunHoldsIsRefusedAndHidden)
{
    UsbKeys usb (bus);
    ChosenModulePorts first (usb), second (usb), unchosen (usb);
    ASSERT_EQ (first.choose ("0"), "");
    EXPECT_TRUE (second.choose ("0").contains ("another run of the updater is working with the module")) << second.choose ("0");
    EXPECT_EQ (unchosen.getInputNames().size(), 1);
    sendOnEvery (unchosen);
    bus.deliverPending();
    EXPECT_EQ (a.received, 0);
    EXPECT_EQ (b.received, 1);
    EXPECT_EQ (second.choose ("1"), "");
    EXPECT_TRUE (unchosen.getInputNames().isEmpty());
}

// A module in its regular firmware that restarts in its updater: found again by its
// identity; without one, as the one updater module that was not there before, and
// where a new one has the name of another, refused with what cannot be told. The
// choice and the switch survive the fresh process of a relaunch (stateText/restore).
TEST (ModuleChoice, ASwitchedModuleIsFollowedOrRefused)
{
    struct Case
    {
        const char* what;
        bool identities;
        juce::StringArray other; // the other module's ports
        bool followed;
    };
    const Case cases[] = {
        { "by identity, beside a module of the same updater name", true, updater, true },
        { "by name alone, the one new updater module", false, km52, true },
        { "by name alone, beside a module of the same updater name", false, updater, false },
    };
    // Name-only modules are locked by their name: in a run folder of this test's own.
    const juce::TemporaryFile runFolder;
    ASSERT_TRUE (runFolder.getFile().createDirectory());
    const auto keptRunFolder = juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {});
    setEnvironmentVariable ("XDG_RUNTIME_DIR", runFolder.getFile().getFullPathName());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VirtualMidiBus bus;
        Device module, other;
        const auto otherId = bus.attachDevice (other, c.other, c.other);
        const auto id = bus.attachDevice (module, regular, regular);
        NamesOnly names (bus);
        MidiPortSystem& system = c.identities ? static_cast<MidiPortSystem&> (bus) : names;
        juce::String state;
        {
            ChosenModulePorts chosen (system);
            ASSERT_EQ (chosen.choose ("Kp800 MIDI"), "");
            ASSERT_EQ (chosen.getInputNames(), regular);
            chosen.moduleSwitched();
            state = chosen.stateText();
        }
        bus.reEnumerate (id, updater, updater);
        ChosenModulePorts fresh (system);
        ASSERT_EQ (fresh.restore (state), "");
        const auto shown = fresh.getInputNames();
        if (c.followed)
        {
            EXPECT_EQ (shown, updater);
            EXPECT_EQ (fresh.followProblem(), "");
            sendOnEvery (fresh);
            bus.deliverPending();
            EXPECT_EQ (module.received, 1);
            EXPECT_EQ (other.received, 0);
        }
        else
        {
            EXPECT_TRUE (shown.isEmpty());
            EXPECT_TRUE (fresh.followProblem().startsWith ("the module was switched to its updater, but which of the new "
                                                           "updater ports are its own cannot be told"))
                << fresh.followProblem();
        }
        bus.detachDevice (id);
        bus.detachDevice (otherId);
    }
    setEnvironmentVariable ("XDG_RUNTIME_DIR", keptRunFolder);
    runFolder.getFile().deleteRecursively();
    VirtualMidiBus empty;
    EXPECT_NE (ChosenModulePorts (empty).restore ("{\"key\":1}"), ""); // a state of no form it reads
}

TEST (PortIdentity, UsbPortPathsOfSysfsDevices)
{
    const std::pair<const char*, const char*> cases[] = {
        { "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0", "1-2" },
        { "/sys/devices/pci0000:00/0000:00:14.0/usb3/3-1/3-1.4/3-1.4:1.1", "3-1.4" },
        { "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/sound/card1", "1-2" },
        { "/sys/devices/virtual/sound/card2", "" },                    // snd-virmidi
        { "/sys/devices/pci0000:00/0000:00:1f.3", "" },                // a sound card on the board
        { "/sys/devices/x/1-2/1-3:1.0", "" },                          // not its own device's interface
        { "/sys/devices/x/1-2./1-2.:1.0", "" },
    };
    for (const auto& [path, expected] : cases)
        EXPECT_EQ (usbPortPathOf (path), expected) << path;
}

// Lock files are named from any key, safely: nothing but letters, digits, '-', '.'
// and '_', within one folder, and two keys that read alike once cleaned stay apart.
TEST (PortIdentity, LockFileNamesAreSafeAndDistinct)
{
    const juce::StringArray keys { "usb:1-2", "usb_1-2", "../../etc/passwd", "\\\\?\\usb#vid_0582&pid_01ab#7&2c&0&1#{6994ad04}",
                                   "process:41" };
    juce::StringArray names;
    for (const auto& key : keys)
    {
        const auto file = ModuleLock::fileFor (key);
        EXPECT_EQ (file.getParentDirectory(), ModuleLock::fileFor ("x").getParentDirectory()) << key;
        EXPECT_TRUE (file.getFileName().containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._"))
            << file.getFileName();
        names.addIfNotAlreadyThere (file.getFileName());
    }
    EXPECT_EQ (names.size(), keys.size());
}

} // namespace corvane
