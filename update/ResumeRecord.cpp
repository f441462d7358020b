#include "update/ResumeRecord.h"
#include "update/KeptFiles.h"
#include "update/RoutePlan.h"

#include <atomic>
#include <chrono>
#include <limits>

namespace corvane
{
namespace
{
constexpr int recordFormat = 1;

// The fields, with the identity's in the order identityDifference names them.
juce::String textOf (const juce::var& object, const char* name, bool& ok)
{
    const auto value = object.getProperty (name, juce::var());
    ok = ok && value.isString();
    return value.toString();
}

// A whole number from 0 to `largest`: one beyond it is never cut down to a smaller one
// that looks right.
int64_t numberOf (const juce::var& object, const char* name, int64_t largest, bool& ok)
{
    const auto value = object.getProperty (name, juce::var());
    const auto number = (int64_t) static_cast<juce::int64> (value);
    ok = ok && (value.isInt() || value.isInt64()) && number >= 0 && number <= largest;
    return ok ? number : 0;
}

constexpr int64_t largestImage = std::numeric_limits<int32_t>::max(); // an update takes no larger image


bool isHexDigest (const juce::String& text) { return text.length() == 64 && text.containsOnly ("0123456789abcdef"); }

// A record is put on the disk (flushed before its rename) at most once a second. At a
// real module's pace a block takes seconds, so every record is. When blocks come faster
// (the instant virtual module verifies hundreds a second) the ones in between are only
// written: a flush waits for the disk, milliseconds each on a busy one, which made the
// records most of such an update's time. A crash of the program still leaves the last
// record, a crash of the system one about a second older at most; none ever claims a
// block that was not verified, as each is written only once its blocks are.
Durability durabilityOfNextRecord()
{
    using Clock = std::chrono::steady_clock;
    constexpr auto flushEvery = std::chrono::seconds (1);
    static std::atomic<Clock::rep> lastFlush { 0 };
    const auto now = Clock::now().time_since_epoch().count();
    auto last = lastFlush.load();
    if (last != 0 && now - last < std::chrono::duration_cast<Clock::duration> (flushEvery).count())
        return Durability::written;
    return lastFlush.compare_exchange_strong (last, now) ? Durability::onDisk : Durability::written;
}
} // namespace

bool ResumeIdentity::operator== (const ResumeIdentity& o) const { return identityDifference (*this, o).isEmpty(); }

juce::String identityDifference (const ResumeIdentity& a, const ResumeIdentity& b)
{
    if (a.imageSha256 != b.imageSha256 || a.imageBytes != b.imageBytes)
        return "the image";
    if (a.model != b.model)
        return "the model";
    if (a.driverSha256 != b.driverSha256 || a.chip != b.chip || a.flashType != b.flashType)
        return "the module's flash driver";
    if (a.route != b.route || a.totalBlocks != b.totalBlocks)
        return "the update's route";
    return {};
}

bool writeResumeRecord (const juce::File& file, const ResumeRecord& r)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("format", recordFormat);
    object->setProperty ("image_sha256", r.identity.imageSha256);
    object->setProperty ("image_bytes", (juce::int64) r.identity.imageBytes);
    object->setProperty ("model", r.identity.model);
    object->setProperty ("driver_sha256", r.identity.driverSha256);
    object->setProperty ("chip", r.identity.chip);
    object->setProperty ("flash_type", r.identity.flashType);
    object->setProperty ("route", r.identity.route);
    object->setProperty ("total_blocks", r.identity.totalBlocks);
    object->setProperty ("verified_blocks", r.verifiedBlocks);
    object->setProperty ("last_image_offset", (juce::int64) r.lastImageOffset);
    object->setProperty ("time", r.time);
    return writeKeptObject (file, object, durabilityOfNextRecord());
}

RecordReading readResumeRecord (const juce::File& file)
{
    RecordReading reading;
    const auto kept = readKeptObject (file);
    if (kept.status == KeptObject::Status::none)
        return reading;
    reading.status = RecordReading::Status::unreadable;
    if (kept.status != KeptObject::Status::ok)
    {
        reading.why = kept.why;
        return reading;
    }
    const auto& object = kept.object;
    bool ok = true;
    auto& r = reading.record;
    ok = ok && numberOf (object, "format", recordFormat, ok) == recordFormat;
    r.identity.imageSha256 = textOf (object, "image_sha256", ok);
    r.identity.imageBytes = numberOf (object, "image_bytes", largestImage, ok);
    r.identity.model = textOf (object, "model", ok);
    r.identity.driverSha256 = textOf (object, "driver_sha256", ok);
    r.identity.chip = textOf (object, "chip", ok);
    r.identity.flashType = textOf (object, "flash_type", ok);
    r.identity.route = textOf (object, "route", ok);
    r.identity.totalBlocks = (int) numberOf (object, "total_blocks", mostBlocksFor (r.identity.imageBytes), ok);
    r.verifiedBlocks = (int) numberOf (object, "verified_blocks", r.identity.totalBlocks, ok);
    r.lastImageOffset = numberOf (object, "last_image_offset", largestImage, ok);
    r.time = textOf (object, "time", ok);
    if (! ok || ! isHexDigest (r.identity.imageSha256) || ! isHexDigest (r.identity.driverSha256)
        || r.verifiedBlocks < 1 || r.verifiedBlocks > r.identity.totalBlocks || r.lastImageOffset >= r.identity.imageBytes)
    {
        reading.why = "a field is missing or out of range";
        return reading;
    }
    reading.status = RecordReading::Status::ok;
    return reading;
}

ResumeRecordKeeper::ResumeRecordKeeper (juce::File file, std::function<double()> clock, double spacing)
    : recordFile (std::move (file)), nowMs (std::move (clock)), spacingMs (spacing)
{
}

bool ResumeRecordKeeper::keep (const ResumeRecord& record)
{
    const bool sameRunOn = written && written->identity == record.identity && record.verifiedBlocks > written->verifiedBlocks;
    if (sameRunOn && nowMs() - writtenAtMs < spacingMs)
    {
        waiting = record;
        return true;
    }
    return write (record);
}

bool ResumeRecordKeeper::settle()
{
    if (! waiting)
        return true;
    const auto record = std::move (*waiting);
    return write (record);
}

void ResumeRecordKeeper::forget()
{
    waiting.reset();
    written.reset();
    recordFile.deleteFile();
}

bool ResumeRecordKeeper::write (const ResumeRecord& record)
{
    waiting.reset();
    if (! writeResumeRecord (recordFile, record))
        return false;
    written = record;
    writtenAtMs = nowMs();
    return true;
}

} // namespace corvane
