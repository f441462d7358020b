// Covers: update/PaceRecord.cpp, update/TimeEstimate.cpp
// The time an update has left, with time driven by hand: each case is a run of
// segments and the progress calls it gets, with what the estimate must say after each.
#include "support/ScratchFolder.h"
#include "update/PaceRecord.h"
#include "update/TimeEstimate.h"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane
{
namespace
{
using Kind = WorkSegment::Kind;

constexpr double nothing = -1.0;  // no estimate may be given
constexpr double anything = -2.0; // not checked

struct Call
{
    size_t index;
    int64_t done;
    double ms;
    double expectSeconds; // right after the call, at its own time
};

struct EstimateCase
{
    const char* what;
    std::vector<WorkSegment> segments;
    std::vector<Call> calls;
};

TEST (TimeEstimate, SaysWhatTheMeasuredRatesGiveAndNothingWithoutThem)
{
    const EstimateCase cases[] = {
        { "a constant rate gives the exact time once two samples cover a quarter second",
          { { Kind::write, 1000 } },
          { { 0, 100, 1000, nothing },  // the first call only sets where sampling starts
            { 0, 200, 1200, nothing },  // one sample
            { 0, 300, 1400, 1.4 },      // 700 bytes at 0.5 bytes/ms
            { 0, 900, 2600, 0.2 },
            { 0, 1000, 2800, nothing } }, // done
        },
        { "many samples over too short a time say nothing",
          { { Kind::write, 1000 } },
          { { 0, 10, 20, nothing }, { 0, 20, 40, nothing }, { 0, 30, 60, nothing }, { 0, 40, 80, nothing },
            { 0, 50, 100, nothing }, { 0, 60, 120, nothing }, { 0, 70, 140, nothing }, { 0, 80, 160, nothing },
            { 0, 90, 180, nothing }, { 0, 100, 200, nothing }, { 0, 110, 220, nothing }, { 0, 120, 240, nothing },
            { 0, 130, 260, nothing }, // 240 ms measured
            { 0, 140, 280, 1.72 } },  // 260 ms: 860 bytes at 0.5 bytes/ms
        },
        { "a kind not yet measured says nothing; a write's set-up before its first progress is no sample",
          { { Kind::erase, 400 }, { Kind::write, 1000 } },
          { { 0, 100, 100, nothing },
            { 0, 200, 200, nothing },
            { 0, 300, 300, nothing },
            { 0, 400, 400, nothing },  // the erase's rate is sound, the write has none
            { 1, 500, 5000, nothing }, // long after the erase: the pass's set-up and its first steps
            { 1, 600, 5200, nothing },
            { 1, 700, 5400, 0.6 },     // 300 bytes at 0.5 bytes/ms
            { 1, 900, 5800, 0.2 } },
        },
        { "a pass that says its start: the step from 0 bytes carries the set-up and is no sample",
          { { Kind::write, 1000 } },
          { { 0, 0, 0, nothing },
            { 0, 100, 3000, nothing }, // a support program and the first block
            { 0, 200, 3200, nothing },
            { 0, 300, 3400, 1.4 } },   // 700 bytes at 0.5 bytes/ms
        },
        { "two halves: the second erase and write are reckoned at the first ones' rates",
          { { Kind::erase, 400 }, { Kind::write, 400 }, { Kind::erase, 400 }, { Kind::write, 400 } },
          { { 0, 100, 0, nothing },
            { 0, 200, 100, nothing },
            { 0, 300, 200, nothing },
            { 0, 400, 300, nothing },
            { 1, 100, 1000, nothing },
            { 1, 200, 1400, nothing },
            { 1, 300, 1800, 0.4 + 0.4 + 1.6 },  // 100 write bytes at 0.25 bytes/ms, then 400 erased, 400 written
            { 1, 400, 2200, 0.4 + 1.6 },
            { 2, 200, 2500, 0.2 + 1.6 },        // the first step of a segment: not a sample
            { 3, 400, 9000, nothing } },
        },
        { "progress past the total or back, or of a segment beyond the last: never negative",
          { { Kind::write, 1000 } },
          { { 0, 100, 0, nothing },
            { 0, 200, 100, nothing },
            { 0, 300, 200, nothing },
            { 0, 400, 300, 0.6 },
            { 0, 5000, 900, nothing }, // counted as the segment's end: done
            { 0, 200, 1000, 0.8 },     // went back: a new start, the rate kept
            { 0, -50, 1100, 1.0 },
            { 0, 300, 1200, anything }, // a jump forward after the jump back
            { 7, 100, 1300, nothing } },
        },
        { "a clock that goes back gives no sample and no negative time",
          { { Kind::read, 1000 } },
          { { 0, 100, 1000, nothing },
            { 0, 200, 1100, nothing },
            { 0, 300, 1200, nothing },
            { 0, 400, 1300, 0.6 },
            { 0, 500, 50, 0.5 },       // the clock jumped back: a new start
            { 0, 600, 150, 0.4 } },
        },
        { "segments without bytes count for nothing",
          { { Kind::erase, 0 }, { Kind::write, 400 }, { Kind::read, 0 } },
          { { 1, 100, 0, nothing }, { 1, 200, 200, nothing }, { 1, 300, 400, 0.2 }, { 1, 400, 600, nothing } },
        },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TimeEstimate estimate;
        EXPECT_FALSE (estimate.remainingSeconds (0.0)) << "before start";
        estimate.start (c.segments, c.calls.front().ms);
        for (const auto& call : c.calls)
        {
            SCOPED_TRACE ("segment " + std::to_string (call.index) + ", " + std::to_string (call.done) + " bytes at "
                          + std::to_string (call.ms) + " ms");
            estimate.progress (call.index, call.done, call.ms);
            const auto seconds = estimate.remainingSeconds (call.ms);
            if (call.expectSeconds == nothing)
                EXPECT_FALSE (seconds) << *seconds;
            else if (call.expectSeconds == anything)
                EXPECT_TRUE (! seconds || *seconds >= 0.0);
            else
            {
                ASSERT_TRUE (seconds);
                EXPECT_NEAR (*seconds, call.expectSeconds, 1e-9);
            }
        }
        estimate.clear();
        EXPECT_FALSE (estimate.remainingSeconds (c.calls.back().ms)) << "after clear";
    }
}

// A steady step of 1000 bytes every `msPerStep`, until step `upTo` of 100.
void drive (TimeEstimate& e, int from, int upTo, double& now, double msPerStep)
{
    for (int step = from; step <= upTo; ++step)
    {
        now += msPerStep;
        e.progress (0, step * 1000, now);
    }
}

TEST (TimeEstimate, FollowsARateThatChanges)
{
    TimeEstimate e;
    double now = 0.0;
    e.start ({ { Kind::write, 100000 } }, now);
    drive (e, 1, 50, now, 100.0);
    ASSERT_TRUE (e.remainingSeconds (now));
    EXPECT_NEAR (*e.remainingSeconds (now), 5.0, 1e-9); // 50 steps at 100 ms

    // From here on each step takes twice as long: the estimate moves from the old rate's
    // figure towards the new one's, and gets there.
    const auto trueLeft = [] (int step) { return (100 - step) * 0.2; };
    drive (e, 51, 60, now, 200.0);
    const double at60 = *e.remainingSeconds (now);
    EXPECT_GT (at60, (100 - 60) * 0.1);
    EXPECT_LT (at60, trueLeft (60));
    drive (e, 61, 75, now, 200.0);
    EXPECT_NEAR (*e.remainingSeconds (now), trueLeft (75), 0.02 * trueLeft (75));
    EXPECT_GT (*e.remainingSeconds (now), at60 * 25.0 / 40.0); // nearer the new rate than at step 60
    drive (e, 76, 90, now, 200.0);
    EXPECT_NEAR (*e.remainingSeconds (now), trueLeft (90), 0.005 * trueLeft (90));
}

TEST (TimeEstimate, CountsDownBetweenProgressCallsByNoMoreThanTheStepInFlight)
{
    TimeEstimate e;
    double now = 0.0;
    e.start ({ { Kind::write, 100000 } }, now);
    drive (e, 1, 10, now, 100.0); // 10 bytes/ms, steps of 1000 bytes
    const double atCall = *e.remainingSeconds (now);
    EXPECT_NEAR (atCall, 9.0, 1e-9);
    EXPECT_NEAR (*e.remainingSeconds (now + 40.0), atCall - 0.04, 1e-9);
    EXPECT_NEAR (*e.remainingSeconds (now + 100.0), atCall - 0.1, 1e-9);
    EXPECT_NEAR (*e.remainingSeconds (now + 60000.0), atCall - 0.1, 1e-9); // a stalled module
    EXPECT_NEAR (*e.remainingSeconds (now - 500.0), atCall, 1e-9);         // asked with an earlier time

    // The last step in flight counts down to nothing, never below.
    drive (e, 11, 99, now, 100.0);
    EXPECT_NEAR (*e.remainingSeconds (now), 0.1, 1e-9);
    EXPECT_NEAR (*e.remainingSeconds (now + 500.0), 0.0, 1e-9);
    // A new run forgets the old one's rates.
    e.start ({ { Kind::write, 1000 } }, now);
    e.progress (0, 100, now + 10.0);
    EXPECT_FALSE (e.remainingSeconds (now + 10.0));
}

// What a run measured is what the next one reckons with: only sound rates are handed on,
// a plan's time needs a rate for every kind it does, and the kept pace survives a write
// and a read while a broken one is never used.
TEST (TimeEstimate, AMeasuredPaceIsKeptAndReckonsTheNextRunWith)
{
    TimeEstimate e;
    double now = 0.0;
    e.start ({ { Kind::erase, 50000 }, { Kind::write, 100000 } }, now);
    e.progress (0, 0, now);
    now += 10.0;
    e.progress (0, 1000, now); // the set-up: no sample, and one erase sample is not sound
    now += 100.0;
    e.progress (0, 2000, now);
    for (int step = 0; step <= 4; ++step, now += 100.0)
        e.progress (1, step * 1000, now); // writes at 10 bytes/ms: three samples past the set-up
    const auto rates = e.measuredRates();
    EXPECT_FALSE (rates[(size_t) Kind::read]);
    EXPECT_FALSE (rates[(size_t) Kind::erase]);
    ASSERT_TRUE (rates[(size_t) Kind::write]);
    EXPECT_NEAR (*rates[(size_t) Kind::write], 10.0, 1e-9);

    EXPECT_NEAR (*TimeEstimate::secondsAt ({ { Kind::write, 50000 }, { Kind::write, 0 } }, rates), 5.0, 1e-9);
    EXPECT_FALSE (TimeEstimate::secondsAt ({ { Kind::erase, 1 }, { Kind::write, 50000 } }, rates));

    test::ScratchFolder scratch ("corvane-kept-pace-");
    const auto file = scratch.file ("module-pace.json");
    KeptPace pace { "Kp800", juce::String::repeatedString ("0f", 32), "QZT242", "NOR128_T", rates };
    ASSERT_TRUE (writeKeptPace (file, pace));
    const auto read = readKeptPace (file);
    ASSERT_TRUE (read);
    EXPECT_TRUE (read->sameModule (pace));
    EXPECT_EQ (read->rates, pace.rates);
    void (*const otherModule[]) (KeptPace&) = {
        [] (KeptPace& p) { p.model = "Kp700"; },
        [] (KeptPace& p) { p.driverSha256 = juce::String::repeatedString ("1e", 32); },
        [] (KeptPace& p) { p.chip = "QZT205"; },
        [] (KeptPace& p) { p.flashType = "S29GL256x2_R"; },
    };
    for (const auto change : otherModule)
    {
        auto other = pace;
        change (other);
        EXPECT_FALSE (read->sameModule (other));
    }

    const char* const broken[] = {
        "",
        "[1, 2]",
        "{\"format\":2,\"model\":\"Kp800\",\"driver_sha256\":\"x\",\"chip\":\"QZT242\",\"flash_type\":\"NOR128_T\"}",
        "{\"format\":1,\"model\":\"Kp800\",\"chip\":\"QZT242\",\"flash_type\":\"NOR128_T\"}",
        "{\"format\":1,\"model\":\"Kp800\",\"driver_sha256\":\"x\",\"chip\":\"QZT242\",\"flash_type\":\"NOR128_T\",\"write_bytes_per_ms\":-3}",
        "{\"format\":1,\"model\":\"Kp800\",\"driver_sha256\":\"x\",\"chip\":\"QZT242\",\"flash_type\":\"NOR128_T\",\"write_bytes_per_ms\":\"fast\"}",
    };
    for (const auto* text : broken)
    {
        ASSERT_TRUE (file.replaceWithText (text));
        EXPECT_FALSE (readKeptPace (file)) << text;
    }
}

} // namespace
} // namespace corvane

namespace corvane
{
namespace
{
// The kept pace stands in for a kind until this run's own rate of it is sound; a kind
// with no kept rate and none measured still says nothing.
TEST (TimeEstimate, StartsFromTheKeptPaceUntilThisRunsOwnRatesCount)
{
    struct Step
    {
        size_t index;
        int64_t done;
        double ms;
        double expectSeconds; // `nothing`: no estimate
        bool fromKeptPace;
    };
    struct SeedCase
    {
        const char* what;
        TimeEstimate::Rates kept;
        std::vector<WorkSegment> segments;
        std::vector<Step> steps; // the first at the start, before any progress
    };
    constexpr auto none = std::nullopt;
    const SeedCase cases[] = {
        { "no kept pace: nothing until two samples over a quarter second",
          { none, none, none },
          { { Kind::write, 1000 } },
          { { 0, 0, 0, nothing, false }, { 0, 100, 1000, nothing, false }, { 0, 200, 1200, nothing, false },
            { 0, 300, 1400, 1.4, false } } },
        { "a kept pace from the start, then this run's own rate once it is sound",
          { none, none, 0.25 },
          { { Kind::write, 1000 } },
          { { 0, 0, 0, 4.0, true },               // 1000 bytes at 0.25 bytes/ms
            { 0, 100, 1000, 3.6, true },          // the first step: no sample, still the kept pace
            { 0, 200, 1200, 3.2, true },          // one sample only
            { 0, 300, 1400, 1.4, false } } },     // two over 400 ms: 700 bytes at 0.5 bytes/ms
        { "each kind moves over on its own: a measured erase, a write still at the kept pace",
          { none, 0.1, 0.5 },
          { { Kind::erase, 400 }, { Kind::write, 1000 } },
          { { 0, 0, 0, 6.0, true },               // 400 / 0.1 + 1000 / 0.5 ms
            { 0, 100, 100, 5.0, true },
            { 0, 200, 300, 4.0, true },
            { 0, 300, 500, 2.2, true },           // the erase measured at 0.5 bytes/ms; the write kept
            { 1, 100, 5000, 1.8, true } } },
        { "a kind without a kept rate or one of its own says nothing, kept rates or not",
          { none, 0.1, none },
          { { Kind::erase, 400 }, { Kind::write, 1000 } },
          { { 0, 0, 0, nothing, false }, { 0, 100, 100, nothing, false } } },
        { "a kept rate that is no rate is not used",
          { none, none, -1.0 },
          { { Kind::write, 1000 } },
          { { 0, 0, 0, nothing, false } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TimeEstimate e;
        e.start (c.segments, 0.0);
        e.seed (c.kept);
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            const auto& s = c.steps[i];
            SCOPED_TRACE ("step " + std::to_string (i));
            if (i > 0)
                e.progress (s.index, s.done, s.ms);
            const auto left = e.remaining (s.ms);
            if (s.expectSeconds == nothing)
            {
                EXPECT_FALSE (left);
                continue;
            }
            ASSERT_TRUE (left);
            EXPECT_NEAR (left->seconds, s.expectSeconds, 1e-9);
            EXPECT_EQ (left->fromKeptPace, s.fromKeptPace);
        }
        // A kept rate in use is never handed on as this run's own.
        if (c.steps.back().fromKeptPace)
        {
            EXPECT_FALSE (e.measuredRates()[(size_t) c.segments.back().kind]);
        }
    }
}

// Between progress calls the kept pace counts down too, by no more than the last step.
TEST (TimeEstimate, AKeptPaceCountsDownByNoMoreThanTheStepInFlight)
{
    TimeEstimate e;
    e.start ({ { Kind::write, 1000 } }, 0.0);
    e.seed ({ std::nullopt, std::nullopt, 0.25 });
    EXPECT_NEAR (e.remaining (30000.0)->seconds, 4.0, 1e-9); // no step seen yet: its size is unknown
    e.progress (0, 100, 1000.0);
    EXPECT_NEAR (e.remaining (1200.0)->seconds, 3.4, 1e-9);
    EXPECT_NEAR (e.remaining (60000.0)->seconds, 3.2, 1e-9); // a stalled module: one step of 100 bytes
    e.start ({ { Kind::write, 1000 } }, 0.0);
    EXPECT_FALSE (e.remaining (0.0)) << "a new start forgets the kept pace";
}
} // namespace
} // namespace corvane
