#pragma once
#include "support/PatternBytes.h"
#include "support/Presets.h"
// The device link against virtual modules on a virtual bus: the link's events are
// recorded, its timer is driven by hand, its platform records sleeps and relaunches.
#include "link/Communication.h"
#include "link/EventCodes.h"
#include "link/PortNames.h"
#include "sim/DemoFiles.h"
#include "sim/ModuleWire.h"
#include "support/RecordingPlatform.h"
#include "support/VirtualRig.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace corvane::test
{
using Bytes = std::vector<uint8_t>;
using modulewire::HostFrame;

struct Event
{
    int code, value1, value2;
    bool operator== (const Event& o) const { return code == o.code && value1 == o.value1 && value2 == o.value2; }
};

inline std::ostream& operator<< (std::ostream& os, const Event& e)
{
    return os << "{" << e.code << "," << e.value1 << "," << e.value2 << "}";
}

struct EventRecorder : juce::MessageListener
{
    void handleMessage (const juce::Message& m) override
    {
        const auto& c = dynamic_cast<const CCustomMessage&> (m);
        events.push_back ({ c.code, c.value1, c.value2 });
    }
    std::vector<int> codes() const
    {
        std::vector<int> out;
        for (const auto& e : events)
            out.push_back (e.code);
        return out;
    }
    std::vector<Event> events;
};

struct JobCount : JobListProbe
{
    int jobCount() const override { return count; }
    int count = 0;
};

// A device on the bus that answers the identify query with a chosen index and lets
// a test send any bytes to the host; it records what the host sends it.
class ScriptedDevice : public VirtualMidiDevice
{
public:
    ScriptedDevice (VirtualMidiBus& b, const juce::String& name, bool withInput = true) : bus (b)
    {
        id = bus.attachDevice (*this, withInput ? juce::StringArray { name } : juce::StringArray {}, { name });
    }
    ~ScriptedDevice() override { bus.detachDevice (id); }

    void receiveFromHost (int, const uint8_t* data, size_t size) override
    {
        received.emplace_back (data, data + size);
        const auto frame = modulewire::decode (data, size);
        if (frame.kind == HostFrame::identifyQuery && answerIdentify)
            sendToHost (modulewire::identifyReply (identifyIndex >= 0 ? identifyIndex : frame.portIndex, false));
    }
    void sendToHost (const Bytes& bytes) { bus.sendToHost (id, bytes.data(), bytes.size()); }
    int count (HostFrame kind) const
    {
        int n = 0;
        for (const auto& m : received)
            n += modulewire::decode (m.data(), m.size()).kind == kind ? 1 : 0;
        return n;
    }

    VirtualMidiBus& bus;
    VirtualMidiBus::DeviceId id = 0;
    bool answerIdentify = true;
    int identifyIndex = -1; // -1: echo the query's index
    std::vector<Bytes> received;
};

// An image held open for binary reading, as the workflow holds it for a verify.
struct OpenImage
{
    explicit OpenImage (const juce::File& f) : file (openFileForReading (f)) {}
    ~OpenImage()
    {
        if (file != nullptr)
            std::fclose (file);
    }
    OpenImage (const OpenImage&) = delete;
    OpenImage& operator= (const OpenImage&) = delete;
    std::FILE* file;
};

inline Bytes fileBytes (const juce::File& f)
{
    juce::MemoryBlock mb;
    f.loadFileAsData (mb);
    const auto* p = static_cast<const uint8_t*> (mb.getData());
    return Bytes (p, p + mb.getSize());
}

inline void writeBytes (const juce::File& f, const Bytes& bytes)
{
    f.replaceWithData (bytes.data(), bytes.size());
}

class LinkFixture : public BusRig
{
public:
    explicit LinkFixture (VirtualMidiBus::Delivery delivery = VirtualMidiBus::Delivery::manual)
        : BusRig ("corvane-link-", delivery)
    {
    }
    ~LinkFixture() override
    {
        link.reset();
        devices.clear();
        modules.clear();
    }

    VirtualModule& addModule (ModuleConfig config)
    {
        modules.push_back (std::make_unique<VirtualModule> (bus, std::move (config)));
        return *modules.back();
    }
    ScriptedDevice& addDevice (const juce::String& name, bool withInput = true)
    {
        devices.push_back (std::make_unique<ScriptedDevice> (bus, name, withInput));
        return *devices.back();
    }

    communication& makeLink()
    {
        link = std::make_unique<communication> (&jobs, bus, platform);
        link->setListener (&events);
        link->useManualTimer (true);
        return *link;
    }

    // Links the first module by an identify scan (manual delivery).
    void linkUp()
    {
        makeLink().scanPorts();
        settle();
        ASSERT_TRUE (link->isLinked());
        events.events.clear();
    }

    // Up to n timer ticks, as the timer gives them: none once it is stopped.
    void ticks (int n)
    {
        for (int i = 0; i < n && link->timerActive(); ++i)
            link->timerCallback();
        settle();
    }

    // A driver file that fits `config`, written into the temporary folder.
    juce::File driverFor (const ModuleConfig& config)
    {
        auto f = scratch.file ("driver.bin");
        EXPECT_TRUE (writeDriverFile (f, config.driver));
        return f;
    }

    // Uploads the driver that fits `config` and consumes its completion event.
    void uploadDriver (const ModuleConfig& config)
    {
        link->loadDriverFile (driverFor (config));
        settle();
        ASSERT_EQ (events.codes(), std::vector<int> { 0 });
        events.events.clear();
    }

    std::vector<std::unique_ptr<VirtualModule>> modules;
    std::vector<std::unique_ptr<ScriptedDevice>> devices;
    RecordingPlatform platform;
    EventRecorder events;
    JobCount jobs;
    std::unique_ptr<communication> link;
};

// A scripted "module" that identifies itself (plain blocks) and sends what a test says.
struct Scripted : LinkFixture
{
    Scripted() : device (addDevice (portnames::updaterPortName))
    {
        linkUp();
        const auto driver = makeDriverBytes (presetConfig ("qzt242").driver);
        link->loadDriverData (driver.data(), driver.size()); // the table; nobody answers the upload
        settle();
    }

    void send (const Bytes& message)
    {
        device.sendToHost (message);
        settle();
    }

    ScriptedDevice& device;
    juce::File target = scratch.file ("target.bin");
};

} // namespace corvane::test
