#pragma once
// The link's protocol core: the transfer engine as a state machine without I/O.
// It is told which operation to start, fed the module's replies and the ticks of
// the reply timer, and answers each call with the actions the link carries out
// (CoreActions.h). What it must know before its next step (the image's bytes,
// whether the read target took a block, whether an output is linked) it asks through
// TransferFiles and LinkedOutput, the way a protocol library asks its data source.
// No ports, timer, files or sleeps in here.
#include "link/CoreActions.h"
#include "link/DriverFile.h"
#include "link/SysEx.h"

#include <array>
#include <cstdint>
#include <vector>

namespace corvane
{
namespace timing
{
// Bad copies of one read block fetched again in a row before the read fails as a
// silent module does. The read chains use the same bound for the copies they compare.
constexpr int checksumRefetchLimit = 10;
// A module that answers a flash request with status 02 (busy) is still erasing or
// programming, and its real status follows. Parallel NOR flash datasheets give a sector
// erase of typically 0.5 to 1 s, at most about 15 s for older parts with 64 KiB sectors
// (3.5 s for S29GL-type parts with 128 KiB sectors). A busy module is waited for four
// times the worst, counted from its first busy reply to the request: busy replies that
// follow do not extend the wait, so a module that says "busy" forever still ends.
constexpr int longestSectorEraseMs = 15000;
constexpr int busyWaitMs = 4 * longestSectorEraseMs;

constexpr int flashPeriodMs = 500;
constexpr int readPeriodMs = 80;
constexpr int silentTickLimit = 25; // the tick after this many silent ones is a time-out
// Ticks of the flash period from a busy reply to the end of the wait for the real status.
constexpr int busyTickLimit = busyWaitMs / flashPeriodMs; // 120
static_assert (busyWaitMs % flashPeriodMs == 0, "the busy wait is a whole number of ticks");
constexpr int readRetryLimit = 10;
constexpr int failureSleepMs = 10;
} // namespace timing

// Why the last operation that ended with event 42 failed.
enum class LinkFailure
{
    none,
    silence,       // no reply within the time-out
    failureStatus, // the module answered with status 03
    spoiledBlocks, // a read block never arrived with a checksum that fits
    busyTooLong    // the module said it was busy and gave no result within timing::busyWaitMs
};

// What the transfer engine is doing.
enum class EngineState
{
    idle,
    driverUpload,
    command05,
    sectorErase,
    write,
    read
};

// The files around the core, asked when the answer decides the next step.
class TransferFiles
{
public:
    virtual ~TransferFiles() = default;
    // `count` bytes of the image from `offset`; false when it no longer holds them.
    virtual bool imageBytes (int64_t offset, uint8_t* dst, size_t count) = 0;
    virtual bool readTargetOpen() const = 0;
    // False when the file refuses the bytes.
    virtual bool appendToReadTarget (const uint8_t* data, size_t count) = 0;
    // True when nothing was open or the file was written whole.
    virtual bool closeReadTarget() = 0;
    // The read has fetched its whole range, `bytes` long: closes the target as
    // closeReadTarget does, and its file becomes the one read-back a verify compares.
    virtual bool closeCompletedRead (int64_t bytes) = 0;
};

// The linked pair is the link's: the core asks whether an output is linked each time a
// request depends on it, and keeps no copy that could go stale.
class LinkedOutput
{
public:
    virtual ~LinkedOutput() = default;
    virtual bool outputLinked() const = 0;
};

class ProtocolCore
{
public:
    ProtocolCore (TransferFiles& files, const LinkedOutput& output);

    // What the calls since the last clearActions() ask the link to do, in order.
    const CoreActions& actions() const { return out; }
    void clearActions() { out.clear(); }

    // Read blocks carry a checksum trailer (the module said so when identified).
    void setChecksumMode (bool on) { checksumMode = on; }
    bool readsWithChecksum() const { return checksumMode; }

    //==== what the module and the timer say
    // Every message from the linked module comes here and is classified once: status
    // replies and data packets are the core's; the kind is returned so that the link
    // hands the discovery's replies to the discovery.
    sysex::ReplyKind receive (const uint8_t* message, size_t size);
    void tick(); // a tick of the reply timer while an operation runs

    //==== the operations (bytes throughout; the link converts job words)
    // Takes the driver, builds the sector table from it and uploads it.
    void uploadDriver (std::vector<uint8_t> driver);
    void driverUnreadable(); // the driver file could not be read: nothing goes out
    // The image the next operation reads from: open with its length, or none.
    void useImage (bool open, int64_t length);
    void program (int bank, int32_t fileOffset, int32_t flashOffset, int32_t length);
    bool writeRegion (int bank, int32_t fileOffset, int32_t flashOffset, int32_t length); // false: image unusable
    void zeroFill (int bank, int32_t bufferOffset, int32_t flashOffset, int32_t length);
    void eraseRegion (int bank, int32_t flashOffset, int32_t length);
    // The read target is open: the range is set and the read starts with startRead().
    void prepareRead (int bank, int32_t flashOffset, int32_t length);
    void stopForVerify(); // the read-back is compared now: nothing is awaited

    void sendCommand05 (int value);
    void startRead();
    void setIdle();

    EngineState state() const { return engineState; }
    const std::vector<Sector>& sectorTable() const { return sectors; }
    LinkFailure lastFailure() const { return failure; }
    bool waitingForBusyModule() const { return moduleBusy; }

private:
    TransferFiles& files;
    const LinkedOutput& output;
    CoreActions out;
    bool checksumMode = false;

    EngineState engineState = EngineState::idle;
    LinkFailure failure = LinkFailure::none; // of the last failed operation
    int tickCounter = 0;
    bool timingOut = false; // the status handled is the time-out's, not the module's

    // The range of the operation.
    int32_t bank = 0;
    int32_t startOffset = 0;
    int32_t requestedLength = 0;
    int32_t fileOffset = 0;
    int32_t flashAddress = 0;
    int32_t writeLength = 0;

    std::vector<Sector> sectors;
    int firstSector = 0, endSector = 0, currentSector = 0;
    // The erase is the whole operation (eraseRegion): each sector is reported as it is
    // erased and the end of the erase completes the operation. Otherwise (program)
    // the erase goes on to the write, without reports.
    bool eraseOnly = false;

    // The image (read through TransferFiles), or zero bytes (imageFromFile false) for
    // a zero fill and the erase, where the length only bounds the range.
    bool imageFromFile = false;
    int64_t imageLength = 0;
    std::vector<uint8_t> driverData;

    // Where the bytes of the current write come from: the image from an offset, or
    // memory (the driver); nullptr memory carries zero bytes.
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
    sysex::Frame frame;
    // The next data block of a write, built while the module works on the one before:
    // when its status comes, the block goes out at once. Valid for `preparedPosition`.
    sysex::Frame preparedFrame;
    int32_t preparedPosition = -1;
    bool preparedReadable = false; // the image gave the prepared block's bytes

    // The read.
    int receivePosition = 0;
    int readRetries = 0;
    int checksumRefetches = 0; // of the current block, since it last arrived intact

    void send (const sysex::Frame& f);
    void post (int code, int value1 = 0, int value2 = 0);
    void restartTimer (int periodMs);
    void stopTimer();
    void setRange (int bank, int32_t fileOffset, int32_t startOffset, int32_t length);

    void startWrite (const uint8_t* data, int32_t byteAddress, int32_t length, bool withAddress);
    void writeImage (int64_t imageOffset, int32_t byteAddress, int32_t length);
    void beginWrite (int32_t byteAddress, int32_t length, bool withAddress);
    bool fillBlockFromSource();
    void failImageRead();
    void prepareNextBlock();
    void sendDataBlock();
    void sendBuiltDataBlock();
    void awaitReply();
    void awaitStatus();
    void awaitNoStatus();
    void startBusyWait();
    void startSectorErase();
    bool eraseNextSector();
    void requestReadBlock (int32_t byteAddress);
    void handleStatusReply (int status);
    void handleStatus (int status); // a status, the module's or the time-out's
    void failOperation (LinkFailure cause);
    void freeBuffers(); // forgets the image and the driver

    void handleDataPacket (const uint8_t* message, size_t size);
    void finishReadBlock();
    bool appendToReadTarget (int count);
    int expectedBlockSize() const { return checksumMode ? sysex::checksumBlockSize : sysex::blockSize; }
    bool readInProgress() const { return engineState == EngineState::read && files.readTargetOpen(); }
};

} // namespace corvane
