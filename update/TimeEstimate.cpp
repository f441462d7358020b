#include "update/TimeEstimate.h"

#include <algorithm>
#include <cmath>

namespace corvane
{
void TimeEstimate::start (std::vector<WorkSegment> work, double nowMs)
{
    clear();
    segments = std::move (work);
    for (auto& s : segments)
        s.bytes = std::max<int64_t> (s.bytes, 0);
    running = true;
    sinceMs = nowMs;
}

void TimeEstimate::clear()
{
    segments.clear();
    running = false;
    index = 0;
    done = 0;
    sinceMs = 0.0;
    hasBase = false;
    rates = {};
    kept = {};
}

void TimeEstimate::seed (const Rates& keptRates)
{
    kept = {};
    for (size_t k = 0; k < kept.size(); ++k)
        if (keptRates[k] && std::isfinite (*keptRates[k]) && *keptRates[k] > 0.0)
            kept[k] = keptRates[k];
}

int64_t TimeEstimate::bytesOfKind (WorkSegment::Kind kind) const
{
    int64_t sum = 0;
    for (const auto& s : segments)
        if (s.kind == kind)
            sum += s.bytes;
    return sum;
}

void TimeEstimate::sample (WorkSegment::Kind kind, int64_t bytes, double ms)
{
    auto& r = rates[kindIndex (kind)];
    const double fadeBytes = std::max (1.0, smoothingShare * (double) bytesOfKind (kind));
    const double keep = std::exp (-(double) bytes / fadeBytes);
    r.bytes = r.bytes * keep + (double) bytes;
    r.ms = r.ms * keep + ms;
    r.measuredMs += ms;
    r.measuredBytes += bytes;
    ++r.samples;
    r.lastSampleBytes = bytes;
}

void TimeEstimate::progress (size_t at, int64_t doneNow, double nowMs)
{
    if (! running || segments.empty())
        return;
    if (at >= segments.size())
    {
        // Past the last segment: everything is done.
        index = segments.size() - 1;
        done = segments.back().bytes;
        sinceMs = nowMs;
        hasBase = true;
        return;
    }
    doneNow = std::clamp<int64_t> (doneNow, 0, segments[at].bytes);

    if (hasBase && at == index && doneNow == done)
        return; // nothing moved: the time goes into the next sample
    // A sample only within one segment, forward in bytes and in time, and not the
    // segment's first step, which carries its set-up; anything else (a new segment,
    // progress that went back, a clock that did) starts a new one.
    if (hasBase && at == index && done > 0 && doneNow > done && nowMs >= sinceMs)
        sample (segments[at].kind, doneNow - done, nowMs - sinceMs);
    const int64_t from = hasBase && at == index ? done : 0;
    if (doneNow > from)
        rates[kindIndex (segments[at].kind)].lastStepBytes = doneNow - from;
    index = at;
    done = doneNow;
    sinceMs = nowMs;
    hasBase = true;
}

TimeEstimate::Rates TimeEstimate::measuredRates() const
{
    Rates measured;
    for (size_t k = 0; k < rates.size(); ++k)
        if (rates[k].sound())
            measured[k] = rates[k].bytesPerMs();
    return measured;
}

std::array<int64_t, 3> TimeEstimate::measuredBytes() const
{
    std::array<int64_t, 3> bytes {};
    for (size_t k = 0; k < rates.size(); ++k)
        bytes[k] = rates[k].measuredBytes;
    return bytes;
}

std::optional<double> TimeEstimate::secondsAt (const std::vector<WorkSegment>& work, const Rates& at)
{
    double ms = 0.0;
    for (const auto& s : work)
    {
        if (s.bytes <= 0)
            continue;
        const auto& rate = at[kindIndex (s.kind)];
        if (! rate || ! (*rate > 0.0))
            return std::nullopt;
        ms += (double) s.bytes / *rate;
    }
    return ms / 1000.0;
}

std::optional<double> TimeEstimate::remainingSeconds (double nowMs) const
{
    const auto left = remaining (nowMs);
    return left ? std::optional<double> (left->seconds) : std::nullopt;
}

std::optional<TimeEstimate::Remaining> TimeEstimate::remaining (double nowMs) const
{
    if (! running)
        return std::nullopt;

    std::array<int64_t, 3> left {};
    std::optional<size_t> next; // the first segment with bytes left: the one in flight
    for (size_t i = hasBase ? index : 0; i < segments.size(); ++i)
    {
        const int64_t rest = segments[i].bytes - (hasBase && i == index ? done : 0);
        if (rest <= 0)
            continue;
        left[kindIndex (segments[i].kind)] += rest;
        if (! next)
            next = i;
    }
    if (! next)
        return std::nullopt; // all done

    // Each kind at this run's own rate once it is sound, else at the kept one.
    std::array<double, 3> bytesPerMs {};
    bool fromKept = false;
    for (size_t k = 0; k < left.size(); ++k)
    {
        if (rates[k].sound())
            bytesPerMs[k] = rates[k].bytesPerMs();
        else if (kept[k])
            bytesPerMs[k] = *kept[k];
        if (left[k] > 0 && ! rates[k].sound())
            fromKept = true;
    }
    double ms = 0.0;
    for (size_t k = 0; k < left.size(); ++k)
    {
        if (left[k] == 0)
            continue;
        if (! (bytesPerMs[k] > 0.0))
            return std::nullopt;
        ms += (double) left[k] / bytesPerMs[k];
    }

    // The time since the last progress counts down, but by no more than one step of the
    // work in flight: a step that takes longer than its kind's rate says is not yet done.
    if (hasBase)
    {
        const auto& segment = segments[*next];
        const auto k = kindIndex (segment.kind);
        const auto& rate = rates[k];
        const int64_t segmentLeft = segment.bytes - (*next == index ? done : 0);
        const auto step = rate.sound() ? rate.lastSampleBytes : rate.lastStepBytes;
        const double stepMs = (double) std::min (step, segmentLeft) / bytesPerMs[k];
        ms -= std::clamp (nowMs - sinceMs, 0.0, stepMs);
    }
    return Remaining { std::max (ms, 0.0) / 1000.0, fromKept };
}

} // namespace corvane
