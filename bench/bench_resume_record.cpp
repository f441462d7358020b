// What recording an update's progress costs: one record written beside its place, put on
// the disk and renamed onto it, after every verified block of 128 KiB. The realistic
// module spends 3.5 s (Kp300, the fastest wire) to 23 s (Kp800) on such a block: the
// record must stay under 1 % of that.
#include "support/ScratchFolder.h"
#include "update/ResumeRecord.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_WriteResumeRecord (benchmark::State& state)
{
    corvane::test::ScratchFolder scratch ("corvane-bench-record-");
    const auto file = scratch.file ("update-progress.json");
    corvane::ResumeRecord record;
    record.identity = { juce::String::repeatedString ("ab", 32), 0x800000, "Kp800", juce::String::repeatedString ("0f", 32),
                        "QZT242", "NOR128_T", "qzt242", 64 };
    record.time = "2026-12-18T14:00:00.000Z";
    int block = 0;
    for (auto _ : state)
    {
        record.verifiedBlocks = 1 + block++ % 64;
        record.lastImageOffset = (record.verifiedBlocks - 1) * 0x20000;
        if (! corvane::writeResumeRecord (file, record))
            state.SkipWithError ("the record was not written");
    }
}
BENCHMARK (BM_WriteResumeRecord)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
