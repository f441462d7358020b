// Finding the module on the ports: the identify scan, the ping search for a module
// still running its regular firmware, the search cycle of the timer and the two
// discovery replies, each as SearchState decides.
#include "link/CommunicationImpl.h"
#include "link/PortNames.h"

namespace corvane
{
namespace
{
using portnames::isUpdaterInput;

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
    if (! search.beginScan (inputs.contains (linkedName)))
        return; // the link stands; nothing changes, the timer included

    inputNames = inputs;
    outputNames = outputs;
    closeLinkedPair();
    openScanArrays (isUpdaterInput, 1);
    if (endSearchOnHeldPort())
        return;

    std::vector<bool> inputOpen, outputOpen;
    for (const auto& port : scanInputs)
        inputOpen.push_back (port != nullptr);
    for (const auto& port : scanOutputs)
        outputOpen.push_back (port != nullptr);
    const auto plan = planIdentifyScan (inputNames, inputOpen, outputNames, outputOpen);
    for (const int j : plan.queried)
    {
        sysex::buildIdentifyQuery (frame, j);
        send (*scanOutputs[(size_t) j]);
    }
    if (plan.relaunch)
    {
        relaunch();
        return;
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
    if (! search.beginPing())
        return;
    inputNames = ports.getInputNames();
    outputNames = ports.getOutputNames();
    closeLinkedPair();
    openScanArrays (anyInput, 2);
    if (endSearchOnHeldPort())
        return;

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
    stopTimer();
    closeScanPorts();
    const auto step = search.tick (jobs != nullptr && jobs->jobCount() != 0);
    if (step.event >= 0)
        post (step.event);
    if (step.search == SearchState::Search::ping)
        pingPorts();
    else if (step.search == SearchState::Search::identifyScan)
        scanPorts();
}

MidiInputPort* communication::Impl::takeFromScanInputs (MidiInputPort* source)
{
    for (size_t i = 0; i < scanInputs.size(); ++i)
    {
        auto& slot = scanInputs[i];
        if (slot != nullptr && slot.get() == source)
        {
            closeInput (linkedInput);
            linkedInput = std::move (slot);
            linkedScanIndex = (int) i;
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

    switch (search.identified())
    {
        case SearchState::Identified::secondModule:
            post (event::moreThanOneModule);
            closeLinkedPair();
            linkedName.clear();
            linkedIdentity = {};
            closeScanPorts();
            break;
        case SearchState::Identified::afterSwitch: break;
        case SearchState::Identified::linked:
            inputNames = ports.getInputNames();
            post (event::identified);
            if (known)
            {
                linkedName = linkedInput->getName();
                // The scan's lists are those the slot's index counts in.
                linkedIdentity = fromScan ? ports.inputIdentity (linkedScanIndex) : linkedIdentity;
            }
            break;
    }
}

void communication::Impl::handlePingReply()
{
    if (! search.pingAnswered())
        return;
    stopTimer();
    post (event::regularFirmwareConfirmed);
}

} // namespace corvane
