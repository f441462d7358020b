// Covers: update/EventHandling.cpp, update/UpdateRun.cpp, update/KeptPaceBook.cpp, update/FirmwareSelection.cpp, update/FlashOperations.cpp, update/FlashOperationRun.cpp, update/RunWatching.cpp, update/WorkflowWatch.cpp, update/StepMachine.cpp, update/UpdateController.cpp, update/UpdateModes.cpp, update/UpdateProcedures.cpp, link/Communication.cpp, link/Discovery.cpp, link/FileOperations.cpp, link/PortSharing.cpp, sim/DemoFiles.cpp, sim/ModulePresets.cpp, sim/ModuleWire.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, platform/MessagePump.cpp
// Bad input in the working folder and from the MIDI ports: each case ends with a clear
// message (or, for noise on the ports, with a good update), never a crash, and leaves
// every file that the update reads as it was.
#include "FaultRuns.h"

#include <map>
#include <vector>

namespace corvane::test
{
namespace
{
// Contents as vectors: comparing two empty juce::MemoryBlocks hands memcmp null pointers.
using Files = std::map<juce::String, std::vector<uint8_t>>;

class BadInput : public FaultRuns
{
public:
    // Everything in the working folder but the files the updater writes itself: the two
    // temporary files and the lock.
    Files snapshot() const
    {
        Files files;
        for (const auto& entry : juce::RangedDirectoryIterator (work, true, "*", juce::File::findFiles))
        {
            const auto f = entry.getFile();
            if (juce::StringArray { "Versiontemp.rom", "Comparetemp.rom", "Update.lock" }.contains (f.getFileName()))
                continue;
            juce::MemoryBlock data;
            f.loadFileAsData (data);
            const auto* bytes = static_cast<const uint8_t*> (data.getData());
            files[f.getRelativePathFrom (work)] = bytes == nullptr ? std::vector<uint8_t>() : std::vector<uint8_t> (bytes, bytes + data.getSize());
        }
        return files;
    }

    // Deletes everything but the working folder's two folders, empties them.
    void clearWork()
    {
        work.deleteRecursively();
        work.createDirectory();
        drivers().createDirectory();
        doc().createDirectory();
    }
};

std::vector<uint8_t> fitDriver() { return makeDriverBytes (presetConfig ("qzt242").driver); }

void putWord (std::vector<uint8_t>& b, size_t at, uint32_t word)
{
    for (int i = 0; i < 4; ++i)
        b[at + (size_t) i] = (uint8_t) (word >> (8 * i));
}

// A driver file found first in Drivers/ that cannot be read as a driver.
TEST_F (BadInput, DriverFilesThatDoNotParseStopWithTheDriverWarning)
{
    const auto good = fitDriver(); // 16 head bytes, list of two words and the zero word, names
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        { "empty", {} },
        { "truncated in the list", { good.begin(), good.begin() + 22 } },
        { "truncated in the names", { good.begin(), good.begin() + 28 + 20 } },
        { "without the zero word", { good.begin(), good.begin() + 24 } },
        { "a count of 0x8000", [&] { auto b = good; putWord (b, 16, 0x80000008); return b; }() },
        { "a count of 0xFFFF", [&] { auto b = good; putWord (b, 20, 0xFFFF0040); return b; }() },
    };
    const auto image = writeImage ("Kp300_bad.bin", ImageSpec { 0x40000 });
    writeAllSupportFiles();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        drivers().deleteRecursively();
        drivers().createDirectory();
        const auto bad = drivers().getChildFile ("a_bad.bin");
        ASSERT_TRUE (bad.create().wasOk() && (c.bytes.empty() || bad.replaceWithData (c.bytes.data(), c.bytes.size())));
        writeDriver ("b_fit.bin", presetConfig ("qzt242").driver);
        const auto before = snapshot();

        EXPECT_TRUE (runUpdate (presetConfig ("qzt242"), {}, image, false));
        ASSERT_EQ (view.warnings.size(), 1u);
        EXPECT_EQ (view.warnings[0].text, "Flash driver has error2,please contact with engineer!");
        EXPECT_EQ (view.quits, 1);
        EXPECT_EQ (module->framesSeen (modulewire::HostFrame::driverUpload), 0);
        EXPECT_TRUE (snapshot() == before);
    }
}

// Images: too short for a checked place, exactly at a size the updater tells apart, not
// a file, or changed between BROWSE and UPDATE.
TEST_F (BadInput, ImagesEndWithTheirMessageOrAGoodUpdate)
{
    const juce::String notChecked = "The file you selected is incorrect!", notThere = "The file you selected is not existed!",
                       tooLarge = "lash driver has error1,please contact with engineer!",
                       changed = "There is somgthing wrong with the file3!";
    struct Case
    {
        const char* what;
        std::function<juce::File (BadInput&)> make;
        std::function<void (const juce::File&)> afterBrowse; // may be empty
        juce::String warning;                              // empty: the update succeeds
        int64_t flashEqualsImageUpTo;                      // with success: the bytes that reach the flash
    };
    auto image = [] (int64_t size, bool markerLow = true)
    {
        return [=] (BadInput& t)
        {
            ImageSpec spec { size };
            spec.markerLow = markerLow;
            return t.writeImage ("Kp300_case.bin", spec);
        };
    };
    auto rewrite = [] (int64_t size) { return [=] (const juce::File& f) { ImageSpec s { size }; s.seed = 5; writeImageFile (f, s); }; };
    const Case cases[] = {
        { "empty", image (0), {}, notChecked, 0 },
        { "one byte short of the low marker, no high one", image (0xFFF9), {}, notChecked, 0 },
        { "low marker only, shorter than the version", image (0x1FFE5), {}, "", 0x1FFE5 },
        { "cut inside the signature", image (0x1FFEF), {}, "", 0x1FFEF },
        { "one byte short of the high marker, no low one", image (0x3FFF9, false), {}, notChecked, 0 },
        { "exactly the high marker, no low one", image (0x3FFFA, false), {}, "", 0x3FFFA },
        { "the largest small image", image (0x60000), {}, "", 0x40000 },
        { "one byte over a small image", image (0x60001), {}, "", 0x60001 },
        { "one byte over the flash", image (0x1000001), {}, tooLarge, 0 },
        { "a folder", [] (BadInput& t) { auto d = t.work.getChildFile ("Kp300_folder.bin"); d.createDirectory(); return d; }, {}, notChecked, 0 },
        { "a link to nothing", [] (BadInput& t) { auto l = t.work.getChildFile ("Kp300_link.bin"); t.work.getChildFile ("gone").createSymbolicLink (l, true); return l; }, {}, notChecked, 0 },
        { "deleted after BROWSE", image (0x40000), [] (const juce::File& f) { f.deleteFile(); }, notThere, 0 },
        // An image whose length changed since BROWSE is not the one the checks measured.
        { "emptied after BROWSE", image (0x40000), [] (const juce::File& f) { f.deleteFile(); f.create(); }, changed, 0 },
        { "grown past the flash after BROWSE", image (0x40000), rewrite (0x1000001), changed, 0 },
        { "cut short after BROWSE", image (0x40000), rewrite (0x30000), changed, 0 },
        { "rewritten at the same length after BROWSE", image (0x40000), rewrite (0x40000), "", 0x40000 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        clearWork();
        writeDriver ("fit.bin", presetConfig ("qzt242").driver);
        writeAllSupportFiles();
        const auto file = c.make (*this);
        const auto before = snapshot();

        EXPECT_TRUE (runUpdate (presetConfig ("qzt242"), {}, file, false, {}, [&] { if (c.afterBrowse) c.afterBrowse (file); }));
        if (c.warning.isEmpty())
        {
            EXPECT_TRUE (view.warnings.empty()) << view.lastWarning();
            EXPECT_TRUE (successShown());
            EXPECT_TRUE (flashHolds (file, 0, 0, c.flashEqualsImageUpTo));
        }
        else
        {
            ASSERT_EQ (view.warnings.size(), 1u) << c.warning;
            EXPECT_EQ (view.warnings[0].text, c.warning);
            EXPECT_FALSE (successShown());
            if (c.warning == changed)
            {
                EXPECT_EQ (module->framesSeen (modulewire::HostFrame::sectorErase), 0);
            }
        }
        if (! c.afterBrowse)
        {
            EXPECT_TRUE (snapshot() == before);
        }
    }
}

// Noise on a port the updater listens to (a KM52 port stays open beside the module's):
// messages that are short, from another maker or oversized leave the update alone.
// Replies nobody asked for are taken as the module's, as any reply on a port the link
// opened is: statuses and data then upset the read-back, which the verify finds, and a
// failure status makes the link give up. Never a false success, and nothing lost.
TEST_F (BadInput, NoiseOnThePortsLeavesTheUpdateAloneOrEndsItWithAClearWarning)
{
    struct Noise final : VirtualMidiDevice
    {
        Noise (VirtualMidiBus& b, std::vector<std::vector<uint8_t>> m) : bus (b), messages (std::move (m))
        {
            id = bus.attachDevice (*this, { "KM52 Noise" }, {});
        }
        ~Noise() override { bus.detachDevice (id); }
        void receiveFromHost (int, const uint8_t*, size_t) override {}
        void say()
        {
            for (const auto& m : messages)
                bus.sendToHost (id, m.data(), m.size());
        }
        VirtualMidiBus& bus;
        VirtualMidiBus::DeviceId id = 0;
        std::vector<std::vector<uint8_t>> messages;
    };
    const std::vector<std::vector<uint8_t>> noise {
        { 0xF0, 0xF7 },                                                                  // short
        { 0xF0, 0x00, 0x20, 0x54, 0x7D, 0xF7 },                                         // short, ours
        { 0xF0, 0x43, 0x10, 0x4C, 0x7D, 0x00, 0x03, 0xF7 },                             // another maker's
        [] { std::vector<uint8_t> big (70000, 0x11); big.front() = 0xF0; big.back() = 0xF7; return big; }(), // oversized
    };
    const std::vector<std::vector<uint8_t>> unasked {
        modulewire::statusReply (0x00),
        modulewire::dataPacket (false, std::vector<uint8_t> (4100, 0x5A).data(), 4100),
    };
    struct Case
    {
        const char* what;
        std::vector<std::vector<uint8_t>> messages;
        const char* warning; // nullptr: the update succeeds
    };
    const Case cases[] = {
        { "noise", noise, nullptr },
        { "statuses and data nobody asked for", unasked, "There is somgthing wrong when writing!" },
        { "a failure status", { modulewire::statusReply (0x03) }, "Device has no response!" },
    };
    const auto image = writeImage ("Kp300_noise.bin", ImageSpec { 0x90000 });
    writeDriver ("fit.bin", presetConfig ("qzt242").driver);
    writeAllSupportFiles();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Noise port (bus, c.messages);
        const auto before = snapshot();
        int frames = 0, bursts = 0;
        // A burst with every fifth frame the module receives, queued as the frame arrives.
        EXPECT_TRUE (runUpdate (presetConfig ("qzt242"), {}, image, false, [&] (const modulewire::DecodedFrame&, FaultCounter&) {
            if (++frames % 5 == 1)
            {
                port.say();
                ++bursts;
            }
        }));
        if (c.warning == nullptr)
        {
            EXPECT_TRUE (view.warnings.empty()) << view.lastWarning();
            EXPECT_TRUE (successShown());
            EXPECT_TRUE (flashHolds (image, 0, 0, image.getSize()));
            EXPECT_GT (bursts, 10);
        }
        else
        {
            ASSERT_EQ (view.warnings.size(), 1u);
            EXPECT_EQ (view.warnings[0].text, c.warning);
            EXPECT_EQ (view.quits, 1);
            EXPECT_FALSE (successShown());
        }
        EXPECT_TRUE (snapshot() == before);
    }
}

} // namespace
} // namespace corvane::test
