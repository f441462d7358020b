#pragma once
// The device link: finds the module among the MIDI ports, links one input and one
// output to it, and carries one flash operation at a time over that pair.
//
// Threads: the port system's input thread only copies each complete message and
// hands it to the message thread. Every member below, the timer included, is used
// on the message thread only.
#include "link/CCustomMessage.h"
#include "link/DriverFile.h"
#include "link/MidiPorts.h"
#include "link/ProtocolCore.h"
#include "link/SearchState.h"
#include "link/SysEx.h"
#include "platform/Platform.h"

#include <juce_events/juce_events.h>

#include <cstdio>

namespace corvane
{
// What the link asks of the job list: only whether it holds jobs.
class JobListProbe
{
public:
    virtual ~JobListProbe() = default;
    virtual int jobCount() const = 0;
};

// 'MIDI output "NAME" is held by another program (its names), so the module cannot
// answer through it: ...', for a port that `holders` hold.
juce::String heldPortText (PortDirection direction, const juce::String& name, const PortUsers& holders);

class communication : private MidiInputHandler, private juce::Timer
{
public:
    // Blocks for 500 ms (through platform.sleepMs) before returning, as the module
    // needs after its ports appear.
    communication (JobListProbe* jobs, MidiPortSystem& ports, Platform& platform);
    ~communication() override;

    void setListener (juce::MessageListener* listener);

    //==== discovery
    void scanPorts();
    void pingPorts();
    void closeScanPorts();
    void broadcastSwitch();
    void timerCallback() override;

    bool isAnswered() const;
    bool isLinked() const;
    bool checksumMode() const;
    juce::String linkedInputName() const;
    // The other programs connected to the linked pair's ports (PortSharing.cpp).
    PortUsers otherProgramsOnLink() const;
    // When the last search ended at once because another program holds a port of the
    // module's, that port and what to do, in one line; empty otherwise.
    juce::String heldPortLine() const;
    // What the system says of the linked module's device (empty key: nothing).
    PortIdentity linkedIdentity() const;
    LinkFailure lastFailure() const;
    // The module answered the request out with status 02 (busy), and its real status is
    // awaited for up to timing::busyWaitMs instead of the usual silence time-out.
    bool waitingForBusyModule() const;

    //==== transfer engine
    void sendCommand05 (int value);
    void startRead();
    void setIdle();
    EngineState engineState() const;
    const std::vector<Sector>& sectorTable() const;

    //==== file operations (offsets and lengths in 16-bit words unless noted)
    void loadDriverFile (const juce::File& driver);
    void loadDriverData (const uint8_t* data, size_t size);
    bool programFile (const juce::File& image, int bank, int fileOffset, int flashOffset, int length); // true on failure
    void zeroFill (int bank, int bufferOffset, int flashOffset, int length);
    bool openReadTarget (const juce::File& target, int bank, int flashOffset, int length); // true when created
    // Before a read-back is compared: nothing is awaited any more, and a read still in
    // flight is dropped (its file is not whole).
    void endReads();
    // Whether `readBack`, as `stamp` finds it now, is the file of the read that last
    // fetched its whole range, holding exactly what it fetched; a read cut at the sector
    // map's end stands for the image only where the `imageLeft` bytes end within it.
    bool holdsLastCompletedRead (const juce::File& readBack, const FileStamp& stamp, int64_t imageLeft) const;
    // Erases the sectors of the range only: each is reported (event 38) as it goes, and
    // the end of the erase completes the operation with event 43. programFile erases
    // without reports and writes the region afterwards.
    void eraseRegion (int bank, int flashOffset, int length);
    bool writeFileRegion (const juce::File& image, int bank, int fileOffset, int flashOffset, int length); // true on failure

    //==== time, for tests: with a manual timer the link records the period and the
    // caller drives timerCallback() itself; nothing waits for real time.
    void useManualTimer (bool manual);
    bool timerActive() const;
    int timerPeriod() const;

    // How many messages from the ports the link has handled so far.
    uint64_t messagesHandled() const;

    // Runs the handling of every input message handed over so far (the hand-off
    // normally runs it on the message thread by itself).
    void processIncoming();

private:
    void handleIncomingSysEx (MidiInputPort* source, const uint8_t* data, size_t size) override;

    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (communication)
};

} // namespace corvane
