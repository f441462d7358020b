#pragma once
// The pace a module kept in its last update (bytes per millisecond read, erased and
// written, as that run measured them), kept in QzDoc/ so that the next update of the same
// module can say how long it will take before it starts. Only a module that takes the
// same flash driver for the same model keeps the same pace: anything else says nothing.
#include "update/RoutePlan.h"
#include "update/TimeEstimate.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace corvane
{
struct KeptPace
{
    juce::String model;
    juce::String driverSha256;
    juce::String chip;
    juce::String flashType;
    TimeEstimate::Rates rates;

    bool sameModule (const KeptPace& o) const
    {
        return model == o.model && driverSha256 == o.driverSha256 && chip == o.chip && flashType == o.flashType;
    }
};

// The paces a module on a MIDI port can keep, in image bytes a millisecond, whatever it
// does (reading, erasing, writing); a kept or measured rate outside them is no module's.
// - Fastest: 12 Mbit/s, the whole bit rate of a full-speed USB port, is 1500 bytes a
//   millisecond before USB-MIDI's 3 bytes in 4 and SysEx's 7 in 8 take their share; an
//   erase, which does not cross the wire, is bounded by the flash: a NOR sector of 64 KiB
//   takes 0.1 s at the very least (650 bytes a millisecond).
// - Slowest: a 31.25 kbit/s MIDI cable carries 2.7 image bytes a millisecond, and the
//   slowest module known here writes 3.9 (a Kp4000, 8 MiB in 36 min); a tenth of a byte
//   is slower than either by over 25 times (64 MiB in 186 hours).
constexpr double fastestPaceBytesPerMs = 1500.0;
constexpr double slowestPaceBytesPerMs = 0.1;
inline bool isModulePace (double bytesPerMs)
{
    return bytesPerMs >= slowestPaceBytesPerMs && bytesPerMs <= fastestPaceBytesPerMs; // false for NaN
}
// An update said to take longer than this before it starts is said to take nothing: the
// longest known (192 MiB at a Kp700's pace) takes 7 hours.
constexpr double longestExpectedSeconds = 48.0 * 3600.0;

// Writes the pace beside `file` and renames it onto it; false leaves the old one. A rate
// that is no module's pace (isModulePace) is left out.
bool writeKeptPace (const juce::File& file, const KeptPace& pace);

struct PaceReading
{
    enum class Status
    {
        none,    // no kept pace
        ok,
        unusable // not a whole record, or a rate that is no module's pace: never trusted
    } status = Status::none;
    KeptPace pace;
    juce::String why; // unusable: what is wrong with it, as the end of a sentence
};
PaceReading readPaceRecord (const juce::File& file);
// The pace kept in `file`, when it is usable.
std::optional<KeptPace> readKeptPace (const juce::File& file);

// The work of a plan as the time estimate counts it: a compare read of `readBytes` first
// (none: 0), then each pass by its kind.
std::vector<WorkSegment> workSegmentsOf (const RoutePlan& plan, int64_t readBytes);

} // namespace corvane
