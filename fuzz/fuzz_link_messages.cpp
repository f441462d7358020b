// Fuzzing the link's handling of what arrives from the module: the input picks the state
// the link is in (searching, uploading a driver, waiting for command 05, erasing, writing,
// reading, with or without block checksums) and then gives a sequence of messages from
// the module's port, with timer ticks between them.
//
// Input: byte 0 the state, byte 1 bit 0 the checksum mode; then records of a length
// byte n and n message bytes (n = 0 is a timer tick, n = 255 takes the next two bytes
// as a 16-bit length, for messages as long as a data packet).
#include "link/Communication.h"
#include "link/PortNames.h"
#include "platform/MessagePump.h"
#include "sim/DemoFiles.h"
#include "sim/ModuleWire.h"
#include "sim/VirtualMidiBus.h"

#include <juce_events/juce_events.h>

namespace
{
using namespace corvane;

struct QuietPlatform : Platform
{
    void relaunch() override {}
    void sleepMs (int) override {}
    void setScreenSaverEnabled (bool) override {}
    void stopMessageLoop() override {}
};

struct NoJobs : JobListProbe
{
    int jobCount() const override { return 0; }
};

struct Events : juce::MessageListener
{
    void handleMessage (const juce::Message&) override {}
};

// Answers the identify query, so that the link has a linked pair; says nothing else
// unless the input says it.
class Module final : public VirtualMidiDevice
{
public:
    Module (VirtualMidiBus& b, bool checksum) : bus (b), checksumMode (checksum)
    {
        id = bus.attachDevice (*this, { portnames::updaterPortName }, { portnames::updaterPortName });
    }
    ~Module() override { bus.detachDevice (id); }
    void receiveFromHost (int, const uint8_t* data, size_t size) override
    {
        const auto frame = modulewire::decode (data, size);
        if (frame.kind == modulewire::HostFrame::identifyQuery)
        {
            const auto reply = modulewire::identifyReply (frame.portIndex, checksumMode);
            bus.sendToHost (id, reply.data(), reply.size());
        }
    }
    void say (const uint8_t* data, size_t size) { bus.sendToHost (id, data, size); }

private:
    VirtualMidiBus& bus;
    VirtualMidiBus::DeviceId id = 0;
    bool checksumMode;
};

struct Files
{
    Files()
    {
        DriverSpec spec;
        spec.regions = { { 8, 8 }, { 64, 8 } };
        spec.chipName = "QZT242";
        spec.flashType = "NOR128_T";
        driver = makeDriverBytes (spec);
        ImageSpec image;
        image.size = 0x30000;
        writeImageFile (imageFile, image);
    }
    juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("corvane-fuzz-" + juce::String (juce::Time::currentTimeMillis()));
    bool made = dir.createDirectory().wasOk();
    juce::File imageFile = dir.getChildFile ("image.bin");
    juce::File readTarget = dir.getChildFile ("read.bin");
    std::vector<uint8_t> driver;
};

void settle (VirtualMidiBus& bus, communication& link)
{
    for (int round = 0; round < 1000 && bus.deliverPending() > 0; ++round)
        link.processIncoming();
    link.processIncoming();
    MessagePump::dispatchAllWaiting (10000);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static juce::ScopedJuceInitialiser_GUI juceRuntime;
    static Files files;
    if (size < 2)
        return 0;

    VirtualMidiBus bus;
    Module module (bus, (data[1] & 1) != 0);
    QuietPlatform platform;
    NoJobs jobs;
    Events events;
    communication link (&jobs, bus, platform);
    link.setListener (&events);
    link.useManualTimer (true);
    link.scanPorts();
    settle (bus, link);

    switch (data[0] % 7)
    {
        case 0: break; // linked, idle
        case 1: link.loadDriverData (files.driver.data(), files.driver.size()); break;
        case 2: link.sendCommand05 (0); break;
        case 3: link.loadDriverData (files.driver.data(), files.driver.size()); settle (bus, link);
                link.programFile (files.imageFile, 0, 0, 0, 0x8000); break;
        case 4: link.loadDriverData (files.driver.data(), files.driver.size()); settle (bus, link);
                link.writeFileRegion (files.imageFile, 0, 0, 0, 0x1000); break;
        case 5: link.loadDriverData (files.driver.data(), files.driver.size()); settle (bus, link);
                if (link.openReadTarget (files.readTarget, 0, 0, 0x1800)) link.startRead(); break;
        default: link.closeScanPorts(); link.scanPorts(); break; // searching again
    }
    settle (bus, link);

    for (size_t at = 2; at < size;)
    {
        size_t n = data[at++];
        if (n == 255 && at + 2 <= size)
        {
            n = (size_t) data[at] << 8 | data[at + 1];
            at += 2;
        }
        if (n == 0)
        {
            link.timerCallback();
            settle (bus, link);
            continue;
        }
        n = std::min (n, size - at);
        module.say (data + at, n);
        at += n;
        settle (bus, link);
    }
    return 0;
}
