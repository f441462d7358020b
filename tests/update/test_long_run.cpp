// Covers: update/EventHandling.cpp, update/UpdateRun.cpp, update/KeptPaceBook.cpp, update/FirmwareSelection.cpp, update/FlashOperations.cpp, update/FlashOperationRun.cpp, update/RunWatching.cpp, update/WorkflowWatch.cpp, update/StepMachine.cpp, update/UpdateController.cpp, update/UpdateModes.cpp, update/UpdateProcedures.cpp, link/Communication.cpp, link/Discovery.cpp, link/FileOperations.cpp, link/PortSharing.cpp, sim/DemoFiles.cpp, sim/ModuleFaults.cpp, sim/ModulePresets.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, platform/MessagePump.cpp
// The long run: a hundred updates of qzt242 one after the other in one process, each with
// a random fault from the list (a fixed seed), each starting from the flash the run
// before left behind; an update that ends with its warning is done again without the
// fault. No run may claim success over a flash that differs from its image, none may
// hang, and neither the heap nor the open files may grow from update to update.
#include "FaultRuns.h"

#include <dirent.h>
#include <malloc.h>
#include <iostream>
#include <random>

namespace corvane::test
{
namespace
{
size_t heapInUse() { return mallinfo2().uordblks; } // 0 under AddressSanitizer, whose LeakSanitizer looks instead

int openFiles()
{
    int count = 0;
    if (DIR* dir = opendir ("/proc/self/fd"))
    {
        while (readdir (dir) != nullptr)
            ++count;
        closedir (dir);
    }
    return count;
}

const FaultKind faultList[] = { FaultKind::dropPacket, FaultKind::badChecksum, FaultKind::silence,   FaultKind::status03,
                                FaultKind::status02,   FaultKind::bitFlip,     FaultKind::unplug,    FaultKind::rejectDrivers,
                                FaultKind::secondModule, FaultKind::lateReply, FaultKind::badBlock };

class LongRun : public FaultRuns
{
public:
    // The warnings a fault may end a run with, and nothing else.
    bool isFaultWarning (const Warning& w) const
    {
        const juce::StringArray texts { "Device has no response!", "There is somgthing wrong when writing!",
                                        "There are more than one Flash connected!",
                                        "There is no suitable driver! " + drivers().getFullPathName() };
        if (w.title == "No module detected")
            return w.text == "Please launch the app again or connect the module.";
        return w.title == "warning" && texts.contains (w.text);
    }
};

TEST_F (LongRun, AHundredUpdatesWithRandomFaultsInOneProcess)
{
    const auto config = presetConfig ("qzt242");
    writeDriver ("fit.bin", config.driver);
    writeAllSupportFiles();
    // Two versions in turn, so that every update changes the flash.
    const juce::File images[] = { writeImage ("Kp300_V2.00.bin", ImageSpec { 0x90000, true, true, "V2.00", true, 21 }),
                                  writeImage ("Kp300_V2.01.bin", ImageSpec { 0x90000, true, true, "V2.01", true, 22 }) };

    // A run without faults counts what each fault acts on in one update.
    ASSERT_TRUE (runUpdate (config, {}, images[1], false));
    ASSERT_TRUE (successShown());
    int occurrences[faultKindCount] {};
    for (int k = 0; k < faultKindCount; ++k)
        occurrences[k] = std::max (1, module->faultOccurrences ((FaultKind) k));
    occurrences[(int) FaultKind::secondModule] = module->framesSeen (modulewire::HostFrame::identifyQuery);
    auto flash = flashLeftBehind();

    std::mt19937 random (16);
    constexpr int runs = 100;
    int updated = 0, warned = 0, secondRunsUpdated = 0, falseSuccesses = 0, hangs = 0;
    size_t heapAtRun10 = 0;
    int filesAtRun10 = 0;
    for (int run = 1; run <= runs; ++run)
    {
        const auto kind = faultList[random() % std::size (faultList)];
        ModuleFault fault { kind, 1 + (int) (random() % (unsigned) occurrences[(int) kind]) };
        if (kind == FaultKind::bitFlip)
            fault.byteInBlock = (int) (random() % 4096);
        auto faulty = config;
        faulty.faults = { fault };
        const auto& image = images[run % 2];
        SCOPED_TRACE ("run " + juce::String (run) + ": " + faultText (faulty.faults));

        const bool ended = runUpdate (faulty, flash, image, kind == FaultKind::lateReply);
        hangs += ended ? 0 : 1;
        EXPECT_TRUE (ended) << "the run neither succeeded nor warned";
        if (successShown())
        {
            ++updated;
            const bool holds = flashHolds (image, 0, 0, image.getSize());
            falseSuccesses += holds ? 0 : 1;
            EXPECT_TRUE (holds);
            EXPECT_TRUE (view.warnings.empty()) << view.lastWarning();
        }
        else if (ended)
        {
            ++warned;
            ASSERT_EQ (view.warnings.size(), 1u);
            EXPECT_TRUE (isFaultWarning (view.warnings[0])) << view.warnings[0].title << ": " << view.warnings[0].text;

            // Again, without the fault, on what the failed run left behind.
            EXPECT_TRUE (runUpdate (config, flashLeftBehind(), image, false));
            const bool holds = successShown() && flashHolds (image, 0, 0, image.getSize());
            EXPECT_TRUE (holds) << "second run: " << view.lastWarning();
            secondRunsUpdated += holds ? 1 : 0;
        }
        flash = flashLeftBehind();

        if (run == 10)
        {
            heapAtRun10 = heapInUse();
            filesAtRun10 = openFiles();
        }
    }
    const auto heapGrowth = (int64_t) heapInUse() - (int64_t) heapAtRun10;
    std::cout << "long run: " << runs << " updates with a fault each: " << updated << " updated, " << warned
              << " ended with their warning and " << secondRunsUpdated << " of those updated by a second run; "
              << falseSuccesses << " false successes, " << hangs << " hangs; heap "
              << heapInUse() << " bytes in use (" << heapGrowth << " since run 10), " << openFiles() << " open files\n";
    EXPECT_EQ (falseSuccesses, 0);
    EXPECT_EQ (hangs, 0);
    EXPECT_EQ (secondRunsUpdated, warned);
    EXPECT_EQ (openFiles(), filesAtRun10);
    EXPECT_LT (heapGrowth, 64 * 1024);
}

} // namespace
} // namespace corvane::test
