#pragma once
#include "support/PatternBytes.h"
#include "support/Presets.h"
// Plays the host against a virtual module over the bus in manual delivery: frames
// are built by the host's codec, replies are read with it, so the module (written
// from the wire format alone) and the codec check each other.
#include "link/SysEx.h"
#include "sim/DemoFiles.h"
#include "sim/WireTrace.h"
#include "support/VirtualRig.h"

#include <gtest/gtest.h>
#include <deque>
#include <memory>
#include <vector>

namespace corvane::test
{
using Bytes = std::vector<uint8_t>;

inline ModuleConfig preset (const char* name) { return presetConfig (name); }

struct ReadResult
{
    Bytes block;           // 4096 or 4100 bytes as received
    int packets = 0;
    int acknowledges = 0;
    bool complete = false;
};

class HostHarness : public VirtualRig, public MidiInputHandler
{
public:
    explicit HostHarness (ModuleConfig config) : VirtualRig ("corvane-host-")
    {
        plugModule (std::move (config));
        connect();
    }
    explicit HostHarness (const char* presetName) : HostHarness (preset (presetName)) {}
    ~HostHarness() override
    {
        in.reset();
        out.reset();
    }

    // (Re)opens the module's current ports, as a scan would.
    bool connect()
    {
        in.reset();
        out.reset();
        const auto name = module->portName();
        const int inIndex = bus.getInputNames().indexOf (name);
        const int outIndex = bus.getOutputNames().indexOf (name);
        if (inIndex < 0 || outIndex < 0)
            return false;
        outputIndex = outIndex;
        in = bus.openInput (inIndex, *this);
        out = bus.openOutput (outIndex);
        in->start();
        return true;
    }

    void handleIncomingSysEx (MidiInputPort*, const uint8_t* data, size_t size) override { inbox.emplace_back (data, data + size); }

    // Sends one frame and delivers everything; returns what arrived meanwhile.
    std::vector<Bytes> send (const sysex::Frame& frame)
    {
        out->sendSysEx (frame.data(), frame.size);
        bus.deliverPending();
        std::vector<Bytes> replies (inbox.begin(), inbox.end());
        inbox.clear();
        return replies;
    }
    std::vector<Bytes> send (const Bytes& raw)
    {
        out->sendSysEx (raw.data(), raw.size());
        bus.deliverPending();
        std::vector<Bytes> replies (inbox.begin(), inbox.end());
        inbox.clear();
        return replies;
    }

    // The status of a single status reply, or -1 when the answer is anything else.
    static int onlyStatus (const std::vector<Bytes>& replies)
    {
        if (replies.size() != 1 || sysex::classify (replies[0].data(), replies[0].size()) != sysex::ReplyKind::status)
            return -1;
        return sysex::statusOf (replies[0].data());
    }

    std::vector<Bytes> identify (int pp)
    {
        sysex::Frame f;
        sysex::buildIdentifyQuery (f, pp);
        return send (f);
    }

    std::vector<Bytes> ping()
    {
        sysex::Frame f;
        sysex::buildPing (f);
        return send (f);
    }

    std::vector<Bytes> switchToUpdater()
    {
        sysex::Frame f;
        sysex::buildSwitch (f);
        return send (f);
    }

    // Announces the upload or the write, then sends the data in blocks (the last one
    // padded with zero bytes); returns the status of each block.
    std::vector<int> upload (const Bytes& data) { return sendBlocks (data, -1); }
    std::vector<int> write (int32_t byteAddress, const Bytes& data) { return sendBlocks (data, byteAddress); }

    int command05 (int value)
    {
        sysex::Frame f;
        sysex::buildCommand05 (f, value);
        return onlyStatus (send (f));
    }

    int erase (int32_t byteAddress)
    {
        sysex::Frame f;
        sysex::buildSectorErase (f, byteAddress);
        return onlyStatus (send (f));
    }

    // A driver upload followed by command 05 with value 0: the module's verdict.
    int runDriver (const DriverSpec& spec)
    {
        upload (makeDriverBytes (spec));
        return command05 (0);
    }

    // Reads one block the way the host does: packets unpacked group by group,
    // an acknowledge after every packet that asks for one and does not complete it.
    ReadResult read (int32_t byteAddress, bool checksumMode)
    {
        ReadResult r;
        const int expected = checksumMode ? sysex::checksumBlockSize : sysex::blockSize;
        r.block.assign ((size_t) sysex::checksumBlockSize, 0);
        int position = 0;
        sysex::Frame f;
        sysex::buildReadRequest (f, byteAddress);
        std::deque<Bytes> pending;
        for (auto& m : send (f))
            pending.push_back (std::move (m));
        while (! pending.empty())
        {
            const auto message = std::move (pending.front());
            pending.pop_front();
            if (! sysex::isUsableDataPacket (message.data(), message.size()))
                continue;
            ++r.packets;
            sysex::unpack7in8 (sysex::packetPayload (message.data()), sysex::packetPayloadSize (message.size()), r.block.data(), position,
                               sysex::checksumBlockSize);
            if (position == expected)
            {
                r.complete = true;
                break;
            }
            if (sysex::packetWantsAcknowledge (message.data()))
            {
                ++r.acknowledges;
                sysex::buildPacketAcknowledge (f);
                for (auto& m : send (f))
                    pending.push_back (std::move (m));
            }
        }
        r.block.resize ((size_t) expected);
        return r;
    }

    std::unique_ptr<MidiInputPort> in;
    std::unique_ptr<MidiOutputPort> out;
    int outputIndex = 0;
    std::deque<Bytes> inbox;

private:
    std::vector<int> sendBlocks (const Bytes& data, int32_t byteAddress)
    {
        sysex::Frame f;
        if (byteAddress < 0)
            sysex::buildDriverUpload (f);
        else
            sysex::buildWriteAddress (f, byteAddress);
        out->sendSysEx (f.data(), f.size);
        std::vector<int> statuses;
        for (size_t at = 0; at < std::max<size_t> (data.size(), 1); at += sysex::blockSize)
        {
            Bytes block ((size_t) sysex::blockSize, 0);
            std::copy (data.begin() + (std::ptrdiff_t) at, data.begin() + (std::ptrdiff_t) std::min (data.size(), at + sysex::blockSize), block.begin());
            sysex::buildDataBlock (f, block.data());
            statuses.push_back (onlyStatus (send (f)));
        }
        return statuses;
    }
};


} // namespace corvane::test
