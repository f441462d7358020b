/*
 * Writes a module's pace as a JSON record, reads it back with a check on each field, and turns a
 * route plan into work segments. The identity fields are required and the rates optional, but a
 * rate that is present and fails its check spoils the whole record. The writer applies the same
 * pace test, so it leaves out a rate the reader would refuse.
 */
#include "update/PaceRecord.h"
#include "update/KeptFiles.h"

#include <cmath>

namespace corvane
{
namespace
{
constexpr int paceFormat = 1;
// Both tables are indexed like KeptPace::rates, so the three have to keep the same order. A key
// renamed here makes that rate in an existing record read as absent.
const char* const rateNames[] = { "read_bytes_per_ms", "erase_bytes_per_ms", "write_bytes_per_ms" };
const char* const kindNames[] = { "read", "erase", "write" };
} // namespace

bool writeKeptPace (const juce::File& file, const KeptPace& pace)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("format", paceFormat);
    object->setProperty ("model", pace.model);
    object->setProperty ("driver_sha256", pace.driverSha256);
    object->setProperty ("chip", pace.chip);
    object->setProperty ("flash_type", pace.flashType);
    for (size_t k = 0; k < pace.rates.size(); ++k)
        if (pace.rates[k] && isModulePace (*pace.rates[k]))
            object->setProperty (rateNames[k], *pace.rates[k]);
    return writeKeptObject (file, object);
}

PaceReading readPaceRecord (const juce::File& file)
{
    PaceReading reading;
    const auto kept = readKeptObject (file);
    if (kept.status == KeptObject::Status::none)
        return reading;
    reading.status = PaceReading::Status::unusable;
    if (kept.status != KeptObject::Status::ok)
    {
        reading.why = kept.why;
        return reading;
    }
    const auto& object = kept.object;
    const auto format = object.getProperty ("format", juce::var());
    bool ok = format.isInt() && (int) format == paceFormat;
    // Each call can only lower ok, so the four fields are read straight through and tested once
    // afterwards; a missing one comes back void and fails isString.
    const auto text = [&] (const char* name)
    {
        const auto value = object.getProperty (name, juce::var());
        ok = ok && value.isString();
        return value.toString();
    };
    auto& pace = reading.pace;
    pace.model = text ("model");
    pace.driverSha256 = text ("driver_sha256");
    pace.chip = text ("chip");
    pace.flashType = text ("flash_type");
    if (! ok)
    {
        reading.why = "a field is missing or not of its kind";
        return reading;
    }
    for (size_t k = 0; k < pace.rates.size(); ++k)
    {
        const auto value = object.getProperty (rateNames[k], juce::var());
        if (value.isVoid())
            continue;
        const bool number = value.isDouble() || value.isInt() || value.isInt64();
        const auto rate = number ? (double) value : 0.0;
        // The return leaves rates read before this one in the pace, so the status has to be
        // checked before the pace is used.
        if (! number || ! std::isfinite (rate) || ! isModulePace (rate))
        {
            reading.why = juce::String ("its ") + kindNames[k] + " rate "
                          + (number ? juce::String (rate) + " bytes a millisecond" : "\"" + value.toString().substring (0, 20) + "\"")
                          + " is no pace a module on a MIDI port keeps";
            return reading;
        }
        pace.rates[k] = rate;
    }
    reading.status = PaceReading::Status::ok;
    return reading;
}

std::optional<KeptPace> readKeptPace (const juce::File& file)
{
    auto reading = readPaceRecord (file);
    // No record and an unusable one look alike here; readPaceRecord tells them apart.
    return reading.status == PaceReading::Status::ok ? std::optional<KeptPace> (std::move (reading.pace)) : std::nullopt;
}

std::vector<WorkSegment> workSegmentsOf (const RoutePlan& plan, int64_t readBytes)
{
    // With 4096 bytes to read first and two passes the result is three segments, the read in
    // front; with 0 bytes there are two, and no empty read.
    std::vector<WorkSegment> segments;
    if (readBytes > 0)
        segments.push_back ({ WorkSegment::Kind::read, readBytes });
    for (const auto& pass : plan.passes)
        segments.push_back ({ pass.kind == PlannedPass::Kind::erase ? WorkSegment::Kind::erase : WorkSegment::Kind::write,
                              (int64_t) pass.rangeBytes });
    return segments;
}

} // namespace corvane
