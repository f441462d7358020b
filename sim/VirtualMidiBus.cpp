#include "sim/VirtualMidiBus.h"
#include "sim/WireTrace.h"

#include <algorithm>
#include <chrono>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace corvane
{
namespace
{
using Clock = std::chrono::steady_clock;

// One named port of a device as the host sees it. Ids are never reused, so a port
// that vanished (re-enumeration, unplug) can never be mistaken for a new one.
struct Endpoint
{
    uint64_t id = 0;
    juce::String name;
};

// Both the device and the host ports are called outside the bus lock, each under its
// own call lock; closing takes the same lock, so it waits for a call in progress and
// no call starts after it. The locks are recursive so a handler may close its own port.
struct DeviceEntry
{
    VirtualMidiBus::DeviceId id = 0;
    std::recursive_mutex callLock;
    VirtualMidiDevice* device = nullptr; // guarded by callLock; null once detached

    // Guarded by the bus lock.
    bool plugged = false;
    uint64_t plugSequence = 0;
    std::vector<Endpoint> hostInputs, hostOutputs;
};

struct InputState
{
    std::recursive_mutex callLock;
    MidiInputHandler* handler = nullptr;
    MidiInputPort* port = nullptr;
    bool open = true;      // guarded by callLock
    bool started = false;  // guarded by callLock
    bool vanished = false; // guarded by callLock: its device re-enumerated or was unplugged
    uint64_t endpoint = 0;
    juce::String name;
};

struct Message
{
    bool toHost = false;
    uint64_t endpoint = 0;
    VirtualMidiBus::DeviceId device = 0;
    int devicePort = 0;
    Clock::time_point sent; // when the host sent it (to a device)
    std::vector<uint8_t> bytes;
};

bool isCompleteSysEx (const uint8_t* data, size_t size)
{
    return data != nullptr && size >= 2 && data[0] == 0xF0 && data[size - 1] == 0xF7;
}
} // namespace

struct VirtualMidiBus::Core
{
    explicit Core (bool threadedDelivery) : threaded (threadedDelivery) {}

    const bool threaded;
    WireTrace trace;

    mutable std::mutex lock;
    std::condition_variable changed;
    int sleepers = 0; // threads waiting on `changed`: only then is a wake-up worth its system call
    bool stopping = false;
    bool delivering = false;
    bool idleDue = false; // something was delivered since the devices last had their idle call
    std::vector<std::vector<uint8_t>> spareBytes; // of delivered messages, for the next ones
    std::map<DeviceId, std::shared_ptr<DeviceEntry>> devices;
    std::vector<std::weak_ptr<InputState>> inputs;
    DeviceId nextDevice = 1;
    uint64_t nextEndpoint = 1;
    uint64_t nextPlug = 1;
    // Changed under the lock, read without it too: the delivering thread watches it for
    // a moment before it sleeps (see `awaitQueued`).
    std::atomic<uint64_t> nextSequence { 1 };
    // Ordered by due time, then by sending order; manual mode gives everything the same
    // due time, so it is first in, first out.
    std::map<std::pair<Clock::time_point, uint64_t>, Message> queue;
    std::thread thread;
    // Other programs on the devices' ports, by endpoint: their names and whether each
    // holds the port for itself. A port that vanishes takes its connections with it.
    std::map<uint64_t, std::vector<std::pair<juce::String, bool>>> otherPrograms;

    // --- helpers that expect the lock to be held ---

    PortUsers usersOf (uint64_t endpoint) const
    {
        PortUsers users;
        const auto found = otherPrograms.find (endpoint);
        if (found == otherPrograms.end())
            return users;
        for (const auto& program : found->second)
        {
            users.programs.addIfNotAlreadyThere (program.first);
            users.held = users.held || program.second;
        }
        return users;
    }

    std::vector<std::shared_ptr<DeviceEntry>> pluggedInOrder() const
    {
        std::vector<std::shared_ptr<DeviceEntry>> list;
        for (const auto& entry : devices)
            if (entry.second->plugged)
                list.push_back (entry.second);
        std::sort (list.begin(), list.end(), [] (const auto& a, const auto& b) { return a->plugSequence < b->plugSequence; });
        return list;
    }

    std::vector<Endpoint> listed (bool hostInputs) const
    {
        std::vector<Endpoint> list;
        for (const auto& entry : pluggedInOrder())
            for (const auto& endpoint : hostInputs ? entry->hostInputs : entry->hostOutputs)
                list.push_back (endpoint);
        return list;
    }

    // The device behind the listed port of that index, as its identity.
    PortIdentity identityAt (bool hostInput, int index)
    {
        const std::lock_guard<std::mutex> guard (lock);
        const auto endpoints = listed (hostInput);
        int port = 0;
        if (! juce::isPositiveAndBelow (index, (int) endpoints.size()))
            return {};
        const auto owner = ownerOf (endpoints[(size_t) index].id, hostInput, port);
        if (owner == nullptr)
            return {};
        return { "virtual:" + juce::String (owner->id), "virtual module device " + juce::String (owner->id) };
    }

    // The device and its port index behind a live endpoint of the given direction.
    std::shared_ptr<DeviceEntry> ownerOf (uint64_t endpoint, bool hostInput, int& portIndex) const
    {
        for (const auto& entry : devices)
        {
            if (! entry.second->plugged)
                continue;
            const auto& endpoints = hostInput ? entry.second->hostInputs : entry.second->hostOutputs;
            for (size_t i = 0; i < endpoints.size(); ++i)
                if (endpoints[i].id == endpoint)
                {
                    portIndex = (int) i;
                    return entry.second;
                }
        }
        return nullptr;
    }

    std::vector<Endpoint> makeEndpoints (const juce::StringArray& names)
    {
        std::vector<Endpoint> endpoints;
        for (const auto& name : names)
            endpoints.push_back ({ nextEndpoint++, name });
        return endpoints;
    }

    // The open host inputs on the device's current ports, which are about to vanish.
    std::vector<std::shared_ptr<InputState>> inputsOn (const DeviceEntry& entry) const
    {
        std::vector<std::shared_ptr<InputState>> found;
        for (const auto& weak : inputs)
            if (auto state = weak.lock())
                for (const auto& endpoint : entry.hostInputs)
                    if (state->endpoint == endpoint.id)
                        found.push_back (state);
        return found;
    }

    // Waits for a delivery in progress on those inputs; none starts afterwards.
    static void retire (const std::vector<std::shared_ptr<InputState>>& states)
    {
        for (const auto& state : states)
        {
            const std::lock_guard<std::recursive_mutex> call (state->callLock);
            state->vanished = true;
        }
    }

    void plugIn (DeviceEntry& entry, const juce::StringArray& hostInputNames, const juce::StringArray& hostOutputNames)
    {
        entry.plugged = true;
        entry.plugSequence = nextPlug++;
        entry.hostInputs = makeEndpoints (hostInputNames);
        entry.hostOutputs = makeEndpoints (hostOutputNames);
    }

    // A buffer for a new message's bytes, reusing those of delivered ones.
    std::vector<uint8_t> bytesFor (const uint8_t* data, size_t size)
    {
        std::vector<uint8_t> bytes;
        if (! spareBytes.empty())
        {
            bytes = std::move (spareBytes.back());
            spareBytes.pop_back();
        }
        bytes.assign (data, data + size);
        return bytes;
    }

    void recycle (std::vector<uint8_t>&& bytes)
    {
        constexpr size_t kept = 8;
        if (spareBytes.size() < kept)
            spareBytes.push_back (std::move (bytes));
    }

    // Returns whether a thread waits for the queue; the caller wakes it once it has let
    // go of the lock, so that the woken thread does not run into the lock at once.
    // The sequence moves on once the message is in the queue, the last thing before the
    // lock goes: a thread watching it then takes the lock at once instead of finding it
    // held and sleeping until it is let go.
    [[nodiscard]] bool enqueue (Message message, Clock::time_point due)
    {
        const auto sequence = nextSequence.load (std::memory_order_relaxed); // changed under the lock only
        queue.emplace (std::make_pair (threaded ? due : Clock::time_point {}, sequence), std::move (message));
        nextSequence.store (sequence + 1, std::memory_order_release);
        return sleepers > 0;
    }

    // Takes the lock where its holder lets go within instants (a sender that has just
    // queued, the bus's thread between two deliveries): a few tries save a sleep and a
    // wake-up on both threads.
    void relock (std::unique_lock<std::mutex>& guard)
    {
        for (int i = 0; i < 256; ++i)
            if (guard.try_lock())
                return;
        guard.lock();
    }

    // Runs `wait` (a wait on `changed` with the lock held) counted as a sleeper.
    template <typename Wait>
    auto sleep (Wait&& wait)
    {
        ++sleepers;
        auto result = wait();
        --sleepers;
        return result;
    }

    // --- delivery, called without the lock ---

    void deliver (const Message& message)
    {
        if (message.toHost)
            deliverToHost (message);
        else
            deliverToDevice (message);
    }

    void deliverToDevice (const Message& message)
    {
        std::shared_ptr<DeviceEntry> entry;
        int portIndex = 0;
        {
            const std::lock_guard<std::mutex> guard (lock);
            entry = ownerOf (message.endpoint, false, portIndex);
        }
        if (entry == nullptr)
            return; // the device vanished while the message was on its way

        const std::lock_guard<std::recursive_mutex> call (entry->callLock);
        if (entry->device != nullptr)
            entry->device->receiveFromHostSentAt (portIndex, message.bytes.data(), message.bytes.size(), message.sent);
    }

    void deliverToHost (const Message& message)
    {
        std::vector<std::shared_ptr<InputState>> targets;
        {
            const std::lock_guard<std::mutex> guard (lock);
            int portIndex = 0;
            if (ownerOf (message.endpoint, true, portIndex) == nullptr)
                return; // sent from a port that vanished since
            inputs.erase (std::remove_if (inputs.begin(), inputs.end(), [] (const auto& w) { return w.expired(); }), inputs.end());
            for (const auto& weak : inputs)
                if (auto state = weak.lock(); state != nullptr && state->endpoint == message.endpoint)
                    targets.push_back (state);
        }

        bool received = false;
        for (const auto& state : targets)
        {
            const std::lock_guard<std::recursive_mutex> call (state->callLock);
            if (! state->open || ! state->started || state->vanished)
                continue;
            if (! received)
                trace.hostReceived (message.bytes.data(), message.bytes.size());
            received = true;
            state->handler->handleIncomingSysEx (state->port, message.bytes.data(), message.bytes.size());
        }
        if (! received && trace.isActive())
            trace.comment ("not received, no started input on the port: < "
                           + juce::String (hexBytes (message.bytes.data(), message.bytes.size())));
    }

    // Gives each plugged device its idle call, with the lock let go; counts as delivering,
    // so that a wait for an idle bus also waits for this.
    void runIdle (std::unique_lock<std::mutex>& guard)
    {
        idleDue = false;
        delivering = true;
        const auto list = pluggedInOrder();
        guard.unlock();
        for (const auto& entry : list)
        {
            const std::lock_guard<std::recursive_mutex> call (entry->callLock);
            if (entry->device != nullptr)
                entry->device->idle();
        }
        relock (guard);
        delivering = false;
        if (sleepers > 0)
            changed.notify_all();
    }

    // Looks at the queue's word between two clock readings, which cost more than a look.
    static constexpr int loadsPerClockReading = 1024;

    // The host usually sends its next frame within microseconds of a reply: watching
    // the queue for a moment without the lock saves a sleep, a wake-up and a thread
    // switch per message, which cost more than that on some systems. True when
    // something was queued or the bus stops.
    bool awaitQueued (std::unique_lock<std::mutex>& guard)
    {
        const auto seen = nextSequence.load (std::memory_order_acquire);
        guard.unlock();
        const auto until = Clock::now() + std::chrono::microseconds (50);
        bool queued = false;
        // A message is still seen at once; the watch overruns by about a microsecond.
        do
        {
            for (int i = 0; i < loadsPerClockReading && ! queued; ++i)
                queued = nextSequence.load (std::memory_order_acquire) != seen;
        } while (! queued && Clock::now() < until);
        relock (guard);
        // Looked at again under the lock: a message queued (or a stop asked for) after
        // the last look is seen here, or its sender sees this thread as a sleeper and
        // wakes it.
        return ! queue.empty() || stopping;
    }

    // A message due within this is waited for awake: a timed sleep ends tens of
    // microseconds late (the system's timer slack and the wake-up), which at a module's
    // sped-up pace would count as the host's time, several times over per update.
    static constexpr std::chrono::microseconds awakeBeforeDue { 200 };

    // Watches the clock without the lock until `due` or until something else is queued
    // (it may be due sooner); a stop waits for this at most `awakeBeforeDue`.
    void awaitDue (std::unique_lock<std::mutex>& guard, Clock::time_point due)
    {
        const auto seen = nextSequence.load (std::memory_order_acquire);
        guard.unlock();
        while (Clock::now() < due && nextSequence.load (std::memory_order_acquire) == seen)
            std::this_thread::yield();
        relock (guard);
    }

    void run()
    {
        std::unique_lock<std::mutex> guard (lock);
        for (;;)
        {
            if (stopping)
                return;
            if (queue.empty())
            {
                if (idleDue)
                    runIdle (guard);
                else if (! awaitQueued (guard))
                    sleep ([&] { changed.wait (guard); return true; });
                continue;
            }
            const auto due = queue.begin()->first.first;
            const auto now = Clock::now();
            if (due > now)
            {
                if (due - now > awakeBeforeDue)
                    sleep ([&] { return changed.wait_until (guard, due - awakeBeforeDue); });
                else
                    awaitDue (guard, due);
                continue;
            }
            auto message = std::move (queue.begin()->second);
            queue.erase (queue.begin());
            delivering = true;
            guard.unlock();
            deliver (message);
            relock (guard);
            delivering = false;
            idleDue = true;
            recycle (std::move (message.bytes));
            if (sleepers > 0) // someone waits until the bus is idle
                changed.notify_all();
        }
    }
};

namespace
{
class VirtualInputPort final : public MidiInputPort
{
public:
    VirtualInputPort (std::shared_ptr<VirtualMidiBus::Core> c, std::shared_ptr<InputState> s)
        : core (std::move (c)), state (std::move (s))
    {
        const std::lock_guard<std::recursive_mutex> call (state->callLock);
        state->port = this;
    }

    ~VirtualInputPort() override
    {
        const std::lock_guard<std::recursive_mutex> call (state->callLock);
        state->open = false;
        state->started = false;
    }

    juce::String getName() const override { return state->name; }

    void start() override
    {
        const std::lock_guard<std::recursive_mutex> call (state->callLock);
        state->started = true;
    }

    void stop() override
    {
        const std::lock_guard<std::recursive_mutex> call (state->callLock);
        state->started = false;
    }

    PortUsers otherUsers() const override
    {
        const std::lock_guard<std::mutex> guard (core->lock);
        return core->usersOf (state->endpoint);
    }

private:
    std::shared_ptr<VirtualMidiBus::Core> core;
    std::shared_ptr<InputState> state;
};

class VirtualOutputPort final : public MidiOutputPort
{
public:
    VirtualOutputPort (std::shared_ptr<VirtualMidiBus::Core> c, Endpoint e) : core (std::move (c)), endpoint (std::move (e)) {}
    // The trace so far goes to its file as the host lets go of a port.
    ~VirtualOutputPort() override { core->trace.flush(); }

    juce::String getName() const override { return endpoint.name; }

    void sendSysEx (const uint8_t* data, size_t size) override
    {
        if (! isCompleteSysEx (data, size))
        {
            core->trace.comment ("not sent, not a complete SysEx message");
            return;
        }
        std::unique_lock<std::mutex> guard (core->lock, std::defer_lock);
        core->relock (guard);
        int portIndex = 0;
        const auto owner = core->ownerOf (endpoint.id, false, portIndex);
        if (owner == nullptr)
        {
            if (core->trace.isActive())
                core->trace.comment ("not sent, the port vanished: > " + juce::String (hexBytes (data, size)));
            return;
        }
        // Traced under the bus lock so the trace order is the queue order.
        core->trace.hostSent (data, size);
        Message message;
        message.toHost = false;
        message.endpoint = endpoint.id;
        message.device = owner->id;
        message.devicePort = portIndex;
        message.bytes = core->bytesFor (data, size);
        message.sent = Clock::now();
        const auto due = message.sent;
        const bool wake = core->enqueue (std::move (message), due);
        guard.unlock();
        if (wake)
            core->changed.notify_all();
    }

    PortUsers otherUsers() const override
    {
        const std::lock_guard<std::mutex> guard (core->lock);
        return core->usersOf (endpoint.id);
    }

private:
    std::shared_ptr<VirtualMidiBus::Core> core;
    Endpoint endpoint;
};
} // namespace

VirtualMidiBus::VirtualMidiBus (Delivery delivery) : core (std::make_shared<Core> (delivery == Delivery::threaded))
{
    if (core->threaded)
        core->thread = std::thread ([c = core.get()] { c->run(); });
}

VirtualMidiBus::~VirtualMidiBus()
{
    {
        const std::lock_guard<std::mutex> guard (core->lock);
        core->stopping = true;
        core->queue.clear();
        core->changed.notify_all();
    }
    if (core->thread.joinable())
        core->thread.join();
}

bool VirtualMidiBus::isThreaded() const { return core->threaded; }

VirtualMidiBus::DeviceId VirtualMidiBus::attachDevice (VirtualMidiDevice& device, const juce::StringArray& hostInputNames,
                                                       const juce::StringArray& hostOutputNames)
{
    auto entry = std::make_shared<DeviceEntry>();
    entry->device = &device;
    const std::lock_guard<std::mutex> guard (core->lock);
    entry->id = core->nextDevice++;
    core->plugIn (*entry, hostInputNames, hostOutputNames);
    core->devices[entry->id] = entry;
    return entry->id;
}

void VirtualMidiBus::reEnumerate (DeviceId id, const juce::StringArray& hostInputNames, const juce::StringArray& hostOutputNames)
{
    std::vector<std::shared_ptr<InputState>> orphaned;
    {
        const std::lock_guard<std::mutex> guard (core->lock);
        auto found = core->devices.find (id);
        if (found == core->devices.end())
            return;
        orphaned = core->inputsOn (*found->second);
        core->plugIn (*found->second, hostInputNames, hostOutputNames);
    }
    Core::retire (orphaned);
}

void VirtualMidiBus::unplug (DeviceId id)
{
    std::vector<std::shared_ptr<InputState>> orphaned;
    {
        const std::lock_guard<std::mutex> guard (core->lock);
        auto found = core->devices.find (id);
        if (found == core->devices.end())
            return;
        auto& entry = *found->second;
        orphaned = core->inputsOn (entry);
        entry.plugged = false;
        entry.hostInputs.clear();
        entry.hostOutputs.clear();
    }
    Core::retire (orphaned);
}

bool VirtualMidiBus::isPlugged (DeviceId id) const
{
    const std::lock_guard<std::mutex> guard (core->lock);
    const auto found = core->devices.find (id);
    return found != core->devices.end() && found->second->plugged;
}

void VirtualMidiBus::detachDevice (DeviceId id)
{
    unplug (id);
    std::shared_ptr<DeviceEntry> entry;
    {
        const std::lock_guard<std::mutex> guard (core->lock);
        auto found = core->devices.find (id);
        if (found == core->devices.end())
            return;
        entry = found->second;
        core->devices.erase (found);
    }
    const std::lock_guard<std::recursive_mutex> call (entry->callLock);
    entry->device = nullptr;
}

void VirtualMidiBus::sendToHost (DeviceId id, const uint8_t* data, size_t size, int port, double delayMs)
{
    const auto delay = std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double, std::milli> (std::max (0.0, delayMs)));
    sendToHostAt (id, data, size, port, Clock::now() + delay);
}

void VirtualMidiBus::sendToHostAt (DeviceId id, const uint8_t* data, size_t size, int port, Clock::time_point due)
{
    if (! isCompleteSysEx (data, size))
        return;
    std::unique_lock<std::mutex> guard (core->lock);
    const auto found = core->devices.find (id);
    if (found == core->devices.end() || ! found->second->plugged
        || ! juce::isPositiveAndBelow (port, (int) found->second->hostInputs.size()))
        return; // an unplugged device talks to nobody
    Message message;
    message.toHost = true;
    message.endpoint = found->second->hostInputs[(size_t) port].id;
    message.device = id;
    message.devicePort = port;
    message.bytes = core->bytesFor (data, size);
    const bool wake = core->enqueue (std::move (message), due);
    guard.unlock();
    if (wake)
        core->changed.notify_all();
}

int VirtualMidiBus::deliverPending()
{
    if (core->threaded)
        return 0;
    int delivered = 0;
    for (;;)
    {
        Message message;
        {
            const std::lock_guard<std::mutex> guard (core->lock);
            if (core->queue.empty() || core->delivering)
                break; // empty, or called again from inside a delivery
            message = std::move (core->queue.begin()->second);
            core->queue.erase (core->queue.begin());
            core->delivering = true;
        }
        core->deliver (message);
        ++delivered;
        const std::lock_guard<std::mutex> guard (core->lock);
        core->delivering = false;
        core->recycle (std::move (message.bytes));
    }
    if (delivered > 0)
    {
        std::unique_lock<std::mutex> guard (core->lock);
        if (core->queue.empty() && ! core->delivering)
            core->runIdle (guard);
    }
    return delivered;
}

bool VirtualMidiBus::waitUntilIdle (int timeoutMs)
{
    std::unique_lock<std::mutex> guard (core->lock);
    return core->sleep ([&] {
        return core->changed.wait_for (guard, std::chrono::milliseconds (timeoutMs),
                                       [this] { return core->queue.empty() && ! core->delivering; });
    });
}

int VirtualMidiBus::pendingCount() const
{
    const std::lock_guard<std::mutex> guard (core->lock);
    return (int) core->queue.size();
}

bool VirtualMidiBus::setTrace (const juce::File& file) { return core->trace.setFile (file); }
void VirtualMidiBus::setTrace (std::ostream& stream) { core->trace.setStream (stream); }
void VirtualMidiBus::clearTrace() { core->trace.clear(); }
bool VirtualMidiBus::traceWritten (std::string& why) { return core->trace.allWritten (why); }
void VirtualMidiBus::traceComment (const juce::String& text) { core->trace.comment (text); }

juce::StringArray VirtualMidiBus::getInputNames()
{
    const std::lock_guard<std::mutex> guard (core->lock);
    juce::StringArray names;
    for (const auto& endpoint : core->listed (true))
        names.add (endpoint.name);
    return names;
}

juce::StringArray VirtualMidiBus::getOutputNames()
{
    const std::lock_guard<std::mutex> guard (core->lock);
    juce::StringArray names;
    for (const auto& endpoint : core->listed (false))
        names.add (endpoint.name);
    return names;
}

PortIdentity VirtualMidiBus::inputIdentity (int index) { return core->identityAt (true, index); }
PortIdentity VirtualMidiBus::outputIdentity (int index) { return core->identityAt (false, index); }

std::unique_ptr<MidiInputPort> VirtualMidiBus::openInput (int index, MidiInputHandler& handler)
{
    auto state = std::make_shared<InputState>();
    {
        const std::lock_guard<std::mutex> guard (core->lock);
        const auto endpoints = core->listed (true);
        if (! juce::isPositiveAndBelow (index, (int) endpoints.size()) || core->usersOf (endpoints[(size_t) index].id).held)
            return nullptr;
        state->handler = &handler;
        state->endpoint = endpoints[(size_t) index].id;
        state->name = endpoints[(size_t) index].name;
        core->inputs.push_back (state);
    }
    return std::make_unique<VirtualInputPort> (core, state);
}

std::unique_ptr<MidiOutputPort> VirtualMidiBus::openOutput (int index)
{
    const std::lock_guard<std::mutex> guard (core->lock);
    const auto endpoints = core->listed (false);
    if (! juce::isPositiveAndBelow (index, (int) endpoints.size()) || core->usersOf (endpoints[(size_t) index].id).held)
        return nullptr;
    return std::make_unique<VirtualOutputPort> (core, endpoints[(size_t) index]);
}

PortUsers VirtualMidiBus::portHolders (PortDirection direction, int index)
{
    const std::lock_guard<std::mutex> guard (core->lock);
    const auto endpoints = core->listed (direction == PortDirection::input);
    if (! juce::isPositiveAndBelow (index, (int) endpoints.size()))
        return {};
    const auto users = core->usersOf (endpoints[(size_t) index].id);
    return users.held ? users : PortUsers {};
}

bool VirtualMidiBus::connectOtherProgram (PortDirection direction, const juce::String& portName, const juce::String& program,
                                          bool exclusive)
{
    const std::lock_guard<std::mutex> guard (core->lock);
    for (const auto& endpoint : core->listed (direction == PortDirection::input))
        if (endpoint.name == portName)
        {
            core->otherPrograms[endpoint.id].push_back ({ program, exclusive });
            return true;
        }
    return false;
}

void VirtualMidiBus::disconnectOtherProgram (const juce::String& program)
{
    const std::lock_guard<std::mutex> guard (core->lock);
    for (auto& port : core->otherPrograms)
        port.second.erase (std::remove_if (port.second.begin(), port.second.end(),
                                           [&] (const auto& p) { return p.first == program; }),
                           port.second.end());
}

} // namespace corvane
