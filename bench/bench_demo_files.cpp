// Writing test images: the largest image (192 MiB) must be written in well under a
// few seconds, or every whole-update test and the demo would crawl.
#include "sim/DemoFiles.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
void BM_FillImageChunk (benchmark::State& state)
{
    const corvane::ImageSpec spec { 0xC000000 };
    std::vector<uint8_t> chunk (1 << 20);
    int64_t offset = 0;
    for (auto _ : state)
    {
        corvane::fillImageBytes (spec, offset, chunk.data(), chunk.size());
        benchmark::ClobberMemory();
        offset = (offset + (int64_t) chunk.size()) % spec.size;
    }
    state.SetBytesProcessed (state.iterations() * (int64_t) chunk.size());
}
BENCHMARK (BM_FillImageChunk);

void BM_WriteFullSizeImage (benchmark::State& state)
{
    const corvane::ImageSpec spec { 0xC000000 };
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("corvane-bench-image", ".bin", false);
    for (auto _ : state)
        if (! corvane::writeImageFile (file, spec))
            state.SkipWithError ("the image could not be written");
    file.deleteFile();
    state.SetBytesProcessed (state.iterations() * spec.size);
}
BENCHMARK (BM_WriteFullSizeImage)->Unit (benchmark::kMillisecond)->Iterations (2);
} // namespace

BENCHMARK_MAIN();
