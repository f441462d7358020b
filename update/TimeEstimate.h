#pragma once
// The time an update has left, from this run's own measured rate: the work is a list of
// segments in the order they run (a compare read of the flash, an erase pass, a write
// pass), each of one kind and a number of bytes; each kind's rate is measured while a
// segment of that kind runs, smoothed, and the remaining bytes of every kind are divided
// by it. Nothing is said while a kind that has work left has no sound rate yet.
// Until a kind's own rate is sound, the rate this module kept in an update before (the
// kept pace) can stand in for it: seeded after start, each kind moves over to this run's
// own rate as soon as that one is sound.
// No clock of its own: every call is given the time, so tests drive it.
//
// How a rate is measured: between two progress calls of the same segment that moved
// forward, the bytes done and the time taken make one sample. Neither the time before a
// segment's first progress call nor its first step from 0 bytes is a sample: they hold
// the pass's set-up (a support program, the driver) and, at a change of segment, the end
// of the one before, possibly of another kind. A kind's rate is sound once it has minSamples samples over
// at least minMeasuredMs; the samples are weighted by how recent they are, older ones
// fading over smoothingShare of that kind's bytes, so a rate that changes is followed
// and one odd block does not swing the figure.
#include <array>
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

    // Bytes per millisecond of each kind (read, erase, write) whose rate this run has
    // measured soundly; nothing for the others.
    using Rates = std::array<std::optional<double>, 3>;
    // The kept pace's rates, used for each kind until this run has measured it soundly;
    // given after start (a new start forgets them).
    void seed (const Rates& kept);
    // The time left, and whether a kept rate stands in it for one not yet measured.
    struct Remaining
    {
        double seconds = 0.0;
        bool fromKeptPace = false;
    };
    std::optional<Remaining> remaining (double nowMs) const;

    Rates measuredRates() const;
    // The bytes of each kind's samples, the work its measured rate stands on (a rate of a
    // few blocks says less of a module than one of a whole update).
    std::array<int64_t, 3> measuredBytes() const;
    // What these segments take at these rates, in seconds; nothing when a kind that has
    // bytes to do has no rate.
    static std::optional<double> secondsAt (const std::vector<WorkSegment>& work, const Rates& rates);

    // A kind's rate counts once this many samples over this much time have been measured:
    // two samples show the pace holds from one block to the next, and a quarter second
    // keeps the clock's resolution and the scheduler's jitter to a few per cent.
    static constexpr int minSamples = 2;
    static constexpr double minMeasuredMs = 250.0;
    // Samples fade by e for every this share of the kind's bytes done after them.
    static constexpr double smoothingShare = 1.0 / 16.0;

private:
    struct Rate
    {
        double bytes = 0.0, ms = 0.0; // the faded sums of the samples
        double measuredMs = 0.0;      // the samples' whole time, unfaded
        int64_t measuredBytes = 0;    // and their whole bytes
        int samples = 0;
        int64_t lastSampleBytes = 0;  // the size of a step of this kind's progress
        int64_t lastStepBytes = 0;    // the same, counting a segment's first step too
        bool sound() const { return samples >= minSamples && measuredMs >= minMeasuredMs && bytes > 0.0 && ms > 0.0; }
        double bytesPerMs() const { return bytes / ms; }
    };
    static size_t kindIndex (WorkSegment::Kind kind) { return (size_t) kind; }
    int64_t bytesOfKind (WorkSegment::Kind kind) const;
    void sample (WorkSegment::Kind kind, int64_t bytes, double ms);

    std::vector<WorkSegment> segments;
    bool running = false;
    size_t index = 0;       // the segment progress was last reported for
    int64_t done = 0;       // of it, clamped to its bytes
    double sinceMs = 0.0;   // when `done` was reached: the start of the next sample
    bool hasBase = false;   // a progress call of this segment has been seen
    std::array<Rate, 3> rates {};
    Rates kept {};
};

} // namespace corvane
