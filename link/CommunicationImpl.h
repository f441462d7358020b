#pragma once
// The inside of `communication`, shared by the files that implement it:
// Communication.cpp (hand-off, routing, timer, events, the core's actions),
// Discovery.cpp and FileOperations.cpp. The transfer engine is the ProtocolCore it
// drives; what is left here is the I/O around it.
//
// Every member is used on the message thread only, except the inbox, which the
// port system's input thread fills under inboxLock.
#include "link/Communication.h"
#include "link/EventCodes.h"
#include "link/ImageFile.h"
#include "link/ProtocolCore.h"
#include "platform/MessagePump.h"

#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace corvane
{
namespace timing
{
constexpr int constructionSleepMs = 500;
} // namespace timing

struct communication::Impl : private juce::AsyncUpdater, private TransferFiles, private LinkedOutput
{
    Impl (communication& owner, JobListProbe* jobs, MidiPortSystem& ports, Platform& platform);
    ~Impl() override;
    // Stops the timer, closes every port and the read target; nothing calls in afterwards.
    void shutDown();

    communication& owner;
    JobListProbe* jobs;
    MidiPortSystem& ports;
    Platform& platform;
    juce::MessageListener* listener = nullptr;
    uint64_t handledMessages = 0; // every message from the ports, a sign of life of the module

    //==== hand-off from the input thread (Communication.cpp)
    struct Incoming
    {
        MidiInputPort* source = nullptr;
        std::vector<uint8_t> bytes;
    };
    std::mutex inboxLock;
    std::deque<Incoming> inbox;
    std::vector<std::vector<uint8_t>> spareBuffers; // of handled messages, for the next ones
    // Asks the message thread to handle the inbox: a ring that the pump sees while it looks
    // for its next message, otherwise an async update through JUCE's queue.
    MessageDoorbell doorbell { [this] { owner.processIncoming(); }, [this] { triggerAsyncUpdate(); } };

    void receive (MidiInputPort* source, const uint8_t* data, size_t size); // input thread
    bool takeNext (Incoming& next);
    void recycle (std::vector<uint8_t>&& buffer);
    // Drops what a port delivered but was not handled yet; called once the port is closed,
    // so that nothing from it is handled later and its address can never be mistaken
    // for a port opened afterwards.
    void forgetMessagesFrom (const MidiInputPort* port);
    void handleAsyncUpdate() override;
    void route (MidiInputPort* source, const uint8_t* message, size_t size);

    //==== timer (Communication.cpp)
    bool manualTimer = false;
    bool manualActive = false;
    int manualPeriod = 0;
    unsigned timerChanges = 0; // counts every stop and restart
    void restartTimer (int periodMs);
    void stopTimer();
    bool timerRunning() const;

    void post (int code, int value1 = 0, int value2 = 0);

    //==== ports (Communication.cpp)
    juce::StringArray inputNames, outputNames;
    std::vector<std::unique_ptr<MidiInputPort>> scanInputs;
    std::vector<std::unique_ptr<MidiOutputPort>> scanOutputs;
    std::unique_ptr<MidiInputPort> linkedInput;
    std::unique_ptr<MidiOutputPort> linkedOutput;
    sysex::Frame frame; // the outgoing frame of the search

    void closeInput (std::unique_ptr<MidiInputPort>& port);
    void closeOutput (std::unique_ptr<MidiOutputPort>& port);
    void closeLinkedPair();
    void send (MidiOutputPort& port);
    bool outputLinked() const override { return linkedOutput != nullptr; }

    //==== discovery (Discovery.cpp): the ports of the search; SearchState decides
    SearchState search;
    juce::String linkedName;
    PortIdentity linkedIdentity; // what the system says of the linked input's device
    int linkedScanIndex = -1;    // the scan slot the linked input came from

    void scanPorts();
    void pingPorts();
    void closeScanPorts();
    void broadcastSwitch();
    void openScanArrays (bool (*wantInput) (const juce::String&), int stopsBeforeStart);
    void relaunch();
    void searchTick();
    void handleIdentifyReply (MidiInputPort* source, const uint8_t* message, size_t size);
    void handlePingReply();
    MidiInputPort* takeFromScanInputs (MidiInputPort* source);

    //==== other programs on the module's ports (PortSharing.cpp)
    juce::String heldPort; // why the last search ended at once; empty when it did not
    // After the scan arrays are opened: a module's port that another program holds
    // ends the search (event 2) at once. True when it did.
    bool endSearchOnHeldPort();

    //==== the protocol core and what it asks of the files (FileOperations.cpp)
    ProtocolCore core { *this, *this };
    ImageFile image; // read block by block as a write goes
    std::FILE* readTarget = nullptr;
    std::vector<char> readTargetBuffer; // outlives every read target: closed before it goes
    juce::File readTargetFile;          // of the read in progress
    int64_t readTargetAsked = 0;        // its range's length as asked, in bytes; 0: to the map's end
    int64_t readTargetBytes = 0;        // appended to it so far
    // The read that last fetched its whole range: only its file, still the same file and
    // of the size that read gave it, is compared with the image. Gone when another read
    // starts or a read ends without its whole range.
    struct CompletedRead
    {
        juce::File file;
        FileStamp stamp; // which file it is and its size, as the read closed it
        int64_t asked = 0;
    };
    std::optional<CompletedRead> lastRead;

    // Calls into the core, then carries out what it asks.
    template <typename Call>
    void drive (Call&& call)
    {
        call (core);
        perform();
    }
    void perform();

    bool imageBytes (int64_t offset, uint8_t* dst, size_t count) override;
    bool readTargetOpen() const override { return readTarget != nullptr; }
    bool appendToReadTarget (const uint8_t* data, size_t count) override;
    bool closeReadTarget() override;
    bool closeCompletedRead (int64_t bytes) override;
    bool isLastCompletedRead (const juce::File& readBack, const FileStamp& stamp, int64_t imageLeft) const;

    //==== file operations (FileOperations.cpp)
    void loadDriverFile (const juce::File& driver);
    bool programFile (const juce::File& imageFile, int bank, int fileOffset, int flashOffset, int length);
    bool openReadTarget (const juce::File& target, int bank, int flashOffset, int length);
    bool writeFileRegion (const juce::File& imageFile, int bank, int fileOffset, int flashOffset, int length);
    bool useImageFile (const juce::File& file);

    JUCE_DECLARE_NON_COPYABLE (Impl)
};

} // namespace corvane
