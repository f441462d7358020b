#pragma once
// The inside of `communication`, shared by the files that implement it:
// Communication.cpp (hand-off, routing, timer, events), Discovery.cpp,
// TransferEngine.cpp, Replies.cpp and FileOperations.cpp.
//
// Every member is used on the message thread only, except the inbox, which the
// port system's input thread fills under inboxLock.
#include "link/Communication.h"
#include "link/EventCodes.h"
#include "link/ImageFile.h"

#include <array>
#include <deque>
#include <mutex>
#include <vector>

namespace corvane
{
// Timer periods and limits.
namespace timing
{
constexpr int flashPeriodMs = 500;
constexpr int readPeriodMs = 80;
constexpr int silentTickLimit = 25; // the tick after this many silent ones is a time-out
// Ticks of the flash period from a busy reply to the end of the wait for the real status.
constexpr int busyTickLimit = busyWaitMs / flashPeriodMs; // 120
static_assert (busyWaitMs % flashPeriodMs == 0, "the busy wait is a whole number of ticks");
constexpr int readRetryLimit = 10;
constexpr int constructionSleepMs = 500;
constexpr int failureSleepMs = 10;
} // namespace timing

struct communication::Impl : private juce::AsyncUpdater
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
    sysex::Frame frame; // the outgoing frame buffer
    // The next data block of a write, built while the module works on the one before:
    // when its status comes, the block goes out at once. Valid for `preparedPosition`.
    sysex::Frame preparedFrame;
    int32_t preparedPosition = -1;
    bool preparedReadable = false; // the image gave the prepared block's bytes

    void closeInput (std::unique_ptr<MidiInputPort>& port);
    void closeOutput (std::unique_ptr<MidiOutputPort>& port);
    void closeLinkedPair();
    void send (MidiOutputPort& port);
    bool sendLinked(); // false when no output is linked

    //==== discovery (Discovery.cpp)
    bool linked = false;
    juce::String linkedName;
    bool answered = false;
    int scanTicks = 0;
    // The search the timer ran last; the next tick runs the other one.
    enum class ScanKind { ping, identify };
    ScanKind scanKind = ScanKind::identify;
    // What an answered module is taken for: after a ping search answered, a second ping
    // confirms the regular firmware, which is then switched to the updater.
    enum class LinkMode { plain, confirmingPing, regularFirmware };
    LinkMode linkMode = LinkMode::plain;
    bool switchPending = false;
    bool secondPingSent = false;
    int identifyReplies = 0;
    bool checksumMode = false;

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

    //==== transfer engine (TransferEngine.cpp)
    EngineState engineState = EngineState::idle;
    int tickCounter = 0;
    int32_t bank = 0;
    int32_t startOffset = 0;
    int32_t requestedLength = 0;
    int32_t fileOffset = 0;
    int32_t flashAddress = 0;
    std::vector<Sector> sectors;
    int firstSector = 0, endSector = 0, currentSector = 0;
    int32_t writeLength = 0;
    // The erase is the whole operation (eraseRegion): each sector is reported as it is
    // erased and the end of the erase completes the operation. Otherwise (programFile)
    // the erase goes on to the write, without reports.
    bool eraseOnly = false;

    // The image buffer: the image file, read block by block as the write goes, or
    // zero bytes (imageFromFile false) for a zero fill and the erase scratch area,
    // whose contents are all zero.
    ImageFile image;
    bool imageFromFile = false;
    int64_t imageLength = 0;
    std::vector<uint8_t> driverData;

    // Where the bytes of the current write come from: the image file from an offset,
    // or memory (the driver data); nullptr memory carries zero bytes.
    bool writeFromImage = false;
    int64_t writeImageOffset = 0;
    const uint8_t* writeMemory = nullptr;
    int32_t total = 0;
    int32_t position = 0;
    bool pending = false;
    bool statusAwaited = false; // a request that the module answers with a status is out
    // The module said busy (status 02) to the request out: its real status is awaited
    // for busyTickLimit ticks from that first busy reply, and the silence count is off.
    bool moduleBusy = false;
    int busyTicks = 0;
    std::array<uint8_t, sysex::checksumBlockSize> block {};

    void startWrite (const uint8_t* data, int32_t byteAddress, int32_t length, bool withAddress);
    void startImageWrite (int64_t imageOffset, int32_t byteAddress, int32_t length);
    void beginWrite (int32_t byteAddress, int32_t length, bool withAddress);
    bool fillBlockFromSource();
    void failImageRead();
    void sendDataBlock();
    void prepareNextBlock();
    void sendBuiltDataBlock(); // the data block already in `frame`
    void awaitReply();
    void awaitStatus(); // a request answered by a status has gone out
    void awaitNoStatus();
    void startBusyWait();
    void handleStatusReply (int status);
    void startSectorErase();
    bool eraseNextSector();
    void sendCommand05 (int value);
    void startRead();
    void requestReadBlock (int32_t byteAddress);
    void handleStatus (int status);
    void failOperation (LinkFailure cause);
    void replyTimeoutTick();
    LinkFailure failure = LinkFailure::none; // of the last failed operation
    bool timingOut = false;                  // the status handled is the time-out's, not the module's
    void freeBuffers();
    int32_t tableEnd() const;

    //==== replies (Replies.cpp)
    std::FILE* readTarget = nullptr;
    std::vector<char> readTargetBuffer; // outlives every read target: closed before it goes
    int receivePosition = 0;
    int readRetries = 0;
    int checksumRefetches = 0; // of the current block, since it last arrived intact

    int expectedBlockSize() const { return checksumMode ? sysex::checksumBlockSize : sysex::blockSize; }
    bool readInProgress() const { return engineState == EngineState::read && readTarget != nullptr; }
    void handleDataPacket (const uint8_t* message, size_t size);
    void finishReadBlock();
    bool appendToReadTarget (int count);
    bool closeReadTarget(); // false when the file could not be written whole

    //==== file operations (FileOperations.cpp)
    void loadDriverFile (const juce::File& driver);
    void loadDriverData (const uint8_t* data, size_t size);
    void uploadDriver();
    bool programFile (const juce::File& imageFile, int bank, int fileOffset, int flashOffset, int length);
    void zeroFill (int bank, int bufferOffset, int flashOffset, int length);
    bool openReadTarget (const juce::File& target, int bank, int flashOffset, int length);
    bool verifyAgainstFile (std::FILE* reference, int32_t referenceLength, int byteOffset, const juce::File& readBack);
    void eraseRegion (int bank, int flashOffset, int length);
    bool writeFileRegion (const juce::File& imageFile, int bank, int fileOffset, int flashOffset, int length);
    bool useImageFile (const juce::File& file);
    void setRange (int bank, int32_t fileOffsetBytes, int32_t startOffsetBytes, int32_t lengthBytes);

    JUCE_DECLARE_NON_COPYABLE (Impl)
};

// Job parameters count 16-bit words; the link works in bytes. Saturates instead of
// overflowing on absurd values, which then fail the range checks.
inline int32_t wordsToBytes (int words)
{
    const auto bytes = 2 * (int64_t) words;
    return (int32_t) juce::jlimit<int64_t> (std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), bytes);
}

} // namespace corvane
