// Covers: update/EventHandling.cpp, update/UpdateRun.cpp, update/KeptPaceBook.cpp, update/FirmwareSelection.cpp, update/FlashOperations.cpp, update/FlashOperationRun.cpp, update/RunWatching.cpp, update/WorkflowWatch.cpp, update/StepMachine.cpp, update/UpdateController.cpp, update/UpdateModes.cpp, update/UpdateProcedures.cpp, link/Communication.cpp, link/Discovery.cpp, link/FileOperations.cpp, link/PortSharing.cpp, sim/DemoFiles.cpp, sim/ModuleFaults.cpp, sim/ModulePresets.cpp, sim/VirtualMidiBus.cpp, sim/VirtualModule.cpp, platform/MessagePump.cpp
// The fault matrix: every fault of the virtual module, set off at the start of each
// phase of an update, on each route. A run ends either with the success text and a flash
// equal to the image, or with the one warning that belongs to the fault and no success
// text; after every failing run, a second run on the flash it left behind succeeds.
#include "FaultRuns.h"
#include "support/Sanitizers.h"

#include <iostream>
#include <tuple>

namespace corvane::test
{
namespace
{
using modulewire::DecodedFrame;
using modulewire::HostFrame;

enum class Phase
{
    driverSearch, // finding the module, uploading drivers until one fits
    versionRead,  // reading the module's version block
    support,      // the chip routes' support programs, before the first block
    erase,        // sector erases of the blocks
    write,        // programming the blocks
    readBack,     // reading the blocks back
    verify,       // the link's first request after a block was verified
    secondPass    // everything of the second half of split flash
};
constexpr int phaseCount = 8;
const char* const phaseNames[phaseCount] = { "driver search", "version read", "support programs", "erase", "write",
                                             "read-back",     "verify",       "second pass" };

// What a run ends with: the success text, or one of the event table's warnings.
enum class Outcome
{
    na,          // the fault cannot act in this phase: no case
    success,
    noResponse,  // 42
    difference,  // 34
    noModule,    // 2, after the search gave up
    noDriver,    // 10, the program goes on
    twoModules   // 4
};

struct Expected
{
    const char* title;
    const char* text; // nullptr: the Drivers folder's path follows "There is no suitable driver! "
    bool quits;
};

Expected expectedWarning (Outcome o)
{
    switch (o)
    {
        case Outcome::noResponse: return { "warning", "Device has no response!", true };
        case Outcome::difference: return { "warning", "There is somgthing wrong when writing!", true };
        case Outcome::noModule: return { "No module detected", "Please launch the app again or connect the module.", true };
        case Outcome::noDriver: return { "warning", nullptr, false };
        case Outcome::twoModules: return { "warning", "There are more than one Flash connected!", true };
        case Outcome::na:
        case Outcome::success: break;
    }
    return { "", "", false };
}

constexpr auto na = Outcome::na, ok = Outcome::success, r42 = Outcome::noResponse, r34 = Outcome::difference,
               r02 = Outcome::noModule, r10 = Outcome::noDriver, r04 = Outcome::twoModules;

// The table. Rows: faults; columns: the phases in the order above. A fault acts at the
// first thing of its kind that the phase holds (a frame received, a status or packet
// sent, a block programmed or read, a driver checked).
struct Row
{
    FaultKind kind;
    Outcome outcome[phaseCount];
    double laterSeconds = -1.0; // status-02: when the real status follows (the module's default below 0)
};
constexpr double never = 86400.0; // status-02: the real status does not come within the run
const Row table[] = {
    //                           search version support erase write  read   verify second
    { FaultKind::dropPacket,    { na,    ok,     na,     na,   na,    ok,    na,    ok } },
    { FaultKind::badChecksum,   { na,    ok,     na,     na,   na,    ok,    na,    ok } },
    { FaultKind::badBlock,      { na,    r42,    na,     na,   na,    r42,   na,    r42 } },
    { FaultKind::silence,       { r02,   r42,    r42,    r42,  r42,   r42,   r42,   r42 } },
    { FaultKind::status03,      { r42,   na,     r42,    r42,  r42,   na,    r42,   r42 } },
    { FaultKind::status02,      { ok,    na,     ok,     ok,   ok,    na,    ok,    ok } },
    { FaultKind::status02,      { ok,    na,     ok,     ok,   ok,    na,    ok,    ok }, 20.0 },  // busy for 20 s
    { FaultKind::status02,      { r42,   na,     r42,    r42,  r42,   na,    r42,   r42 }, never }, // busy, then nothing
    { FaultKind::bitFlip,       { na,    na,     ok,     na,   r34,   na,    na,    r34 } },
    { FaultKind::lateReply,     { ok,    ok,     r42,    r42,  r42,   r34,   r42,   r42 } },
    { FaultKind::unplug,        { r02,   r42,    r42,    r42,  r42,   r42,   r42,   r42 } },
    { FaultKind::rejectDrivers, { r10,   na,     na,     na,   na,    na,    na,    na } },
    { FaultKind::secondModule,  { r04,   na,     na,     na,   na,    na,    na,    na } },
};
// A bit flipped in a support program is erased again when its block is programmed, so
// the update ends well; a late read packet after the re-request shifts the blocks that
// follow, which the verify then finds.

// Whether a frame the module receives leads to an occurrence of `kind` at once.
bool actsOn (FaultKind kind, HostFrame frame, bool programming)
{
    const bool statusFrame = frame == HostFrame::dataBlock || frame == HostFrame::sectorErase || frame == HostFrame::command05;
    const bool readFrame = frame == HostFrame::readRequest || frame == HostFrame::packetAck;
    switch (kind)
    {
        case FaultKind::silence:
        case FaultKind::unplug: return true;
        case FaultKind::status03:
        case FaultKind::status02: return statusFrame;
        case FaultKind::lateReply: return statusFrame || readFrame || frame == HostFrame::identifyQuery;
        case FaultKind::dropPacket: return readFrame;
        case FaultKind::badChecksum:
        case FaultKind::badBlock: return frame == HostFrame::readRequest;
        case FaultKind::bitFlip: return frame == HostFrame::dataBlock && programming;
        case FaultKind::rejectDrivers: return frame == HostFrame::command05;
        case FaultKind::secondModule: return frame == HostFrame::identifyQuery;
    }
    return false;
}

// Follows the host's frames to tell the phase of the update, and sets the case's fault
// off at the first frame of its phase that it acts on.
struct PhaseTracker
{
    bool routeHasSupport = false;
    bool updatePressed = false;
    int command05AfterUpdate = 0;
    bool programming = false; // data blocks go to flash, not into an upload
    bool secondHalf = false;
    Phase last = Phase::driverSearch;

    FaultKind kind {};
    double laterSeconds = -1.0;
    Phase target {};
    bool armed = false;

    Phase classify (const DecodedFrame& f)
    {
        if (f.kind == HostFrame::writeAddress)
            programming = true;
        else if (f.kind == HostFrame::driverUpload)
            programming = false;
        const bool addressed = f.kind == HostFrame::sectorErase || f.kind == HostFrame::writeAddress || f.kind == HostFrame::readRequest;
        if (addressed && f.byteAddress >= 0x8000000)
            secondHalf = true;

        if (! updatePressed)
            return f.kind == HostFrame::readRequest || f.kind == HostFrame::packetAck ? Phase::versionRead : Phase::driverSearch;
        if (secondHalf)
            return Phase::secondPass;
        if (command05AfterUpdate == 0) // the driver is checked again first
        {
            command05AfterUpdate += f.kind == HostFrame::command05 ? 1 : 0;
            return Phase::driverSearch;
        }
        if (routeHasSupport && command05AfterUpdate == 1)
        {
            command05AfterUpdate += f.kind == HostFrame::command05 ? 1 : 0; // the support program runs
            return Phase::support;
        }
        switch (f.kind)
        {
            case HostFrame::sectorErase: return Phase::erase;
            case HostFrame::writeAddress: return Phase::write;
            case HostFrame::readRequest:
            case HostFrame::packetAck: return Phase::readBack;
            case HostFrame::driverUpload: return last == Phase::readBack ? Phase::verify : last;
            default: return last;
        }
    }

    void watch (const DecodedFrame& f, FaultCounter& counter)
    {
        const bool wasProgramming = programming;
        last = classify (f);
        const bool toFlash = f.kind == HostFrame::dataBlock ? wasProgramming : programming;
        if (armed || last != target || ! actsOn (kind, f.kind, toFlash))
            return;
        armed = true;
        ModuleFault fault { kind, counter.occurrences (kind) + 1 };
        fault.laterSeconds = laterSeconds;
        counter.plan (fault);
    }
};

struct Route
{
    const char* name;
    ModuleConfig config;
    int64_t imageSize;
    bool hasSupport;
    // Where the image lies in flash after a good update: (flash byte, image byte, length).
    std::vector<std::tuple<uint64_t, int64_t, int64_t>> placed;
};


std::vector<Route> routes()
{
    return {
        { "small image", presetConfig ("qzt242"), 0x3C000, false, { { 0, 0, 0x3C000 } } },
        { "QZT242", presetConfig ("qzt242"), 0x90000, true, { { 0, 0, 0x90000 } } },
        { "QZT242 Kp3800", presetConfig ("qzt242-kp3800"), 0x90000, true, { { 0, 0, 0x90000 } } },
        { "QZT205", presetConfig ("qzt205"), 0x90000, true, { { 0, 0, 0x90000 } } },
        { "S29GL256x2_R", presetConfig ("s29gl"), 0x90000, false, { { 0, 0, 0x90000 } } },
        // Only the second pass: it needs an image of more than the first half's 32 MiB.
        { "S29GL256x2_R two passes", presetConfig ("s29gl"), 0x2030000, false,
          { { 0, 0, 0x2000000 }, { 0x8000000, 0x2000000, 0x30000 } } },
    };
}

bool phaseExists (const Route& route, Phase phase)
{
    const bool twoPasses = route.imageSize > 0x2000000;
    if (phase == Phase::support)
        return route.hasSupport;
    return (phase == Phase::secondPass) == twoPasses;
}


class FaultMatrix : public FaultRuns, public ::testing::WithParamInterface<int>
{
public:
    const Route route = routes()[(size_t) GetParam()];
    juce::File image;

    bool flashHoldsTheImage()
    {
        for (const auto& [flashAt, imageAt, length] : route.placed)
            if (! flashHolds (image, flashAt, imageAt, length))
                return false;
        return true;
    }
};

TEST_P (FaultMatrix, EveryFaultInEveryPhaseEndsRightAndASecondRunRecovers)
{
    // Each two-pass run moves 32 MiB; under the sanitizers that costs minutes, so the
    // second pass is tried in the normal build only (the whole runs try it once there).
    if (sanitized && route.imageSize > 0x2000000)
        GTEST_SKIP() << "two passes of 32 MiB each run in the normal build";
    writeDriver ("fit.bin", route.config.driver);
    writeAllSupportFiles();
    ImageSpec spec;
    spec.size = route.imageSize;
    spec.seed = 16;
    image = writeImage ("Kp300_matrix.bin", spec);

    int cases = 0, successes = 0, failures = 0, secondRuns = 0;
    for (const auto& row : table)
        for (int p = 0; p < phaseCount; ++p)
        {
            const auto phase = (Phase) p;
            const auto outcome = row.outcome[p];
            if (outcome == Outcome::na || ! phaseExists (route, phase))
                continue;
            SCOPED_TRACE (faultName (row.kind) + (row.laterSeconds >= 0.0 ? ":" + juce::String (row.laterSeconds) : juce::String())
                          + " in " + phaseNames[p]);
            ++cases;

            PhaseTracker tracker;
            tracker.routeHasSupport = route.hasSupport;
            tracker.kind = row.kind;
            tracker.laterSeconds = row.laterSeconds;
            tracker.target = phase;
            auto config = route.config;
            if (row.kind == FaultKind::secondModule)
                config.faults.push_back ({ FaultKind::secondModule, 1 }); // it lives beside the module from the start
            runUpdate (config, {}, image, row.kind == FaultKind::lateReply,
                       [&tracker] (const DecodedFrame& f, FaultCounter& c) { tracker.watch (f, c); },
                       [&tracker] { tracker.updatePressed = true; });
            ASSERT_TRUE (tracker.armed) << "the phase held nothing for the fault to act on";

            if (outcome == Outcome::success)
            {
                EXPECT_TRUE (view.warnings.empty()) << view.lastWarning();
                EXPECT_TRUE (successShown());
                EXPECT_TRUE (flashHoldsTheImage());
                ++successes;
                continue;
            }
            const auto expected = expectedWarning (outcome);
            ASSERT_EQ (view.warnings.size(), 1u) << (view.warnings.empty() ? "no warning" : view.lastWarning());
            EXPECT_EQ (view.warnings[0].title, expected.title);
            EXPECT_EQ (view.warnings[0].text, expected.text != nullptr ? juce::String (expected.text)
                                                                       : "There is no suitable driver! " + drivers().getFullPathName());
            EXPECT_EQ (view.quits, expected.quits ? 1 : 0);
            EXPECT_FALSE (successShown());
            if (row.laterSeconds == never)
            {
                EXPECT_EQ (controller->link().lastFailure(), LinkFailure::busyTooLong);
            }
            ++failures;

            // The second run: a module without faults that holds what the first one left.
            runUpdate (route.config, flashLeftBehind(), image, false);
            EXPECT_TRUE (view.warnings.empty()) << "second run: " << view.lastWarning();
            EXPECT_TRUE (successShown()) << "second run";
            EXPECT_TRUE (flashHoldsTheImage()) << "second run";
            secondRuns += successShown() && flashHoldsTheImage() ? 1 : 0;
        }
    std::cout << "fault matrix, " << route.name << ": " << cases << " cases, " << successes << " updated, " << failures
              << " ended with their warning, " << secondRuns << " second runs updated\n";
    EXPECT_EQ (secondRuns, failures);
}

INSTANTIATE_TEST_SUITE_P (Routes, FaultMatrix, ::testing::Range (0, (int) routes().size()), [] (const ::testing::TestParamInfo<int>& param) {
    return juce::String (routes()[(size_t) param.param].name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789").toStdString();
});

} // namespace
} // namespace corvane::test
