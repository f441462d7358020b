// Whole updates of `full-size` images through the real workflow, link and virtual bus
// against the instant virtual module, the bus delivering on its own thread as a real
// port does. For each image size it prints wall time, CPU time, MiB/s, peak resident
// memory, the ratio to a lower bound measured in the same run, and the time from a
// module reply to the next frame the host sends. CPU time counts every thread of the
// process (the message thread, the bus's thread, the module), and how much of it the
// system spent (thread wake-ups, the messages' hand-offs, file and memory work).
//
//   build/bench/bench_whole_update [--sizes 64,192] [--repeat 3]
//
// The module starts with an older image of the same size in its flash, as a module
// from the field does. Each run is a process of its own (this program started again with --one), so that
// its peak resident memory is its own. The lower bound is the byte work that both sides
// of an update must do, done once over the same image with the project's own codec
// routines: the host packs 7-in-8, the module unpacks and programs, the module packs the
// read-back with its checksum trailer, the host unpacks, checks the trailer and compares;
// the fastest of three passes counts.
#include "cli/ConsolePlatform.h"
#include "cli/ConsoleView.h"
#include "RunEnding.h"
#include "sim/DemoFolder.h"
#include "cli/MessageLoop.h"
#include "cli/Options.h"
#include "link/SysEx.h"
#include "sim/ModuleWire.h"
#include "sim/VirtualMidiBus.h"
#include "sim/VirtualModule.h"
#include "sim/WatchedMidiPorts.h"
#include "update/UpdateController.h"
#include "support/OlderImage.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <atomic>
#include <vector>

namespace
{
using namespace corvane;
using Clock = std::chrono::steady_clock;

constexpr const char* preset = "full-size";

double secondsSince (Clock::time_point start)
{
    return std::chrono::duration<double> (Clock::now() - start).count();
}

// CPU time of the whole process, all threads: in user mode and in the system's.
struct CpuSeconds
{
    double user = 0, system = 0;
};

CpuSeconds cpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec / 1e6; };
    return { seconds (usage.ru_utime), seconds (usage.ru_stime) };
}

double peakResidentMiB()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_maxrss / 1024.0; // KiB on Linux
}

//==============================================================================
// The lower bound: the byte work of one update, block by block over the image file.
double lowerBoundPassSeconds (const juce::File& image)
{
    std::FILE* file = std::fopen (image.getFullPathName().toRawUTF8(), "rb");
    if (file == nullptr)
        return -1.0;
    const auto start = Clock::now();
    std::vector<uint8_t> chunk (1 << 20);
    std::array<uint8_t, sysex::packedBlockSize> packed {};
    std::array<uint8_t, sysex::blockSize> page {}, unpacked {};
    std::array<uint8_t, sysex::checksumBlockSize> readBack {}, received {};
    std::vector<uint8_t> wire (modulewire::packedSize (readBack.size()));
    bool good = true;
    for (;;)
    {
        const auto got = std::fread (chunk.data(), 1, chunk.size(), file);
        if (got == 0)
            break;
        for (size_t at = 0; at + sysex::blockSize <= got; at += sysex::blockSize)
        {
            const uint8_t* block = chunk.data() + at;
            // Host: pack the block for the wire.
            const auto packedSize = sysex::pack7in8 (block, sysex::blockSize, packed.data(), packed.size());
            // Module: unpack it and program an erased page (programming clears bits).
            good &= modulewire::unpackBlock (packed.data(), packedSize, unpacked.data());
            page.fill (0xFF);
            for (size_t i = 0; i < page.size(); ++i)
                page[i] &= unpacked[i];
            // Module: the read-back, the block and its trailer packed for the wire.
            std::memcpy (readBack.data(), page.data(), page.size());
            const auto trailer = modulewire::trailer (page.data());
            std::copy (trailer.begin(), trailer.end(), readBack.begin() + sysex::blockSize);
            modulewire::packInto (readBack.data(), readBack.size(), wire.data());
            // Host: unpack, check the trailer, compare with the image.
            int position = 0;
            sysex::unpack7in8 (wire.data(), wire.size(), received.data(), position, sysex::checksumBlockSize);
            good &= sysex::blockChecksumMatches (received.data());
            good &= std::memcmp (received.data(), block, sysex::blockSize) == 0;
        }
    }
    std::fclose (file);
    const auto seconds = secondsSince (start);
    return good ? seconds : -1.0;
}

// The fastest of a few passes: other load on the machine only ever adds time.
double lowerBoundSeconds (const juce::File& image)
{
    double best = lowerBoundPassSeconds (image);
    for (int pass = 1; pass < 3 && best > 0.0; ++pass)
        best = std::min (best, lowerBoundPassSeconds (image));
    return best;
}

//==============================================================================
// The time from each message the host receives to the next frame it sends. Replies
// arrive on the bus's thread, frames leave from the message thread, which alone keeps
// the samples; nothing here takes a lock that the two threads would share.
class ReplyToFrameTimes final : public WireWatcher
{
public:
    void hostReceived (const uint8_t*, size_t) override
    {
        lastReceived.store (Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        waiting.store (true, std::memory_order_release);
    }

    void hostSent (const uint8_t*, size_t) override
    {
        const auto now = Clock::now().time_since_epoch().count();
        if (waiting.exchange (false, std::memory_order_acquire))
            microseconds.push_back ((float) ((double) (now - lastReceived.load (std::memory_order_relaxed)) / 1000.0));
    }

    // The q-quantile (0..1) in microseconds; once the run has ended.
    double quantile (double q)
    {
        if (microseconds.empty())
            return 0.0;
        const auto at = (size_t) std::min<double> ((double) microseconds.size() - 1, q * (double) microseconds.size());
        std::nth_element (microseconds.begin(), microseconds.begin() + (std::ptrdiff_t) at, microseconds.end());
        return microseconds[at];
    }

    size_t count() const { return microseconds.size(); }

private:
    static_assert (std::is_same_v<Clock::duration, std::chrono::nanoseconds>);
    std::atomic<Clock::rep> lastReceived { 0 };
    std::atomic<bool> waiting { false };
    std::vector<float> microseconds;
};

// Runs the workflow as corvane-update does: wait for UPDATE, choose the image, press it.
bool runWorkflow (const juce::File& folder, const DemoFolder& demo, MidiPortSystem& ports, std::FILE* out)
{
    cli::ConsoleView view (out, false, out);
    cli::ConsolePlatform platform (true);
    UpdateController controller (folder, ports, platform, view);
    RunEnding ending;
    controller.setOutcomes (&ending);
    controller.start();
    bool pressed = false;
    while (! ending.success)
    {
        if (ending.failed() || view.quitRequested())
            return false;
        if (! pressed && ending.versionKnown && view.updateEnabled())
        {
            pressed = true;
            controller.selectModel (cli::modelIndexOf (demo.model));
            controller.chooseFirmwareFile (demo.image);
            if (! view.updateEnabled())
                return false;
            controller.pressUpdate();
            continue;
        }
        cli::dispatchNextMessage(); // the message loop of corvane-update
    }
    return true;
}

bool flashEqualsImage (const VirtualModule& module, const juce::File& image)
{
    std::FILE* file = std::fopen (image.getFullPathName().toRawUTF8(), "rb");
    if (file == nullptr)
        return false;
    std::vector<uint8_t> chunk (1 << 20);
    bool same = true;
    for (uint64_t at = 0; same;)
    {
        const auto got = std::fread (chunk.data(), 1, chunk.size(), file);
        if (got == 0)
            break;
        same = module.readFlash (at, got) == std::vector<uint8_t> (chunk.begin(), chunk.begin() + (std::ptrdiff_t) got);
        at += got;
    }
    std::fclose (file);
    return same;
}

// One update in this process; prints one line of name=value pairs.
int runOne (int sizeMiB)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("corvane-bench-update", "", false);
    DemoFolder demo;
    juce::String error;
    if (! makeDemoFolder (folder, preset, (int64_t) sizeMiB << 20, demo, error))
    {
        std::fprintf (stderr, "bench_whole_update: %s\n", error.toRawUTF8());
        return 1;
    }

    const auto lowerBound = lowerBoundSeconds (demo.image);

    std::FILE* sink = std::fopen ("/dev/null", "w");
    VirtualMidiBus bus (VirtualMidiBus::Delivery::threaded);
    VirtualModule module (bus, *modulePreset (preset));
    // As a module from the field, it holds an older image where the new one goes: its
    // flash exists before the update, and every erase has something to clear.
    test::loadOlderImage (module, (uint64_t) sizeMiB << 20);
    ReplyToFrameTimes times;
    WatchedMidiPorts ports (bus, times);

    const auto cpuBefore = cpuSeconds();
    const auto start = Clock::now();
    const bool ok = runWorkflow (folder, demo, ports, sink);
    const auto wall = secondsSince (start);
    const auto cpuAfter = cpuSeconds();
    const auto user = cpuAfter.user - cpuBefore.user, system = cpuAfter.system - cpuBefore.system;
    const auto peak = peakResidentMiB();
    std::fclose (sink);

    const bool same = ok && flashEqualsImage (module, demo.image);
    folder.deleteRecursively();
    if (! ok || ! same || lowerBound <= 0.0)
    {
        std::fprintf (stderr, "bench_whole_update: the %d MiB update %s\n", sizeMiB,
                      ! ok ? "did not succeed" : ! same ? "left a flash that differs from the image" : "lower bound failed");
        return 1;
    }
    std::printf ("size_mib=%d wall_s=%.4f cpu_s=%.4f system_s=%.4f lower_bound_s=%.4f peak_rss_mib=%.1f gap_p50_us=%.1f "
                 "gap_p99_us=%.1f gap_max_us=%.1f gaps=%zu\n",
                 sizeMiB, wall, user + system, system, lowerBound, peak, times.quantile (0.5), times.quantile (0.99),
                 times.quantile (1.0), times.count());
    return 0;
}

//==============================================================================
using Figures = std::map<juce::String, double>;

bool runChild (int sizeMiB, Figures& figures)
{
    juce::ChildProcess child;
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    if (! child.start (juce::StringArray { self, "--one", juce::String (sizeMiB) }, juce::ChildProcess::wantStdOut))
        return false;
    const auto output = child.readAllProcessOutput();
    if (child.getExitCode() != 0)
        return false;
    for (const auto& pair : juce::StringArray::fromTokens (output.trim(), " ", ""))
        figures[pair.upToFirstOccurrenceOf ("=", false, false)] = pair.fromFirstOccurrenceOf ("=", false, false).getDoubleValue();
    return figures.count ("wall_s") == 1;
}

struct Spread
{
    double median = 0, low = 0, high = 0;
};

Spread spreadOf (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return { values[values.size() / 2], values.front(), values.back() };
}

juce::String show (const Spread& s, int decimals)
{
    return juce::String (s.median, decimals) + " (" + juce::String (s.low, decimals) + ".." + juce::String (s.high, decimals) + ")";
}

int runAll (const std::vector<int>& sizes, int repeat)
{
    std::map<int, std::vector<Figures>> runs;
    for (int r = 0; r < repeat; ++r)
        for (const auto size : sizes)
        {
            Figures figures;
            if (! runChild (size, figures))
            {
                std::fprintf (stderr, "bench_whole_update: the run of %d MiB failed\n", size);
                return 1;
            }
            runs[size].push_back (figures);
        }

    std::printf ("%d run(s) per size; median (lowest..highest)\n", repeat);
    for (const auto& [size, list] : runs)
    {
        auto column = [&list = list] (const std::function<double (Figures&)>& f) {
            std::vector<double> values;
            for (auto figures : list)
                values.push_back (f (figures));
            return spreadOf (values);
        };
        const auto mib = (double) size;
        std::printf ("\n%d MiB image\n", size);
        std::printf ("  wall time          %s s\n", show (column ([] (Figures& f) { return f["wall_s"]; }), 3).toRawUTF8());
        std::printf ("  CPU time           %s s\n", show (column ([] (Figures& f) { return f["cpu_s"]; }), 3).toRawUTF8());
        std::printf ("    in the system    %s s\n", show (column ([] (Figures& f) { return f["system_s"]; }), 3).toRawUTF8());
        std::printf ("  image per second   %s MiB/s\n", show (column ([mib] (Figures& f) { return mib / f["wall_s"]; }), 1).toRawUTF8());
        std::printf ("  lower bound        %s s\n", show (column ([] (Figures& f) { return f["lower_bound_s"]; }), 3).toRawUTF8());
        std::printf ("  wall / lower bound %s\n", show (column ([] (Figures& f) { return f["wall_s"] / f["lower_bound_s"]; }), 2).toRawUTF8());
        std::printf ("  CPU / lower bound  %s\n", show (column ([] (Figures& f) { return f["cpu_s"] / f["lower_bound_s"]; }), 2).toRawUTF8());
        std::printf ("  peak resident      %s MiB\n", show (column ([] (Figures& f) { return f["peak_rss_mib"]; }), 1).toRawUTF8());
        std::printf ("  peak / image       %s\n", show (column ([mib] (Figures& f) { return f["peak_rss_mib"] / mib; }), 3).toRawUTF8());
        std::printf ("  reply to next frame: median %s us, 99th percentile %s us, highest %s us (%.0f replies)\n",
                     show (column ([] (Figures& f) { return f["gap_p50_us"]; }), 1).toRawUTF8(),
                     show (column ([] (Figures& f) { return f["gap_p99_us"]; }), 1).toRawUTF8(),
                     show (column ([] (Figures& f) { return f["gap_max_us"]; }), 0).toRawUTF8(), list.front().at ("gaps"));
    }

    // Time per MiB of the largest size against the smallest, paired run by run.
    if (sizes.size() >= 2)
    {
        const auto small = *std::min_element (sizes.begin(), sizes.end());
        const auto large = *std::max_element (sizes.begin(), sizes.end());
        std::vector<double> ratios;
        for (int r = 0; r < repeat; ++r)
            ratios.push_back ((runs[large][(size_t) r]["wall_s"] / large) / (runs[small][(size_t) r]["wall_s"] / small));
        std::printf ("\ntime per MiB, %d MiB against %d MiB: %s\n", large, small, show (spreadOf (ratios), 3).toRawUTF8());
    }
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::StringArray args (argv + 1, argc - 1);
    if (args.size() == 2 && args[0] == "--one")
        return runOne (args[1].getIntValue());

    std::vector<int> sizes { 64, 192 };
    int repeat = 3;
    for (int i = 0; i + 1 < args.size(); i += 2)
    {
        if (args[i] == "--sizes")
        {
            sizes.clear();
            for (const auto& s : juce::StringArray::fromTokens (args[i + 1], ",", ""))
                if (s.getIntValue() > 0)
                    sizes.push_back (s.getIntValue());
        }
        else if (args[i] == "--repeat")
            repeat = std::max (1, args[i + 1].getIntValue());
    }
    if (sizes.empty() || args.size() % 2 != 0)
    {
        std::fprintf (stderr, "usage: bench_whole_update [--sizes 64,192] [--repeat 3]\n");
        return 2;
    }
    return runAll (sizes, repeat);
}
