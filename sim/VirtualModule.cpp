#include "sim/VirtualModule.h"
#include "sim/UploadedDriver.h"

#include <algorithm>

namespace corvane
{
using namespace modulewire;
using Clock = std::chrono::steady_clock;

namespace
{
constexpr uint64_t versionBlockAddress = 0x1FFE0;
constexpr int hostTimeoutTicks = 26;

Clock::duration milliseconds (double ms)
{
    return std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double, std::milli> (ms));
}

double timerPeriodMs (int waiting)
{
    static constexpr double periods[] = { 1000.0, 500.0, 80.0 };
    return periods[waiting];
}

juce::String secondPortName (const juce::String& name)
{
    return name.endsWithChar ('1') ? name.dropLastCharacters (1) + "2" : name + " 2";
}
} // namespace

// Another module on the same bus, in its updater, that answers only its Nth identify
// query: with the real module's reply the host then hears two modules.
class VirtualModule::SecondModule final : private VirtualMidiDevice
{
public:
    SecondModule (VirtualMidiBus& b, const juce::String& name, int answerAt, bool checksumMode)
        : bus (b), at (answerAt), checksum (checksumMode)
    {
        id = bus.attachDevice (*this, { name }, { name });
    }

    ~SecondModule() override { bus.detachDevice (id); }

private:
    void receiveFromHost (int, const uint8_t* data, size_t size) override
    {
        const auto frame = decode (data, size);
        if (frame.kind != HostFrame::identifyQuery)
            return;
        {
            const std::lock_guard<std::mutex> guard (lock);
            if (++queries != at)
                return;
        }
        const auto answer = identifyReply (frame.portIndex, checksum);
        bus.sendToHost (id, answer.data(), answer.size());
    }

    VirtualMidiBus& bus;
    VirtualMidiBus::DeviceId id = 0;
    const int at;
    const bool checksum;
    std::mutex lock;
    int queries = 0;
};

VirtualModule::VirtualModule (VirtualMidiBus& b) : VirtualModule (b, *modulePreset ("qzt242")) {}

VirtualModule::VirtualModule (VirtualMidiBus& b, ModuleConfig config)
    : bus (b), settings (std::move (config)), faults (settings.faults)
{
    currentMode = settings.startsInRegularFirmware() ? Mode::regularFirmware : Mode::updater;

    // Factory contents: the version block "V1.00", zero padded, signed AA 55.
    const uint8_t version[] = { 'V', '1', '.', '0', '0', 0, 0, 0 };
    const uint8_t signature[] = { 0xAA, 0x55 };
    flash.program (versionBlockAddress, version, sizeof (version));
    flash.program (versionBlockAddress + 14, signature, sizeof (signature));

    for (const auto& fault : settings.faults)
        if (fault.kind == FaultKind::secondModule && second == nullptr)
            second = std::make_unique<SecondModule> (bus, secondPortName (settings.updaterPortName), fault.at, settings.checksumMode);

    const auto name = portName();
    id = bus.attachDevice (*this, { name }, { name });
}

VirtualModule::~VirtualModule()
{
    bus.detachDevice (id);
    second.reset();
}

VirtualModule::Mode VirtualModule::mode() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return currentMode;
}

juce::String VirtualModule::portName() const
{
    // currentMode only changes under the lock on the delivering thread; reading it
    // here without the lock would race with a switch in threaded delivery.
    return mode() == Mode::updater ? settings.updaterPortName : settings.regularPortName;
}

bool VirtualModule::isPlugged() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return plugged;
}

void VirtualModule::replug()
{
    {
        const std::lock_guard<std::mutex> guard (lock);
        plugged = true;
        forgetTransfer();
    }
    const auto name = portName();
    bus.reEnumerate (id, { name }, { name });
}

uint8_t VirtualModule::flashByte (uint64_t address) const
{
    const std::lock_guard<std::mutex> guard (lock);
    return flash.byteAt (address);
}

std::vector<uint8_t> VirtualModule::readFlash (uint64_t address, size_t length) const
{
    std::vector<uint8_t> bytes (length);
    const std::lock_guard<std::mutex> guard (lock);
    flash.read (address, bytes.data(), length);
    return bytes;
}

void VirtualModule::loadFlash (uint64_t address, const uint8_t* data, size_t length)
{
    const std::lock_guard<std::mutex> guard (lock);
    flash.erase (address, length);
    flash.program (address, data, length);
}

uint64_t VirtualModule::highestWrittenEnd() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return wireWrittenEnd;
}

size_t VirtualModule::flashBytesAllocated() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return flash.bytesAllocated();
}

int VirtualModule::framesSeen (HostFrame kind) const
{
    const std::lock_guard<std::mutex> guard (lock);
    return seen[(size_t) kind];
}

int VirtualModule::framesSeenTotal() const
{
    const std::lock_guard<std::mutex> guard (lock);
    int total = 0;
    for (const auto count : seen)
        total += count;
    return total;
}

int VirtualModule::faultOccurrences (FaultKind kind) const
{
    const std::lock_guard<std::mutex> guard (lock);
    return faults.occurrences (kind);
}

bool VirtualModule::lastDriverAccepted() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return lastDriverFit;
}

int VirtualModule::supportProgramRuns() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return supportRuns;
}

int VirtualModule::lastSupportBank() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return supportBank;
}

void VirtualModule::watchFrames (FrameWatcher w)
{
    const std::lock_guard<std::mutex> guard (lock);
    watcher = std::move (w);
}

int VirtualModule::heldReplyCount() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return (int) held.size();
}

void VirtualModule::hostTimeoutPassed()
{
    std::vector<Step> steps;
    {
        const std::lock_guard<std::mutex> guard (lock);
        for (auto& h : held)
            steps.push_back ({ Step::Kind::send, std::move (h.bytes), {} });
        held.clear();
    }
    perform (steps);
}

void VirtualModule::letTimePass (double ms)
{
    std::vector<Step> steps;
    {
        const std::lock_guard<std::mutex> guard (lock);
        // In order: one still held keeps the ones after it back, as on a wire.
        size_t due = 0;
        for (auto& h : held)
            h.dueInMs -= ms;
        while (due < held.size() && held[due].dueInMs <= 0.0)
            steps.push_back ({ Step::Kind::send, std::move (held[due++].bytes), {} });
        held.erase (held.begin(), held.begin() + (std::ptrdiff_t) due);
    }
    perform (steps);
}

double VirtualModule::modelledMs() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return modelLinkFreeAt;
}

// --- receiving -------------------------------------------------------------------

void VirtualModule::receiveFromHost (int port, const uint8_t* data, size_t size)
{
    receiveFromHostSentAt (port, data, size, Clock::now());
}

void VirtualModule::receiveFromHostSentAt (int, const uint8_t* data, size_t size, TimePoint sent)
{
    std::vector<Step> steps;
    {
        const std::lock_guard<std::mutex> guard (lock);
        requestSentAt = sent;
        const auto frame = decode (data, size);
        ++seen[(size_t) frame.kind];
        modelReceivedAt = modelLinkFreeAt;
        if (watcher)
            watcher (frame, faults);
        if (faults.occurs (FaultKind::unplug))
        {
            plugged = false;
            forgetTransfer();
            steps.push_back ({ Step::Kind::unplug, {}, {} });
        }
        else if (faults.occurs (FaultKind::silence))
            silent = true;
        if (plugged && ! silent)
            handle (frame, size, steps);
    }
    perform (steps);
}

void VirtualModule::perform (std::vector<Step>& steps)
{
    // Outside the module's lock: the bus may call into ports while these run.
    for (auto& step : steps)
    {
        switch (step.kind)
        {
            case Step::Kind::send:
                if (step.due == TimePoint {})
                    bus.sendToHost (id, step.bytes.data(), step.bytes.size());
                else
                    bus.sendToHostAt (id, step.bytes.data(), step.bytes.size(), 0, step.due);
                break;
            case Step::Kind::reEnumerate:
            {
                const auto name = juce::String::fromUTF8 ((const char*) step.bytes.data(), (int) step.bytes.size());
                bus.reEnumerate (id, { name }, { name });
                break;
            }
            case Step::Kind::unplug:
                bus.unplug (id);
                break;
        }
    }
}

void VirtualModule::handle (const DecodedFrame& frame, size_t frameSize, std::vector<Step>& steps)
{
    if (frame.kind != HostFrame::packetAck)
    {
        pendingPackets.clear(); // a new request ends the read in progress
        readAheadWanted = false;
    }

    if (currentMode == Mode::regularFirmware)
    {
        // The regular firmware knows only the ping and the switch into the updater;
        // a listed model also restarts into it when asked who it is.
        if (frame.kind == HostFrame::ping)
            reply (pingReply(), Waiting::search, frameSize, 0.0, steps);
        else if (frame.kind == HostFrame::switchCommand
                 || (frame.kind == HostFrame::identifyQuery && settings.switchesOnIdentify))
            restartIntoUpdater (steps);
        return;
    }
    handleUpdater (frame, frameSize, steps);
}

void VirtualModule::handleUpdater (const DecodedFrame& frame, size_t frameSize, std::vector<Step>& steps)
{
    switch (frame.kind)
    {
        case HostFrame::identifyQuery:
            blockTarget = BlockTarget::none;
            reply (identifyReply (frame.portIndex, settings.checksumMode), Waiting::search, frameSize, 0.0, steps);
            break;
        case HostFrame::driverUpload:
            blockTarget = BlockTarget::upload;
            upload.clear();
            break;
        case HostFrame::writeAddress:
            blockTarget = BlockTarget::flash;
            writeAddress = frame.byteAddress;
            break;
        case HostFrame::dataBlock:
            handleDataBlock (frame, frameSize, steps);
            break;
        case HostFrame::sectorErase:
            handleErase (frame, frameSize, steps);
            break;
        case HostFrame::command05:
            handleCommand05 (frame, frameSize, steps);
            break;
        case HostFrame::readRequest:
            handleRead (frame, frameSize, steps);
            break;
        case HostFrame::packetAck:
            if (settings.packetAcknowledge && ! pendingPackets.empty())
                sendNextPacket (steps);
            break;
        case HostFrame::ping:          // the updater does not speak the regular protocol
        case HostFrame::switchCommand:
        case HostFrame::unknown:
            break;
    }
}

void VirtualModule::handleDataBlock (const DecodedFrame& frame, size_t frameSize, std::vector<Step>& steps)
{
    const bool toFlash = blockTarget == BlockTarget::flash;
    const double workMs = toFlash ? settings.timing.blockProgramMs : 0.0;
    answerWithStatus (Waiting::flashing, frameSize, workMs, steps, [&]() -> uint8_t {
        std::array<uint8_t, blockBytes> block; // filled whole by unpackBlock, or not used
        if (! unpackBlock (frame.payload, frame.payloadSize, block.data()))
            return 0x01; // not a block of 4096 bytes: nothing is stored
        if (blockTarget == BlockTarget::upload)
        {
            upload.insert (upload.end(), block.begin(), block.end());
            return 0x00;
        }
        if (blockTarget != BlockTarget::flash)
            return 0x01; // no write address or upload announced
        const auto address = writeAddress;
        writeAddress += blockBytes;
        return programBlock (address, block.data()) ? 0x00 : 0x01;
    });
}

bool VirtualModule::programBlock (uint64_t address, const uint8_t* block)
{
    // Only bytes that fall on a chip are stored; a block that reaches past the flash
    // is reported, the part on the flash is programmed all the same.
    bool whole = true;
    for (size_t i = 0; i < blockBytes;)
    {
        const uint64_t at = address + i;
        const FlashChip* chip = nullptr;
        for (const auto& c : settings.chips)
            if (at >= c.base && at < c.base + c.size())
                chip = &c;
        if (chip == nullptr)
        {
            whole = false;
            ++i;
            continue;
        }
        const auto count = (size_t) std::min<uint64_t> (blockBytes - i, chip->base + chip->size() - at);
        flash.program (at, block + i, count);
        i += count;
    }
    wireWrittenEnd = std::max (wireWrittenEnd, address + blockBytes);
    if (const auto* fault = faults.act (FaultKind::bitFlip))
        flash.flipBit (address + (uint64_t) fault->byteInBlock, 0); // a cell that did not take the data
    return whole;
}

void VirtualModule::handleErase (const DecodedFrame& frame, size_t frameSize, std::vector<Step>& steps)
{
    blockTarget = BlockTarget::none;
    double workMs = 0.0;
    answerWithStatus (Waiting::flashing, frameSize, settings.timing.sectorEraseMs, steps,
                      [&]() -> uint8_t { return eraseSectorAt (frame.byteAddress, workMs) ? 0x00 : 0x01; });
}

bool VirtualModule::eraseSectorAt (uint64_t address, double&)
{
    // Like a NOR chip, an erase anywhere in a sector erases the whole sector.
    for (const auto& chip : settings.chips)
    {
        uint64_t start = chip.base;
        for (const auto& region : chip.regions)
        {
            const uint64_t size = (uint64_t) region.first * 1024u;
            for (uint32_t s = 0; s < region.second; ++s, start += size)
                if (address >= start && address < start + size)
                {
                    flash.erase (start, size);
                    return true;
                }
        }
    }
    return false;
}

void VirtualModule::handleCommand05 (const DecodedFrame& frame, size_t frameSize, std::vector<Step>& steps)
{
    blockTarget = BlockTarget::none;
    answerWithStatus (Waiting::flashing, frameSize, 0.0, steps, [&]() -> uint8_t {
        if (upload.empty())
            return 0x01; // nothing to run
        const auto description = readDriverDescription (upload);
        if (frame.value == 0 && description.has_value())
        {
            // A flash driver: it runs only on the flash it describes.
            const bool rejected = faults.occurs (FaultKind::rejectDrivers);
            lastDriverFit = ! rejected && driverFits (*description, settings.driver);
            return lastDriverFit ? 0x00 : 0x01;
        }
        // A support program, run for the given bank.
        ++supportRuns;
        supportBank = frame.value;
        return 0x00;
    });
}

void VirtualModule::handleRead (const DecodedFrame& frame, size_t frameSize, std::vector<Step>& steps)
{
    blockTarget = BlockTarget::none;
    if (faults.occurs (FaultKind::badBlock))
        spoiledBlock = frame.byteAddress;
    // bad-checksum: with checksums a wrong trailer, without them a spoiled copy.
    const bool badRead = faults.occurs (FaultKind::badChecksum);
    const bool badChecksum = settings.checksumMode && badRead;
    const bool spoiled = spoiledBlock == frame.byteAddress || (badRead && ! settings.checksumMode);
    if (! spoiled && ! badChecksum && ! readAhead.empty() && readAheadAddress == frame.byteAddress
        && readAheadFlashChanges == flash.changes())
        pendingPackets = std::move (readAhead);
    else
        pendingPackets = readPackets (frame.byteAddress, spoiled, badChecksum, spoiled ? spoiledCopies++ : 0);
    readAhead.clear();
    readAheadWanted = true;
    readAheadAddress = frame.byteAddress + blockBytes;

    // The request's own transfer time counts towards the first packet only.
    (void) frameSize;
    if (settings.packetAcknowledge)
        sendNextPacket (steps);
    else
        while (! pendingPackets.empty())
            sendNextPacket (steps);
}

std::vector<modulewire::Bytes> VirtualModule::readPackets (uint64_t address, bool spoiled, bool badChecksum,
                                                           uint32_t spoiledCopy) const
{
    std::array<uint8_t, blockBytes + trailerBytes> buffer; // the block, then its trailer
    size_t blockSize = blockBytes;
    uint8_t* block = buffer.data();
    flash.read (address, block, blockBytes);
    if (settings.checksumMode)
    {
        auto sums = trailer (block);
        if (badChecksum || spoiled)
            sums[0] ^= 0x01;
        std::copy (sums.begin(), sums.end(), block + blockBytes);
        blockSize += trailerBytes;
    }
    else if (spoiled)
    {
        // Nothing tells the host: only its verify, or a second copy, can see it. Like a
        // fault on the way, it hits another byte in each spoiled copy.
        block[(blockBytes / 2 + 97 * (size_t) spoiledCopy) % blockBytes] ^= 0x01;
    }

    std::vector<modulewire::Bytes> packets;
    const size_t chunk = settings.packetDataBytes > 0 ? (size_t) settings.packetDataBytes : blockSize;
    for (size_t at = 0; at < blockSize; at += chunk)
        packets.push_back (dataPacket (settings.packetAcknowledge, block + at, std::min (chunk, blockSize - at)));
    return packets;
}

void VirtualModule::idle()
{
    const std::lock_guard<std::mutex> guard (lock);
    if (! readAheadWanted || ! plugged || silent || currentMode != Mode::updater)
        return;
    readAheadWanted = false;
    readAheadFlashChanges = flash.changes();
    readAhead = readPackets (readAheadAddress, false, false, 0);
}

void VirtualModule::sendNextPacket (std::vector<Step>& steps)
{
    auto packet = std::move (pendingPackets.front());
    pendingPackets.erase (pendingPackets.begin());
    if (faults.occurs (FaultKind::dropPacket))
        return; // lost on the way; with acknowledges the module now waits in vain
    reply (std::move (packet), Waiting::reading, 12, 0.0, steps);
}

void VirtualModule::restartIntoUpdater (std::vector<Step>& steps)
{
    currentMode = Mode::updater;
    forgetTransfer();
    const auto name = settings.updaterPortName.toStdString();
    steps.push_back ({ Step::Kind::reEnumerate, Bytes (name.begin(), name.end()), {} });
}

void VirtualModule::forgetTransfer()
{
    // A restart or unplug loses what lived in the module's memory.
    blockTarget = BlockTarget::none;
    upload.clear();
    pendingPackets.clear();
    readAheadWanted = false;
    readAhead.clear();
}

// --- replying --------------------------------------------------------------------

template <typename Operation>
void VirtualModule::answerWithStatus (Waiting waiting, size_t requestSize, double workMs, std::vector<Step>& steps, Operation operation)
{
    const bool failure = faults.occurs (FaultKind::status03);
    const auto* busy = faults.act (FaultKind::status02);
    if (failure)
    {
        reply (statusReply (0x03), waiting, requestSize, 0.0, steps); // not carried out
        return;
    }
    const uint8_t status = operation();
    if (busy != nullptr)
    {
        const auto laterMs = busy->laterSeconds >= 0.0 ? busy->laterSeconds * 1000.0 : settings.timing.laterStatusMs;
        const auto busyArrives = reply (statusReply (0x02), waiting, requestSize, 0.0, steps);
        hold (statusReply (status), busyArrives + milliseconds (laterMs + workMs), laterMs + workMs, steps);
        return;
    }
    // A long operation (a sector erase) is announced as busy at once; its real status
    // follows when the work is done.
    const auto& t = settings.timing;
    if (t.busyAfterMs > 0.0 && workMs > t.busyAfterMs)
        reply (statusReply (0x02), waiting, requestSize, 0.0, steps);
    reply (statusReply (status), waiting, requestSize, workMs, steps);
}

VirtualModule::TimePoint VirtualModule::reply (Bytes bytes, Waiting waiting, size_t requestSize, double workMs, std::vector<Step>& steps)
{
    auto due = arrival (requestSize, bytes.size(), workMs);
    if (faults.occurs (FaultKind::lateReply))
    {
        const auto lateMs = (hostTimeoutTicks + 1) * timerPeriodMs ((int) waiting);
        due += milliseconds (lateMs);
        hold (std::move (bytes), due, lateMs, steps);
        return due;
    }
    steps.push_back ({ Step::Kind::send, std::move (bytes), bus.isThreaded() ? due : TimePoint {} });
    return due;
}

void VirtualModule::hold (Bytes bytes, TimePoint threadedDue, double manualDelayMs, std::vector<Step>& steps)
{
    // With a bus thread, time does it; in manual delivery the test says when.
    if (bus.isThreaded())
        steps.push_back ({ Step::Kind::send, std::move (bytes), threadedDue });
    else
        held.push_back ({ std::move (bytes), manualDelayMs });
}

VirtualModule::TimePoint VirtualModule::arrival (size_t requestSize, size_t replySize, double workMs)
{
    const auto& t = settings.timing;
    auto transferMs = [] (size_t bytes, double rate) { return rate > 0.0 ? (double) bytes * 1000.0 / rate : 0.0; };
    const auto readyAfterMs = t.latencyMs + transferMs (requestSize, t.hostToModuleBytesPerSecond) + workMs;
    const auto replyMs = transferMs (replySize, t.moduleToHostBytesPerSecond);
    // The reply is ready once the request has arrived and the work is done; it then
    // waits for the link, which carries one message at a time. Instant timing still
    // goes through here, so replies never overtake each other. The request started on
    // its way when the host sent it, however late the bus handed it over; a reply due
    // by then goes at once.
    modelLinkFreeAt = std::max (modelReceivedAt + readyAfterMs, modelLinkFreeAt) + replyMs;
    const auto now = Clock::now();
    if (! bus.isThreaded())
        return now;
    linkFreeAt = std::max (requestSentAt + milliseconds (readyAfterMs), linkFreeAt) + milliseconds (replyMs);
    return std::max (linkFreeAt, now);
}

} // namespace corvane
