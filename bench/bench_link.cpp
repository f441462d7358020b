// The device link against the virtual module in manual delivery: what a write and a
// read of N MiB cost the host, and that programming one 128 KiB block of an image
// costs the same whatever the image's size: only the blocks it sends are read.
#include "link/Communication.h"
#include "update/ReadBackCompare.h"
#include "sim/VirtualModule.h"
#include "support/MessagePump.h"
#include "support/PatternBytes.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
using namespace corvane;

struct QuietPlatform : Platform
{
    void relaunch() override {}
    void sleepMs (int) override {}
    void setScreenSaverEnabled (bool) override {}
    void stopMessageLoop() override {}
};

struct LastEvent : juce::MessageListener
{
    void handleMessage (const juce::Message& m) override
    {
        code = dynamic_cast<const CCustomMessage&> (m).code;
        ++count;
    }
    int code = -1;
    int count = 0;
};

// A linked module of the given preset with its driver uploaded.
struct Rig
{
    explicit Rig (const char* preset) : config (*modulePreset (preset))
    {
        folder.createDirectory();
        module = std::make_unique<VirtualModule> (bus, config);
        link = std::make_unique<communication> (nullptr, bus, platform);
        link->setListener (&events);
        link->useManualTimer (true);
        link->scanPorts();
        settle();
        const auto driver = makeDriverBytes (config.driver);
        run ([&] { link->loadDriverData (driver.data(), driver.size()); });
    }
    ~Rig()
    {
        link.reset();
        module.reset();
        folder.deleteRecursively();
    }

    void settle()
    {
        test::runUntil ([] { return false; }, [this] { return bus.deliverPending(); });
    }
    // Runs one operation to its end event; false when it ended otherwise.
    bool run (const std::function<void()>& operation, int endCode = 0)
    {
        const int before = events.count;
        operation();
        settle();
        return events.count > before && events.code == endCode;
    }
    juce::File file (const char* name, const std::vector<uint8_t>& bytes)
    {
        auto f = folder.getChildFile (name);
        f.replaceWithData (bytes.data(), bytes.size());
        return f;
    }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("corvane-bench-link", "", false);
    ModuleConfig config;
    VirtualMidiBus bus;
    std::unique_ptr<VirtualModule> module;
    QuietPlatform platform;
    LastEvent events;
    std::unique_ptr<communication> link;
};

void BM_WriteThroughLink (benchmark::State& st)
{
    Rig rig ("qzt242");
    const auto bytes = (size_t) st.range (0) << 20;
    const auto image = rig.file ("image.bin", corvane::test::patternBytes (bytes, 7));
    for (auto _ : st)
        if (! rig.run ([&] { rig.link->writeFileRegion (image, 0, 0, 0, 0); }))
            st.SkipWithError ("the write did not complete");
    st.SetBytesProcessed (st.iterations() * (int64_t) bytes);
}
BENCHMARK (BM_WriteThroughLink)->Arg (1)->Arg (4)->Unit (benchmark::kMillisecond);

void BM_ReadThroughLink (benchmark::State& st)
{
    Rig rig ("qzt242");
    const auto bytes = (size_t) st.range (0) << 20;
    const auto content = corvane::test::patternBytes (bytes, 7);
    rig.module->loadFlash (0, content.data(), content.size());
    const auto target = rig.folder.getChildFile ("read.bin");
    for (auto _ : st)
        if (! rig.run ([&] {
                if (rig.link->openReadTarget (target, 0, 0, (int) (bytes / 2)))
                    rig.link->startRead();
            }))
            st.SkipWithError ("the read did not complete");
    st.SetBytesProcessed (st.iterations() * (int64_t) bytes);
}
BENCHMARK (BM_ReadThroughLink)->Arg (1)->Arg (4)->Unit (benchmark::kMillisecond);

// One 128 KiB block per iteration, walking through images of 8 and 96 MiB: the time
// per block stays the same, because only the block is read from the image file.
void BM_ProgramBlockOfImage (benchmark::State& st)
{
    Rig rig ("full-size");
    const auto imageBytes = (int64_t) st.range (0) << 20;
    const auto image = rig.file ("image.bin", corvane::test::patternBytes ((size_t) imageBytes, 7));
    constexpr int blockWords = 0x10000; // 128 KiB
    // The first block loads the image; the steady state is what the loop measures.
    if (! rig.run ([&] { rig.link->programFile (image, 0, 0, 0, blockWords); }))
        st.SkipWithError ("the first block was not programmed");
    int64_t block = 1;
    for (auto _ : st)
    {
        const int words = (int) (block * blockWords % (imageBytes / 2));
        if (! rig.run ([&] { rig.link->programFile (image, 0, words, words, blockWords); }))
            st.SkipWithError ("the block was not programmed");
        ++block;
    }
    st.SetBytesProcessed (st.iterations() * 2 * blockWords);
    st.counters["image_MiB"] = (double) st.range (0);
}
BENCHMARK (BM_ProgramBlockOfImage)->Arg (8)->Arg (96)->Unit (benchmark::kMillisecond);

// The erase of one 256 KiB step: no scratch area is allocated for it.
void BM_EraseStep (benchmark::State& st)
{
    Rig rig ("full-size");
    for (auto _ : st)
        if (! rig.run ([&] { rig.link->eraseRegion (0, 0, 0x20000); }, 43))
            st.SkipWithError ("the erase did not complete");
}
BENCHMARK (BM_EraseStep)->Unit (benchmark::kMicrosecond);

// Verifying one 128 KiB block of a read-back file against the image.
void BM_Verify128KiB (benchmark::State& st)
{
    Rig rig ("qzt242");
    const auto content = corvane::test::patternBytes (0x40000, 7);
    const auto image = rig.file ("image.bin", content);
    // The link compares only the file a read filled whole: the block is read once.
    rig.module->loadFlash (0x20000, content.data() + 0x20000, 0x20000);
    const auto readBack = rig.folder.getChildFile ("compare.rom");
    if (! rig.run ([&] {
            if (rig.link->openReadTarget (readBack, 0, 0x10000, 0x10000))
                rig.link->startRead();
        }))
        st.SkipWithError ("the block was not read back");
    std::FILE* opened = openFileForReading (image);
    for (auto _ : st)
        if (compareReadBack (*rig.link, opened, (int32_t) content.size(), 0x20000, readBack) != 0)
            st.SkipWithError ("the verify failed");
    if (opened != nullptr)
        std::fclose (opened);
    test::pumpMessages();
    st.SetBytesProcessed (st.iterations() * 0x20000);
}
BENCHMARK (BM_Verify128KiB)->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce; // the link posts its events to the message thread
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
