// Per-block costs of the wire format: every 4096-byte block of an update is packed
// once on the way out, and unpacked and checksummed once on the way back; with
// --trace each data frame also becomes a line of the trace file.
#include "link/SysEx.h"
#include "sim/WireTrace.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

using namespace corvane::sysex;

namespace
{
std::vector<uint8_t> randomBlock (size_t size)
{
    std::mt19937 rng (42);
    std::vector<uint8_t> block (size);
    for (auto& b : block)
        b = static_cast<uint8_t> (rng());
    return block;
}

void BM_PackBlock (benchmark::State& state)
{
    const auto block = randomBlock (blockSize);
    std::vector<uint8_t> out (packedBlockSize);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (pack7in8 (block.data(), block.size(), out.data(), out.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed (state.iterations() * blockSize);
}
BENCHMARK (BM_PackBlock);

void BM_BuildDataBlockFrame (benchmark::State& state)
{
    const auto block = randomBlock (blockSize);
    Frame frame;
    for (auto _ : state)
    {
        buildDataBlock (frame, block.data());
        benchmark::DoNotOptimize (frame.bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed (state.iterations() * blockSize);
}
BENCHMARK (BM_BuildDataBlockFrame);

void BM_UnpackBlock (benchmark::State& state)
{
    const auto block = randomBlock (blockSize);
    std::vector<uint8_t> payload (packedBlockSize);
    pack7in8 (block.data(), block.size(), payload.data(), payload.size());
    std::vector<uint8_t> buffer (checksumBlockSize);
    for (auto _ : state)
    {
        int position = 0;
        benchmark::DoNotOptimize (unpack7in8 (payload.data(), payload.size(), buffer.data(), position, checksumBlockSize));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed (state.iterations() * blockSize);
}
BENCHMARK (BM_UnpackBlock);

void BM_ChecksumBlock (benchmark::State& state)
{
    auto block = randomBlock (checksumBlockSize);
    const auto trailer = checksumTrailer (block.data());
    std::copy (trailer.begin(), trailer.end(), block.begin() + blockSize);
    for (auto _ : state)
        benchmark::DoNotOptimize (blockChecksumMatches (block.data()));
    state.SetBytesProcessed (state.iterations() * blockSize);
}
BENCHMARK (BM_ChecksumBlock);

// One traced data frame: about 14 KB of text. A 192 MiB update traces 98,304 of them
// (writes and read-backs), so a microsecond here is a tenth of a second there.
void BM_TraceDataBlockFrame (benchmark::State& state)
{
    const auto block = randomBlock (blockSize);
    Frame frame;
    buildDataBlock (frame, block.data());
    const auto file = juce::File::createTempFile ("trace-bench.txt");
    {
        corvane::WireTrace trace;
        if (! trace.setFile (file))
            state.SkipWithError ("cannot write the trace file");
        for (auto _ : state)
            trace.hostSent (frame.data(), frame.size);
    }
    state.SetBytesProcessed (state.iterations() * blockSize);
    file.deleteFile();
}
BENCHMARK (BM_TraceDataBlockFrame);
} // namespace

BENCHMARK_MAIN();
