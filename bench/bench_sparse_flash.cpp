// A full-size flash (192 MiB, 0x600 sectors of 128 KiB) costs only what is written
// to it: the counters report the bytes held after erasing all of it and writing
// the given number of KiB, through the flash model and through the wire.
#include "link/SysEx.h"
#include "sim/SparseFlash.h"
#include "sim/VirtualModule.h"

#include <benchmark/benchmark.h>
#include <vector>

namespace
{
using namespace corvane;

constexpr uint64_t fullSize = 0xC000000;
constexpr uint64_t sectorSize = 0x20000;

std::vector<uint8_t> pattern (size_t count)
{
    std::vector<uint8_t> bytes (count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = (uint8_t) (i * 7 + 3);
    return bytes;
}

void BM_FullSizeFlashEraseAllThenWrite (benchmark::State& state)
{
    const auto written = (size_t) state.range (0) * 1024;
    const auto data = pattern (4096);
    size_t held = 0;
    for (auto _ : state)
    {
        SparseFlash flash;
        for (uint64_t at = 0; at < fullSize; at += sectorSize)
            flash.erase (at, sectorSize);
        // Spread over the whole range, the last block at the very end.
        const size_t blocks = written / 4096;
        for (size_t b = 0; b < blocks; ++b)
        {
            const uint64_t at = blocks == 1 ? fullSize - 4096 : (fullSize - 4096) / (blocks - 1) / 4096 * 4096 * b;
            flash.program (at, data.data(), data.size());
        }
        held = flash.bytesAllocated();
        benchmark::DoNotOptimize (held);
    }
    state.counters["flash_bytes"] = (double) fullSize;
    state.counters["written_bytes"] = (double) written;
    state.counters["allocated_bytes"] = (double) held;
}
BENCHMARK (BM_FullSizeFlashEraseAllThenWrite)->Arg (0)->Arg (4)->Arg (1024)->Arg (16 * 1024)->Unit (benchmark::kMillisecond);

// The same through the wire: the full-size module erases sectors and programs
// blocks from data-block frames, delivered by the bus in manual mode.
void BM_FullSizeModuleWriteOverTheWire (benchmark::State& state)
{
    const auto blocks = (size_t) state.range (0);
    const auto data = pattern (4096);
    size_t held = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        VirtualMidiBus bus;
        auto module = std::make_unique<VirtualModule> (bus, *modulePreset ("full-size"));
        auto out = bus.openOutput (0);
        const size_t before = module->flashBytesAllocated();
        state.ResumeTiming();

        sysex::Frame frame;
        const int32_t base = 0xBF00000; // the top MiB of 192 MiB
        for (int32_t at = base; at < (int32_t) fullSize; at += (int32_t) sectorSize)
        {
            sysex::buildSectorErase (frame, at);
            out->sendSysEx (frame.data(), frame.size);
        }
        sysex::buildWriteAddress (frame, base);
        out->sendSysEx (frame.data(), frame.size);
        for (size_t b = 0; b < blocks; ++b)
        {
            sysex::buildDataBlock (frame, data.data());
            out->sendSysEx (frame.data(), frame.size);
            bus.deliverPending();
        }
        bus.deliverPending();
        held = module->flashBytesAllocated() - before;

        state.PauseTiming();
        out.reset();
        module.reset();
        state.ResumeTiming();
    }
    state.counters["written_bytes"] = (double) (blocks * 4096);
    state.counters["allocated_bytes"] = (double) held;
    state.SetBytesProcessed ((int64_t) (state.iterations() * blocks * 4096));
}
BENCHMARK (BM_FullSizeModuleWriteOverTheWire)->Arg (1)->Arg (256)->Unit (benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
