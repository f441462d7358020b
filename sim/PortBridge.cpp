#include "sim/PortBridge.h"

namespace corvane
{
// A published input and the bus output it feeds. The published port is declared last,
// so it goes first: once its destructor returns, nothing calls into this any more, and
// the bus output can go.
struct PortBridge::ToModule final : MidiInputHandler
{
    explicit ToModule (std::atomic<Clock::rep>& last) : lastOutside (last) {}

    void handleIncomingSysEx (MidiInputPort*, const uint8_t* data, size_t size) override
    {
        lastOutside = Clock::now().time_since_epoch().count();
        busOutput->sendSysEx (data, size);
    }

    std::atomic<Clock::rep>& lastOutside;
    std::unique_ptr<MidiOutputPort> busOutput;
    std::unique_ptr<MidiInputPort> published;
};

// A bus input and the published output it feeds. The bus input is declared last, so
// it goes first and its deliveries have ended before the published output closes.
struct PortBridge::FromModule final : MidiInputHandler
{
    void handleIncomingSysEx (MidiInputPort*, const uint8_t* data, size_t size) override
    {
        published->sendSysEx (data, size);
    }

    std::unique_ptr<MidiOutputPort> published;
    std::unique_ptr<MidiInputPort> busInput;
};

PortBridge::PortBridge (VirtualMidiBus& b, PortPublisher& p)
    : bus (b), publisher (p), lastOutside (Clock::now().time_since_epoch().count())
{
}

PortBridge::~PortBridge() { close(); }

void PortBridge::close()
{
    // What the module sends has nowhere to go once the published outputs close, so
    // the bus inputs close first; the published inputs then stop feeding the bus.
    fromModule.clear();
    toModule.clear();
    toModuleNames.clear();
    fromModuleNames.clear();
    published = false;
}

PortBridge::Clock::time_point PortBridge::lastMessageFromOutside() const
{
    return Clock::time_point (Clock::duration (lastOutside.load()));
}

PortBridge::Sync PortBridge::sync (juce::String& error)
{
    const auto toNames = bus.getOutputNames();
    const auto fromNames = bus.getInputNames();
    if (published && toNames == toModuleNames && fromNames == fromModuleNames)
        return Sync::unchanged;

    close();
    published = true;
    toModuleNames = toNames;
    fromModuleNames = fromNames;

    // A bus port that cannot be opened vanished since the names were read: the module
    // is re-enumerating, and the next call sees its new names. Nothing is published then.
    auto busMoved = [this] {
        close();
        return Sync::unchanged;
    };

    for (int i = 0; i < toNames.size(); ++i)
    {
        auto link = std::make_unique<ToModule> (lastOutside);
        link->busOutput = bus.openOutput (i);
        if (link->busOutput == nullptr)
            return busMoved();
        link->published = publisher.publishInput (toNames[i], *link);
        if (link->published == nullptr)
        {
            error = "cannot make the MIDI input port \"" + toNames[i] + "\"";
            close();
            return Sync::failed;
        }
        link->published->start();
        toModule.push_back (std::move (link));
    }
    for (int i = 0; i < fromNames.size(); ++i)
    {
        auto link = std::make_unique<FromModule>();
        link->published = publisher.publishOutput (fromNames[i]);
        if (link->published == nullptr)
        {
            error = "cannot make the MIDI output port \"" + fromNames[i] + "\"";
            close();
            return Sync::failed;
        }
        link->busInput = bus.openInput (i, *link);
        if (link->busInput == nullptr)
            return busMoved();
        link->busInput->start();
        fromModule.push_back (std::move (link));
    }
    return Sync::republished;
}

} // namespace corvane
