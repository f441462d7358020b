// Covers: update/EventHandling.cpp, update/UpdateRun.cpp, update/KeptPaceBook.cpp, update/FirmwareSelection.cpp, update/FlashOperations.cpp, update/FlashOperationRun.cpp, update/RunWatching.cpp, update/WorkflowWatch.cpp, update/StepMachine.cpp, update/UpdateController.cpp, update/UpdateModes.cpp, update/UpdateProcedures.cpp, link/Communication.cpp, link/Discovery.cpp, link/FileOperations.cpp, link/PortSharing.cpp, sim/DemoFiles.cpp, sim/ModulePresets.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, sim/WatchedMidiPorts.cpp, platform/MessagePump.cpp
// The bytes on the wire of whole updates, pinned: every message the host sends and
// receives, in order, folded into one digest per route. A change anywhere in the link,
// the engine or the workflow that alters a single byte, the order of two messages or
// their number fails here, while faster code that sends the same bytes passes.
#include "WorkflowFixture.h"
#include "sim/WatchedMidiPorts.h"

#include <mutex>

namespace corvane::test
{
namespace
{
constexpr int kp300Index = 0;

// FNV-1a over every message with its direction, and the count of messages.
class WireDigest final : public WireWatcher
{
public:
    void hostSent (const uint8_t* data, size_t size) override { add ('>', data, size); }
    void hostReceived (const uint8_t* data, size_t size) override { add ('<', data, size); }

    uint64_t digest = 0xcbf29ce484222325ull;
    int messages = 0;

private:
    void add (uint8_t direction, const uint8_t* data, size_t size)
    {
        mix (direction);
        for (size_t i = 0; i < size; ++i)
            mix (data[i]);
        mix ('\n');
        ++messages;
    }
    void mix (uint8_t byte)
    {
        digest ^= byte;
        digest *= 0x100000001b3ull;
    }
};

class WireBytes : public WorkflowFixture
{
public:
    // A whole update from the connection on; the flash must hold the image afterwards.
    WireDigest run (ModuleConfig config, int64_t imageSize)
    {
        WireDigest wire;
        WatchedMidiPorts watched (bus, wire);
        addModule (std::move (config));
        writeDriver ("fit.bin", moduleConfig.driver);
        writeAllSupportFiles();
        controller = std::make_unique<UpdateController> (work, watched, platform, view);
        controller->link().useManualTimer (true);
        controller->start();
        settle();

        ImageSpec spec;
        spec.size = imageSize;
        spec.seed = 11;
        const auto image = writeImage ("Kp300_test.bin", spec);
        controller->selectModel (kp300Index);
        controller->chooseFirmwareFile (image);
        controller->pressUpdate();
        settle();
        controller.reset(); // its ports close before the watched system goes

        EXPECT_TRUE (view.warnings.empty()) << view.lastWarning();
        EXPECT_TRUE (successShown());
        EXPECT_TRUE (flashHolds (image, 0, 0, imageSize));
        return wire;
    }
};

struct Case
{
    const char* name;
    std::function<ModuleConfig()> module;
    int64_t imageSize;
    int messages;
    uint64_t digest;
};

ModuleConfig inPackets (const char* presetName)
{
    auto config = presetConfig (presetName);
    config.packetDataBytes = 700;
    config.packetAcknowledge = true;
    return config;
}

const Case cases[] = {
    { "chip route QZT242", [] { return presetConfig ("qzt242"); }, 0x150000, 1542, 0x520da69101586926ull },
    { "chip route QZT205", [] { return presetConfig ("qzt205"); }, 0x150000, 1548, 0xd08a0c8b318c2055ull },
    { "two halves", [] { return presetConfig ("s29gl"); }, 0x100000, 1092, 0x039e86f9b34d3609ull },
    { "small image, plain blocks", [] { return presetConfig ("plain-blocks"); }, 0x40000, 303, 0x1fa7f25b8ad5e27bull },
    { "small image, packets with acknowledges", [] { return inPackets ("qzt242"); }, 0x40000, 953, 0xb600f7eeffc19a81ull },
    { "chip route, two bad checksums",
      [] { return presetConfig ("qzt242", { { FaultKind::badChecksum, 3 }, { FaultKind::badChecksum, 40 } }); }, 0x150000, 1546, 0x49b5ca26a4e3684full },
};
} // namespace

TEST_F (WireBytes, WholeUpdatesSendAndReceiveExactlyTheseBytes)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        startAfresh();

        const auto wire = run (c.module(), c.imageSize);
        EXPECT_EQ (wire.messages, c.messages);
        EXPECT_EQ (wire.digest, c.digest);
    }
}

} // namespace corvane::test
