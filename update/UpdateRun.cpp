#include "update/UpdateRun.h"
#include "update/PaceRecord.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvane
{
namespace
{
juce::String utcNow() { return juce::Time::getCurrentTime().toISO8601 (true); }
} // namespace

void UpdateRun::begin (const RoutePlan& whole, std::optional<ResumeIdentity> named, Sha256Soon digest)
{
    plan = whole;
    nextPass = 0;
    wholePlan = whole;
    wholeBlocks = planBlocks (wholePlan);
    identity = std::move (named);
    imageDigest = identity && identity->imageSha256.isEmpty() ? std::move (digest) : Sha256Soon();
    if (identity && identity->imageSha256.isEmpty() && ! imageDigest.valid())
        identity.reset(); // nothing could name the image
    settledBlocks.assign (wholeBlocks.size(), false);
    compared.clear();
    ownRecord = false;
    progressFloor = 0.0;
}

void UpdateRun::follow (RoutePlan filtered, bool afterRead, double nowMs, const std::optional<TimeEstimate::Rates>& kept)
{
    plan = std::move (filtered);
    nextPass = 0;
    readSegment = afterRead;
    auto segments = workSegmentsOf (plan, 0);
    if (afterRead)
        segments.insert (segments.begin(), { WorkSegment::Kind::read, 0 }); // done: keeps the indices
    timeLeft.start (std::move (segments), nowMs);
    if (kept)
        timeLeft.seed (*kept);
    eraseDisplay = ! plan.passes.empty() && plan.passes.front().kind == PlannedPass::Kind::erase;
}

const PlannedPass* UpdateRun::takePass()
{
    if (nextPass >= plan.passes.size())
        return nullptr;
    return &plan.passes[nextPass++];
}

void UpdateRun::startCompare (Compare kind, std::vector<int> blockIndices, int recordedBlocks)
{
    compare = kind;
    compared = std::move (blockIndices);
    resumeVerified = recordedBlocks;
}

void UpdateRun::compareStarted (int64_t readBytes, double nowMs)
{
    readSegment = true;
    // The writes after the compare count too: until their rate is measured, no time is
    // said, rather than the compare's alone.
    timeLeft.start (workSegmentsOf (wholePlan, readBytes), nowMs);
}

UpdateRun::Compare UpdateRun::endCompare() { return std::exchange (compare, Compare::none); }

void UpdateRun::blockVerified (int64_t imageOffset)
{
    for (size_t i = 0; i < wholeBlocks.size() && i < settledBlocks.size(); ++i)
        if (wholeBlocks[i].imageOffset == imageOffset)
            settledBlocks[i] = true;
    writeRecord();
}

void UpdateRun::settleUnwritten (const RoutePlan& filtered, const std::set<int>& differing)
{
    std::set<int64_t> written;
    for (const auto& pass : filtered.passes)
        for (const auto& job : pass.jobs)
            if (job.type == jobVerify)
                written.insert (job.imageOffsetBytes());
    for (const auto b : compared)
        if (differing.count (b) == 0 && written.count (wholeBlocks[(size_t) b].imageOffset) == 0)
            settledBlocks[(size_t) b] = true;
    writeRecord();
}

int UpdateRun::settledCount() const { return (int) std::count (settledBlocks.begin(), settledBlocks.end(), true); }

int UpdateRun::settledPrefix() const
{
    const auto gap = std::find (settledBlocks.begin(), settledBlocks.end(), false);
    return (int) (gap - settledBlocks.begin());
}

bool UpdateRun::imageNamed (bool wait)
{
    if (! identity || ! imageDigest.valid())
        return identity.has_value();
    if (! wait && imageDigest.wait_for (std::chrono::seconds (0)) != std::future_status::ready)
        return false;
    const auto digest = std::exchange (imageDigest, {}).get();
    if (digest)
        identity->imageSha256 = *digest;
    else
        identity.reset();
    return identity.has_value();
}

void UpdateRun::settleRecord()
{
    if (imageDigest.valid() && imageNamed (true))
        writeRecord(); // the blocks verified while the digest was taken
    keeper.settle();
}

void UpdateRun::writeRecord()
{
    if (! imageNamed (false))
        return; // the blocks verified until the image is named are recorded with the first after it
    const int prefix = settledPrefix();
    if (prefix == 0)
        return; // nothing this run can vouch for yet: another run's record stays until the flash changes
    ResumeRecord record;
    record.identity = *identity;
    record.verifiedBlocks = prefix;
    record.lastImageOffset = wholeBlocks[(size_t) prefix - 1].imageOffset;
    record.time = utcNow();
    ownRecord = keeper.keep (record) || ownRecord;
}

void UpdateRun::flashChanges (bool updating)
{
    if (touched)
        return;
    touched = true;
    if (updating && ! ownRecord)
        forgetRecord();
}

void UpdateRun::forgetRecord()
{
    keeper.forget();
    ownRecord = false;
}

int UpdateRun::resumablePercent() const
{
    if (! touched || ! ownRecord || settledBlocks.empty() || ! recordFile.existsAsFile())
        return -1;
    return settledPrefix() * 100 / (int) settledBlocks.size();
}

std::set<int> UpdateRun::blankBlocks (const juce::File& image) const
{
    std::set<int> blank;
    juce::FileInputStream in { image };
    if (! in.openedOk())
        return blank;
    juce::HeapBlock<uint8_t> bytes;
    for (size_t i = 0; i < wholeBlocks.size(); ++i)
    {
        const auto& block = wholeBlocks[i];
        if (wholePlan.passes[block.pass].kind != PlannedPass::Kind::write || ! in.setPosition (block.imageOffset))
            continue;
        bytes.malloc ((size_t) block.bytes);
        const auto n = in.read (bytes.get(), (int) block.bytes);
        if (n > 0 && std::all_of (bytes.get(), bytes.get() + n, [] (uint8_t b) { return b == 0xFF; }))
            blank.insert ((int) i);
    }
    return blank;
}

double UpdateRun::startPassProgress (int32_t range, int32_t doneBytes)
{
    rangeBytes = range;
    // A resumed pass goes on from what was verified before; the floor a compare left
    // holds for the first pass after it only.
    if (nextPass > 1)
        progressFloor = 0.0;
    return setDone (doneBytes);
}

double UpdateRun::setDone (int32_t doneBytes)
{
    progressDone = doneBytes;
    // A last block shorter than its length and whole sectors past the image's end are
    // counted in full, so the sum can pass the total: the bar stops at 100 %.
    progressValue = rangeBytes > 0 ? std::clamp ((double) progressDone / (double) rangeBytes, 0.0, 1.0) : 0.0;
    progressValue = std::max (progressValue, progressFloor);
    return progressValue;
}

double UpdateRun::advance (int32_t bytes) { return setDone (progressDone + bytes); }

void UpdateRun::clearProgress() { progressValue = 0.0; }

void UpdateRun::end()
{
    if (imageDigest.valid() && imageNamed (true))
        writeRecord();
    imageDigest = {}; // nothing of this run is recorded after its end (a success removes the record next)
    progressFloor = 0.0;
    timeLeft.clear();
}

// The pass's bytes done, after those of the plan's passes before it, of the whole
// update's: split flash runs its passes one after the other, each with a range (and a
// bar) of its own. Whole sectors and whole blocks are counted, which can pass the
// range's end.
std::pair<int64_t, int64_t> UpdateRun::runBytes() const
{
    const int64_t range = rangeBytes;
    const int64_t whole = plan.writtenBytes();
    const int64_t total = whole > 0 ? whole : range;
    const int64_t before = nextPass > 0 ? plan.writtenBytesBefore (nextPass - 1) : 0;
    return { std::min (before + std::min<int64_t> (progressDone, range), total), total };
}

std::optional<double> UpdateRun::expectedSeconds (const RoutePlan& plan, const TimeEstimate::Rates& kept)
{
    const auto seconds = plan.ok() ? TimeEstimate::secondsAt (workSegmentsOf (plan, 0), kept) : std::nullopt;
    // The rates read are each a module's pace, so the figure is sane already; this keeps
    // it so whatever the plan (never a negative or overflowing number in the log).
    if (! seconds || ! std::isfinite (*seconds) || *seconds < 0.0 || *seconds > longestExpectedSeconds)
        return std::nullopt;
    return seconds;
}

void UpdateRun::feedEstimate (size_t pass, int64_t doneBytes, double nowMs)
{
    timeLeft.progress (pass + (readSegment ? 1 : 0), doneBytes, nowMs);
}

} // namespace corvane
