// Finding the module: the identify scan, the ping search for a module still running
// its regular firmware, the search cycle of the timer and the two discovery replies.
#include "link/CommunicationImpl.h"
#include "link/PortNames.h"

namespace corvane
{
namespace
{
using portnames::isListedModel;
using portnames::isUpdaterInput;
using portnames::km52Token;
using portnames::updaterToken;

bool anyInput (const juce::String&)
{
    return true;
}

} // namespace

void communication::Impl::closeScanPorts()
{
    for (auto& port : scanInputs)
        closeInput (port);
    scanInputs.clear();
    for (auto& port : scanOutputs)
        closeOutput (port);
    scanOutputs.clear();
}

// New scan arrays with one slot per device: the wanted inputs and every output opened.
// Each opened input is stopped stopsBeforeStart times and then started.
void communication::Impl::openScanArrays (bool (*wantInput) (const juce::String&), int stopsBeforeStart)
{
    closeScanPorts();
    scanInputs.resize ((size_t) inputNames.size());
    scanOutputs.resize ((size_t) outputNames.size());

    for (int i = 0; i < inputNames.size(); ++i)
    {
        if (! wantInput (inputNames[i]))
            continue;
        auto port = ports.openInput (i, owner);
        if (port == nullptr)
            continue;
        for (int k = 0; k < stopsBeforeStart; ++k)
            port->stop();
        port->start();
        scanInputs[(size_t) i] = std::move (port);
    }
    for (int j = 0; j < outputNames.size(); ++j)
        scanOutputs[(size_t) j] = ports.openOutput (j);
}

void communication::Impl::scanPorts()
{
    const auto inputs = ports.getInputNames();
    const auto outputs = ports.getOutputNames();
    if (linked && inputs.contains (linkedName))
        return; // the link stands; nothing changes, the timer included
    linked = false;

    answered = false;
    identifyReplies = 0; // a new search: a second reply to it means a second module
    inputNames = inputs;
    outputNames = outputs;
    closeLinkedPair();
    openScanArrays (isUpdaterInput, 1);

    bool updaterPresent = false;
    for (size_t i = 0; i < scanInputs.size(); ++i)
        if (scanInputs[i] != nullptr && ! inputNames[(int) i].contains (km52Token))
            updaterPresent = true;

    for (int j = 0; j < outputNames.size(); ++j)
    {
        auto& port = scanOutputs[(size_t) j];
        if (port == nullptr)
            continue;
        const auto& name = outputNames[j];
        if (updaterPresent)
        {
            if (name.contains (updaterToken))
            {
                sysex::buildIdentifyQuery (frame, j);
                send (*port);
            }
        }
        else if (isListedModel (name))
        {
            sysex::buildIdentifyQuery (frame, j);
            send (*port);
            if (! name.contains (km52Token))
            {
                relaunch();
                return;
            }
        }
    }
    restartTimer (timing::searchPeriodMs);
}

void communication::Impl::relaunch()
{
    platform.relaunch();
    platform.stopMessageLoop();
    stopTimer();
}

void communication::Impl::pingPorts()
{
    if (switchPending)
        return;
    answered = false;
    inputNames = ports.getInputNames();
    outputNames = ports.getOutputNames();
    closeLinkedPair();
    openScanArrays (anyInput, 2);

    sysex::buildPing (frame);
    for (auto& port : scanOutputs)
        if (port != nullptr)
            send (*port);
    restartTimer (timing::searchPeriodMs);
}

void communication::Impl::broadcastSwitch()
{
    stopTimer();
    sysex::buildSwitch (frame);
    for (auto& port : scanOutputs)
        if (port != nullptr)
            send (*port);
    for (auto& port : scanInputs)
        if (port != nullptr)
            port->stop(); // stopped, not closed
}

// The timer while nothing is in flight: search, or look after a standing answer.
void communication::Impl::searchTick()
{
    if (! answered)
    {
        stopTimer();
        closeScanPorts();
        secondPingSent = false;
        if (scanTicks == timing::searchTickLimit)
        {
            post (event::searchGivenUp);
            scanTicks = 0;
            identifyReplies = 0;
            return;
        }
        post (event::searchAttempt);
        if (scanKind == ScanKind::identify)
        {
            scanKind = ScanKind::ping;
            pingPorts();
        }
        else
        {
            scanKind = ScanKind::identify;
            scanPorts();
        }
        ++scanTicks;
        return;
    }

    stopTimer();
    closeScanPorts();
    if (jobs != nullptr && jobs->jobCount() != 0)
        return;
    if (scanKind == ScanKind::ping && ! secondPingSent)
    {
        secondPingSent = true;
        linkMode = LinkMode::confirmingPing;
        pingPorts();
    }
    else
    {
        scanPorts();
    }
}

MidiInputPort* communication::Impl::takeFromScanInputs (MidiInputPort* source)
{
    for (auto& slot : scanInputs)
    {
        if (slot != nullptr && slot.get() == source)
        {
            closeInput (linkedInput);
            linkedInput = std::move (slot);
            return linkedInput.get();
        }
    }
    return nullptr;
}

void communication::Impl::handleIdentifyReply (MidiInputPort* source, const uint8_t* message, size_t size)
{
    const auto reply = sysex::parseIdentifyReply (message, size);
    const bool fromScan = takeFromScanInputs (source) != nullptr;
    // Only a port the link holds is asked for its name; inbox entries of closed
    // ports are gone, so this is one of them.
    const bool known = fromScan || (source != nullptr && source == linkedInput.get());

    if (reply.portIndex < outputNames.size() && (size_t) reply.portIndex < scanOutputs.size())
    {
        closeOutput (linkedOutput);
        linkedOutput = std::move (scanOutputs[(size_t) reply.portIndex]);
        core.setChecksumMode (reply.checksumMode);
    }

    if (++identifyReplies > 1)
    {
        post (event::moreThanOneModule);
        closeLinkedPair();
        // The pair is closed, so the link no longer stands: a later scan searches afresh.
        linked = false;
        linkedName.clear();
        identifyReplies = 0;
        closeScanPorts();
        return;
    }

    scanTicks = 0;
    answered = true;
    if (linkMode == LinkMode::regularFirmware)
    {
        linkMode = LinkMode::plain;
        return;
    }
    inputNames = ports.getInputNames();
    post (event::identified);
    linked = true;
    if (known)
        linkedName = linkedInput->getName();
}

void communication::Impl::handlePingReply()
{
    scanTicks = 0;
    answered = true;
    if (linkMode == LinkMode::confirmingPing)
    {
        linkMode = LinkMode::regularFirmware;
        switchPending = true;
        stopTimer();
        post (event::regularFirmwareConfirmed);
    }
}

} // namespace corvane
