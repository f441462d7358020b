#pragma once
// The virtual module: the module's side of the protocol, attached to a virtual MIDI
// bus. It shows port names by mode, answers the identify query and the ping, switches
// into its updater, takes flash drivers and support programs, erases, programs and
// reads a sparse NOR flash, and shows faults on demand. Everything it does is decided
// from the bytes it receives.
#include "sim/ModulePresets.h"
#include "sim/ModuleWire.h"
#include "sim/SparseFlash.h"
#include "sim/VirtualMidiBus.h"

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace corvane
{
class VirtualModule final : private VirtualMidiDevice
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    enum class Mode
    {
        updater,
        regularFirmware
    };

    // Attaches to the bus at once. The module must be destroyed before the bus.
    VirtualModule (VirtualMidiBus& bus, ModuleConfig config);
    explicit VirtualModule (VirtualMidiBus& bus); // the qzt242 preset
    ~VirtualModule() override;

    const ModuleConfig& config() const { return settings; }
    Mode mode() const;
    juce::String portName() const; // the name of both its ports in the current mode
    bool isPlugged() const;
    // Plugs an unplugged module in again, under the port names of its mode.
    void replug();

    // The flash, for tests and the demo.
    uint8_t flashByte (uint64_t address) const;
    std::vector<uint8_t> readFlash (uint64_t address, size_t length) const;
    // Sets flash contents directly (factory contents), as erased then programmed.
    void loadFlash (uint64_t address, const uint8_t* data, size_t length);
    // One past the highest byte programmed through the wire; 0 when none was.
    uint64_t highestWrittenEnd() const;
    size_t flashBytesAllocated() const;

    // What the module has seen and done.
    int framesSeen (modulewire::HostFrame kind) const;
    int framesSeenTotal() const;
    int faultOccurrences (FaultKind kind) const;
    bool lastDriverAccepted() const;
    int supportProgramRuns() const;
    int lastSupportBank() const;

    // Called for every frame the module receives, before it acts on it, with its fault
    // counter, under the module's lock (it must not call the module): a test can plan a
    // fault there for the next occurrence of its kind, at a point of its choosing.
    using FrameWatcher = std::function<void (const modulewire::DecodedFrame&, FaultCounter&)>;
    void watchFrames (FrameWatcher watcher);

    // Replies held back by the late-reply and status-02 faults in manual delivery.
    int heldReplyCount() const;
    // The host's time-out has passed: the held replies go out now, in order.
    void hostTimeoutPassed();
    void releaseHeldReplies() { hostTimeoutPassed(); }
    // Manual delivery: `ms` of the host's time have passed (a test drives the host's timer);
    // the held replies that were due by then go out, in order.
    void letTimePass (double ms);

    // The time the wire and the flash took so far by the timing model, as if the host
    // answered every reply at once: what an update cannot be faster than on this module.
    double modelledMs() const;

private:
    class SecondModule;

    // What the timer of the host runs at while it waits for a reply of this kind;
    // a late reply comes just after 26 ticks of it.
    enum class Waiting
    {
        search,   // identify, ping: 1000 ms
        flashing, // driver upload, command 05, erase and write: 500 ms
        reading   // read packets: 80 ms
    };

    struct Step
    {
        enum class Kind
        {
            send,
            reEnumerate,
            unplug
        } kind = Kind::send;
        modulewire::Bytes bytes;
        TimePoint due {}; // threaded delivery: when it arrives; the epoch means at once
    };

    void receiveFromHost (int port, const uint8_t* data, size_t size) override;
    void receiveFromHostSentAt (int port, const uint8_t* data, size_t size, TimePoint sent) override;
    void idle() override;
    void perform (std::vector<Step>& steps);

    // All below run under `lock` and only queue steps.
    void handle (const modulewire::DecodedFrame& frame, size_t frameSize, std::vector<Step>& steps);
    void handleUpdater (const modulewire::DecodedFrame& frame, size_t frameSize, std::vector<Step>& steps);
    void handleDataBlock (const modulewire::DecodedFrame& frame, size_t frameSize, std::vector<Step>& steps);
    void handleErase (const modulewire::DecodedFrame& frame, size_t frameSize, std::vector<Step>& steps);
    void handleCommand05 (const modulewire::DecodedFrame& frame, size_t frameSize, std::vector<Step>& steps);
    void handleRead (const modulewire::DecodedFrame& frame, size_t frameSize, std::vector<Step>& steps);
    void sendNextPacket (std::vector<Step>& steps);
    // The packets that answer a read of the block at `address`.
    // `spoiledCopy` counts the spoiled copies sent before, so each is spoiled elsewhere.
    std::vector<modulewire::Bytes> readPackets (uint64_t address, bool spoiled, bool badChecksum, uint32_t spoiledCopy) const;
    void restartIntoUpdater (std::vector<Step>& steps);
    void forgetTransfer();

    // A status reply with the status faults applied; `operation` runs unless status 03
    // is forced and returns the real status.
    template <typename Operation>
    void answerWithStatus (Waiting waiting, size_t requestSize, double workMs, std::vector<Step>& steps, Operation operation);
    // Returns when it arrives (threaded delivery; the current time in manual).
    TimePoint reply (modulewire::Bytes bytes, Waiting waiting, size_t requestSize, double workMs, std::vector<Step>& steps);
    // `manualDelayMs`: how long manual delivery holds it, in the host's time.
    void hold (modulewire::Bytes bytes, TimePoint threadedDue, double manualDelayMs, std::vector<Step>& steps);
    TimePoint arrival (size_t requestSize, size_t replySize, double workMs);

    bool programBlock (uint64_t address, const uint8_t* block);
    bool eraseSectorAt (uint64_t address, double& workMs);

    VirtualMidiBus& bus;
    const ModuleConfig settings;
    VirtualMidiBus::DeviceId id = 0;
    std::unique_ptr<SecondModule> second;

    mutable std::mutex lock;
    Mode currentMode = Mode::updater;
    bool plugged = true;
    bool silent = false;
    SparseFlash flash;
    uint64_t wireWrittenEnd = 0;
    FaultCounter faults;
    FrameWatcher watcher;
    std::array<int, 11> seen {};

    enum class BlockTarget
    {
        none,
        upload,
        flash
    } blockTarget = BlockTarget::none;
    uint64_t writeAddress = 0;
    std::vector<uint8_t> upload;
    std::vector<modulewire::Bytes> pendingPackets;
    std::optional<uint64_t> spoiledBlock; // bad-block: the address whose every read is spoiled
    uint32_t spoiledCopies = 0;           // spoiled copies sent so far
    // Reads come block after block: after answering one, the module packs the next while
    // the host checks what it got. Used when that block is asked for and the flash has
    // not changed since; a fault on the read builds its answer anew.
    bool readAheadWanted = false;
    uint64_t readAheadAddress = 0;
    uint64_t readAheadFlashChanges = 0;
    std::vector<modulewire::Bytes> readAhead;
    bool lastDriverFit = false;
    int supportRuns = 0;
    int supportBank = -1;

    struct Held
    {
        modulewire::Bytes bytes;
        double dueInMs = 0.0; // manual delivery: the host's time until it goes out
    };
    std::vector<Held> held;
    std::chrono::steady_clock::time_point linkFreeAt {};
    TimePoint requestSentAt {}; // when the host sent the request being answered
    // The same schedule on the model's own clock (ms), where each request comes the moment
    // the module's last message arrived.
    double modelReceivedAt = 0.0;
    double modelLinkFreeAt = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VirtualModule)
};

} // namespace corvane
