// The link's frame: construction, the hand-off of input messages to the message
// thread, the routing of each message, the timer, the events, and the actions of
// the protocol core carried out on the ports.
#include "link/CommunicationImpl.h"
#include "link/FlashGeometry.h"

#include <algorithm>

namespace corvane
{
//==============================================================================
communication::Impl::Impl (communication& o, JobListProbe* j, MidiPortSystem& p, Platform& pl)
    : owner (o), jobs (j), ports (p), platform (pl)
{
}

communication::Impl::~Impl()
{
    shutDown();
}

void communication::Impl::shutDown()
{
    // Ports first: once they are closed no input thread calls in any more, and only
    // then may the hand-off go.
    stopTimer();
    owner.juce::Timer::stopTimer(); // also the real one while the manual timer stands in
    closeScanPorts();
    closeLinkedPair();
    closeReadTarget();
    cancelPendingUpdate();
}

//==============================================================================
// Hand-off. The input thread only copies the message and rings for the message thread
// to handle it.
void communication::Impl::receive (MidiInputPort* source, const uint8_t* data, size_t size)
{
    if (data == nullptr || size == 0)
        return;
    {
        std::lock_guard<std::mutex> lock (inboxLock);
        std::vector<uint8_t> bytes;
        if (! spareBuffers.empty())
        {
            bytes = std::move (spareBuffers.back());
            spareBuffers.pop_back();
        }
        bytes.assign (data, data + size);
        inbox.push_back ({ source, std::move (bytes) });
    }
    doorbell.ring();
}

// A handled message's buffer serves the next one, so a transfer allocates nothing per message.
void communication::Impl::recycle (std::vector<uint8_t>&& buffer)
{
    constexpr size_t kept = 4; // one request is in flight: a few cover every burst of replies
    std::lock_guard<std::mutex> lock (inboxLock);
    if (spareBuffers.size() < kept)
        spareBuffers.push_back (std::move (buffer));
}

bool communication::Impl::takeNext (Incoming& next)
{
    std::lock_guard<std::mutex> lock (inboxLock);
    if (inbox.empty())
        return false;
    next = std::move (inbox.front());
    inbox.pop_front();
    return true;
}

void communication::Impl::forgetMessagesFrom (const MidiInputPort* port)
{
    std::lock_guard<std::mutex> lock (inboxLock);
    inbox.erase (std::remove_if (inbox.begin(), inbox.end(), [port] (const Incoming& m) { return m.source == port; }),
                 inbox.end());
}

void communication::Impl::handleAsyncUpdate()
{
    owner.processIncoming();
}

// The core classifies each message once and handles the transfer's replies; the two
// discovery replies come back from it to be handled here.
void communication::Impl::route (MidiInputPort* source, const uint8_t* message, size_t size)
{
    auto kind = sysex::ReplyKind::ignored;
    drive ([&] (ProtocolCore& c) { kind = c.receive (message, size); });
    if (kind == sysex::ReplyKind::identifyReply)
        handleIdentifyReply (source, message, size);
    else if (kind == sysex::ReplyKind::pingReply)
        handlePingReply();
}

//==============================================================================
// Timer. With the manual timer the link only records what it would run.
void communication::Impl::restartTimer (int periodMs)
{
    ++timerChanges;
    if (manualTimer)
    {
        manualActive = true;
        manualPeriod = periodMs;
    }
    else
    {
        owner.startTimer (periodMs);
    }
}

void communication::Impl::stopTimer()
{
    ++timerChanges;
    if (manualTimer)
        manualActive = false;
    else
        owner.juce::Timer::stopTimer();
}

bool communication::Impl::timerRunning() const
{
    return manualTimer ? manualActive : owner.isTimerRunning();
}

void communication::Impl::post (int code, int value1, int value2)
{
    if (listener != nullptr)
        listener->postMessage (new CCustomMessage (code, value1, value2));
}

void communication::Impl::perform()
{
    using Kind = CoreAction::Kind;
    for (const auto& a : core.actions())
    {
        switch (a.kind)
        {
            case Kind::send:
                if (linkedOutput != nullptr)
                    linkedOutput->sendSysEx (a.bytes.data(), a.bytes.size());
                break;
            case Kind::startTimer: restartTimer (a.value1); break;
            case Kind::stopTimer: stopTimer(); break;
            case Kind::post: post (a.value1, a.value2, a.value3); break;
            case Kind::sleep: platform.sleepMs (a.value1); break;
            case Kind::closeLink:
                if (linkedOutput != nullptr)
                    linkedOutput->stopBackgroundThread();
                closeLinkedPair();
                break;
            case Kind::closeImage: image.close(); break;
        }
    }
    core.clearActions();
}

//==============================================================================
// Ports. Closing an input also forgets what it delivered and was not handled yet.
void communication::Impl::closeInput (std::unique_ptr<MidiInputPort>& port)
{
    if (port == nullptr)
        return;
    const auto* raw = port.get();
    port->stop();
    port.reset();
    forgetMessagesFrom (raw);
}

void communication::Impl::closeOutput (std::unique_ptr<MidiOutputPort>& port)
{
    port.reset();
}

void communication::Impl::closeLinkedPair()
{
    closeOutput (linkedOutput);
    closeInput (linkedInput);
}

void communication::Impl::send (MidiOutputPort& port)
{
    port.sendSysEx (frame.data(), frame.size);
}

//==============================================================================
communication::communication (JobListProbe* jobs, MidiPortSystem& ports, Platform& platform)
    : impl (std::make_unique<Impl> (*this, jobs, ports, platform))
{
    // The module needs this pause after its ports appear.
    platform.sleepMs (timing::constructionSleepMs);
}

communication::~communication()
{
    // The ports close while impl still stands: an input that delivers until it is
    // closed still finds the hand-off in place. Only then does impl go.
    impl->shutDown();
    impl.reset();
}

void communication::setListener (juce::MessageListener* listener) { impl->listener = listener; }

void communication::scanPorts() { impl->scanPorts(); }
void communication::pingPorts() { impl->pingPorts(); }
void communication::closeScanPorts() { impl->closeScanPorts(); }
void communication::broadcastSwitch() { impl->broadcastSwitch(); }

void communication::timerCallback()
{
    // What arrived before the tick is handled before it, as if handled on arrival:
    // a reply that came in time is never taken for silence. A reply that stopped or
    // restarted the timer has done away with this tick, as it would have with a
    // timer that heard of it in time: a stopped timer gives none, a restarted one
    // its first a whole period later.
    const auto changesBefore = impl->timerChanges;
    processIncoming();
    if (impl->timerChanges != changesBefore)
        return;
    if (impl->search.isAnswered() && impl->core.state() != EngineState::idle)
        impl->drive ([] (ProtocolCore& c) { c.tick(); });
    else
        impl->searchTick();
}

bool communication::isAnswered() const { return impl->search.isAnswered(); }
bool communication::isLinked() const { return impl->search.isLinked(); }
bool communication::checksumMode() const { return impl->core.readsWithChecksum(); }
LinkFailure communication::lastFailure() const { return impl->core.lastFailure(); }
bool communication::waitingForBusyModule() const { return impl->core.waitingForBusyModule(); }
juce::String communication::linkedInputName() const { return impl->linkedName; }
PortIdentity communication::linkedIdentity() const { return impl->linkedIdentity; }

void communication::sendCommand05 (int value)
{
    impl->drive ([=] (ProtocolCore& c) { c.sendCommand05 (value); });
}
void communication::startRead()
{
    impl->drive ([] (ProtocolCore& c) { c.startRead(); });
}
void communication::setIdle() { impl->core.setIdle(); }
EngineState communication::engineState() const { return impl->core.state(); }
const std::vector<Sector>& communication::sectorTable() const { return impl->core.sectorTable(); }

void communication::loadDriverFile (const juce::File& driver) { impl->loadDriverFile (driver); }
void communication::loadDriverData (const uint8_t* data, size_t size)
{
    std::vector<uint8_t> driver;
    if (data != nullptr)
        driver.assign (data, data + size);
    impl->drive ([&] (ProtocolCore& c) { c.uploadDriver (std::move (driver)); });
}
bool communication::programFile (const juce::File& image, int bank, int fileOffset, int flashOffset, int length)
{
    return impl->programFile (image, bank, fileOffset, flashOffset, length);
}
void communication::zeroFill (int bank, int bufferOffset, int flashOffset, int length)
{
    using flash::wordsToBytes;
    impl->drive ([&] (ProtocolCore& c)
                 { c.zeroFill (bank, wordsToBytes (bufferOffset), wordsToBytes (flashOffset), wordsToBytes (length)); });
}
bool communication::openReadTarget (const juce::File& target, int bank, int flashOffset, int length)
{
    return impl->openReadTarget (target, bank, flashOffset, length);
}

void communication::endReads()
{
    impl->drive ([] (ProtocolCore& c) { c.stopForVerify(); });
    impl->closeReadTarget();
}

bool communication::holdsLastCompletedRead (const juce::File& readBack, const FileStamp& stamp, int64_t imageLeft) const
{
    return impl->isLastCompletedRead (readBack, stamp, imageLeft);
}
void communication::eraseRegion (int bank, int flashOffset, int length)
{
    using flash::wordsToBytes;
    impl->drive ([&] (ProtocolCore& c) { c.eraseRegion (bank, wordsToBytes (flashOffset), wordsToBytes (length)); });
}
bool communication::writeFileRegion (const juce::File& image, int bank, int fileOffset, int flashOffset, int length)
{
    return impl->writeFileRegion (image, bank, fileOffset, flashOffset, length);
}

void communication::useManualTimer (bool manual)
{
    if (manual == impl->manualTimer)
        return;
    const bool running = impl->timerRunning();
    const int period = manual ? getTimerInterval() : impl->manualPeriod;
    impl->stopTimer();
    impl->manualTimer = manual;
    impl->manualPeriod = period;
    if (running)
        impl->restartTimer (period);
}

uint64_t communication::messagesHandled() const { return impl->handledMessages; }

bool communication::timerActive() const { return impl->timerRunning(); }
int communication::timerPeriod() const { return impl->manualTimer ? impl->manualPeriod : getTimerInterval(); }

void communication::processIncoming()
{
    // One message at a time: handling one may close a port, and what that port
    // delivered afterwards must then be gone from the inbox.
    Impl::Incoming next;
    while (impl->takeNext (next))
    {
        ++impl->handledMessages;
        impl->route (next.source, next.bytes.data(), next.bytes.size());
        impl->recycle (std::move (next.bytes));
    }
}

void communication::handleIncomingSysEx (MidiInputPort* source, const uint8_t* data, size_t size)
{
    impl->receive (source, data, size);
}

} // namespace corvane
