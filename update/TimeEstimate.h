#pragma once
// The time an update has left, from this run's own measured rate: the work is a list of
// segments in the order they run (a compare read of the flash, an erase pass, a write
// pass), each of one kind and a number of bytes; each kind's rate is measured while a
// segment of that kind runs, smoothed, and the remaining bytes of every kind are divided
// by it. Nothing is said while a kind that has work left has no sound rate yet.
// No clock of its own: every call is given the time, so tests drive it.
#include <cstdint>
#include <optional>
#include <vector>

namespace corvane
{
struct WorkSegment
{
    enum class Kind
    {
        read,  // the flash read and compared with the image, nothing written
        erase, // sectors erased
        write  // blocks written (a program pass erases each first), read back and verified
    };
    Kind kind = Kind::write;
    int64_t bytes = 0;
};

class TimeEstimate
{
public:
    // A new run with these segments, starting at `nowMs`.
    void start (std::vector<WorkSegment> segments, double nowMs);
    // `done` bytes of segment `index` are done (the segments before it are complete).
    void progress (size_t index, int64_t done, double nowMs);
    // Seconds left; nothing before start, after the work is done, or while no sound
    // estimate can be made.
    std::optional<double> remainingSeconds (double nowMs) const;
    void clear();

private:
    // the helper that builds it fills this in
};

} // namespace corvane
