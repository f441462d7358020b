#pragma once
// The order of a MIDI input's buffers. The driver fills the buffers it was given in the
// order it was given them, and hands each back when it is full or a message ended in
// it; the program learns of each in a callback, and those callbacks may come late, or
// later ones first. The bytes are taken in the order the buffers were given, and a
// buffer goes back to the driver only once its bytes were taken, never while an older
// one is still out.
#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

namespace corvane
{
class InputBufferQueue
{
public:
    explicit InputBufferQueue (int slotCount);

    // The slot was handed to the driver (its buffer added to the input).
    void given (int slot);
    // The driver handed the slot back with `bytesRecorded` bytes in it; `bad` when it
    // reported the bytes as a broken message. False (and nothing changes) for a slot the
    // driver did not hold: a second report of one buffer, or a stray one.
    bool cameBack (int slot, size_t bytesRecorded, bool bad);

    struct Filled
    {
        int slot;
        size_t bytes;
        bool bad;
    };
    // The oldest buffer given to the driver, once it is back: its bytes are the next of
    // the stream. The slot is then free, to be given again. Empty while the oldest is
    // still with the driver (the ones after it wait, whatever came back first).
    std::optional<Filled> takeNext();

    // Slots given and not yet taken back (with the driver, or back and waiting their turn).
    int outstanding() const { return (int) order.size(); }
    bool isFree (int slot) const;

private:
    enum class State
    {
        free,
        withDriver,
        back
    };
    struct Slot
    {
        State state = State::free;
        size_t bytes = 0;
        bool bad = false;
    };
    std::vector<Slot> slots;
    std::deque<int> order; // the slots as they were given, oldest first
};

} // namespace corvane
