#pragma once
// One MIDI input's buffers through their life, for long SysEx: every buffer given to the
// driver at the start; each one the driver hands back taken in its turn (InputBufferQueue),
// its bytes joined into whole messages (SysExJoiner), and only then given again; closed
// in the order winmm needs (stop, reset, every buffer back, each unprepared, close).
// The system's calls come through InputDriver, so that all of it is tested without the
// system (WinmmMidiPortsWindows.cpp has the real one).
#include "platform/InputBufferQueue.h"
#include "platform/SysExJoiner.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace corvane
{
class InputDriver
{
public:
    virtual ~InputDriver() = default;
    // Each returns 0 or the system's error code.
    virtual int prepare (int slot, uint8_t* memory, size_t bytes) = 0; // the buffer made ready for the driver
    virtual int give (int slot) = 0;                                    // handed to the driver, its count of bytes cleared
    virtual int unprepare (int slot) = 0;                               // fails while the driver holds it
    virtual int close() = 0;
    virtual void start() = 0;
    virtual void stop() = 0;  // hands back the buffer being filled
    virtual void reset() = 0; // hands back every buffer
};

class SysExInput
{
public:
    SysExInput (int slotCount, size_t slotBytes, size_t longestMessage);

    // Prepares every buffer and gives it to the driver. 0, or the first error: what was
    // prepared is given back by release().
    int open (InputDriver& driver);

    // What the driver's callback noted: a buffer back, with its count of bytes.
    struct Returned
    {
        int slot;
        size_t bytes;
        bool bad; // reported as a broken message (MIM_LONGERROR)
    };
    using MessageSink = SysExJoiner::MessageSink;
    using ProblemSink = std::function<void (int code)>;
    // On the port's own thread: takes every buffer whose turn it is, hands each whole
    // message to `sink` and gives the buffer back to the driver, unless the input closes.
    // A buffer the driver refuses (gone) is said through `problem`.
    void takeBack (InputDriver& driver, const std::vector<Returned>& returned, const MessageSink& sink,
                   const ProblemSink& problem);

    void start (InputDriver& driver);
    void stop (InputDriver& driver);
    // The first step of closing: no buffer is given again from here on, then stop and
    // reset, so that the driver hands every buffer back.
    void stopForClose (InputDriver& driver);
    // Every buffer given to the driver has been taken back.
    bool allBack() const { return outstanding.load() == 0; }
    // The last step, once every buffer is back (or the wait for them ran out): each buffer
    // unprepared, then the input closed. False when the driver refused either: it may
    // still hold a buffer, whose memory must then never be freed.
    bool release (InputDriver& driver);

    uint8_t* memoryOf (int slot) { return memory.data() + (size_t) slot * bytesPerSlot; }
    int slotCount() const { return slots; }

private:
    int giveLocked (InputDriver& driver, int slot);

    int slots;
    size_t bytesPerSlot;
    std::vector<uint8_t> memory;
    std::vector<int> prepared;
    InputBufferQueue queue; // the port's thread's, once it runs
    SysExJoiner joiner;     // the same
    std::mutex driverCalls; // a give, start and stop against close's stop and reset
    bool closing = false;
    std::atomic<int> outstanding { 0 };
};

} // namespace corvane
