#include "update/RoutePlan.h"
#include "link/FlashGeometry.h"
#include "link/EventCodes.h"
#include "update/FirmwareChecks.h"
#include "update/FlashLayout.h"

#include <algorithm>
#include <cstring>

namespace corvane
{
namespace
{
constexpr int32_t blockWords = flash::bytesToWords (bankBytes);
constexpr int32_t smallImageLimit = 0x60000;      // the largest image the small-image route takes
constexpr int64_t chipRouteBlocksFrom = 0x60000; // the chip routes' ascending blocks start here
constexpr int32_t splitPassBytes = (int32_t) splitFlashPassBytes;

// The second pass of split flash: the image from byte 0x2000000 to flash byte 0x8000000.
constexpr StepParams secondHalfParams { 0, flash::bytesToWords (splitPassBytes), 0, splitFlashSecondBank };
// The small-image route writes the first 256 KiB of the image, never more: from flash
// byte 0x40000 on the module keeps the program the chip routes put there.
constexpr StepParams smallImageParams { 0x20000, 0, 0, 0 };

bool chipIs (const DriverInfo& d, const char* name) { return std::strcmp (d.chipName, name) == 0; }

// First match wins: split flash by its flash type, a small image on any chip, then the
// chip routes by the chip's name.
struct RouteRule
{
    Route route;
    bool (*takes) (const DriverInfo&, int32_t imageSize);
};
const RouteRule routeRules[] = {
    { Route::twoHalves, [] (const DriverInfo& d, int32_t) { return isSplitFlash (d); } },
    { Route::smallImage, [] (const DriverInfo&, int32_t size) { return size <= smallImageLimit; } },
    { Route::qzt242, [] (const DriverInfo& d, int32_t) { return chipIs (d, "QZT242"); } },
    { Route::qzt205, [] (const DriverInfo& d, int32_t) { return chipIs (d, "QZT205"); } },
};

// The passes of a route, in the order an update runs them.
struct PassRule
{
    PlannedPass::Kind kind;
    StepParams params;
};
std::vector<PassRule> passRules (Route route, int32_t imageSize)
{
    using Kind = PlannedPass::Kind;
    switch (route)
    {
        case Route::twoHalves:
        {
            std::vector<PassRule> rules { { Kind::erase, {} }, { Kind::write, {} } };
            // Nothing is left for a second pass when the first one holds the whole image:
            // the update ends in success after it. The second chip's erase would find a
            // range of no bytes and end in a warning (docs/architecture.md).
            if (imageSize > splitPassBytes)
                rules.insert (rules.end(), { { Kind::erase, secondHalfParams },
                                             { Kind::write, secondHalfParams } });
            return rules;
        }
        case Route::smallImage: return { { Kind::program, smallImageParams } };
        case Route::qzt242:
        case Route::qzt205: return { { Kind::program, {} } };
        case Route::none: break;
    }
    return {};
}

// The sector map holds every byte the route writes: split flash takes the image from
// byte 0x2000000 into its second chip.
bool flashHoldsImage (const DriverInfo& driver, Route route, int32_t imageSize)
{
    const auto mapEnd = flash::mapEnd (driver.sectorMap);
    const int64_t size = imageSize;
    if (route != Route::twoHalves || size <= splitPassBytes)
        return size <= mapEnd;
    return mapEnd >= splitPassBytes && size - splitPassBytes <= mapEnd;
}

// What a pass needs besides its located range.
struct PassInput
{
    const DriverInfo& located; // endSector and rangeLength set for the pass
    int32_t imageSize;
    const juce::File& image;
    const UpdatePaths& paths;
    int32_t bank;
    int32_t fileOffset; // bytes
};

// A block whose first image byte lies at or beyond the image's end would program or
// write from past the file and fail its verify: such blocks are not planned.
void addBlockChain (std::vector<Job>& jobs, const PassInput& in, int32_t b)
{
    if ((int64_t) b >= in.imageSize)
        return;
    jobs.push_back (makeJob::loadDriver (in.located.path));
    jobs.push_back (makeJob::programFile (in.image, in.bank, flash::bytesToWords (b), flash::bytesToWords (b), blockWords));
    jobs.push_back (makeJob::readToFile (in.paths.compareTempFile, in.bank, flash::bytesToWords (b), blockWords));
    jobs.push_back (makeJob::verify (in.image, b, in.paths.compareTempFile, flash::wordsToBytes (blockWords)));
}

std::vector<Job> eraseJobs (const PassInput& in)
{
    std::vector<Job> jobs { makeJob::loadDriver (in.located.path) };
    const auto end = locatedRangeEnd (in.located);
    for (int64_t b = 0; b < end; b += eraseStepBytes)
        jobs.push_back (makeJob::eraseRegion (in.bank, (int32_t) flash::bytesToWords (b)));
    return jobs;
}

// The filters of a resumed or changed-only update erase some units and leave the others:
// each erase must start at a sector and so end at the next unit, never inside it.
bool erasesUnitsOnly (const std::vector<Sector>& map, const std::vector<Job>& jobs)
{
    for (const auto& job : jobs)
        if (job.type == jobEraseRegion
            && std::none_of (map.begin(), map.end(), [&] (const Sector& s) { return s.offset == flash::wordsToBytes64 (job.flashOffset()); }))
            return false;
    return true;
}

std::vector<Job> writeJobs (const PassInput& in)
{
    std::vector<Job> jobs;
    const auto end = locatedRangeEnd (in.located);
    for (int64_t b = 0; b < end; b += bankBytes)
    {
        const auto fileWords = (int32_t) (flash::bytesToWords (in.fileOffset) + flash::bytesToWords (b));
        if (flash::wordsToBytes64 (fileWords) >= in.imageSize)
            break;
        jobs.push_back (makeJob::loadDriver (in.located.path));
        jobs.push_back (makeJob::writeFileRegion (in.image, in.bank, fileWords, (int32_t) flash::bytesToWords (b)));
        jobs.push_back (makeJob::readToFile (in.paths.compareTempFile, in.bank, (int32_t) flash::bytesToWords (b), blockWords));
        jobs.push_back (makeJob::verify (in.image, flash::wordsToBytes (fileWords), in.paths.compareTempFile,
                                         flash::wordsToBytes (blockWords)));
    }
    return jobs;
}

std::vector<Job> smallImageJobs (const PassInput& in)
{
    std::vector<Job> jobs;
    const auto end = locatedRangeEnd (in.located);
    for (int64_t b = 0; b < end; b += bankBytes)
        addBlockChain (jobs, in, (int32_t) b);
    return jobs;
}

// The chip routes: a support program sequence, then every block, in the order that
// leaves the BD-marker blocks and the block at 0x40000 for last. They differ in the
// support program, in what first goes to base + 0x40000, and in whether the second
// marker place is zeroed too.
std::vector<Job> chipRouteJobs (const PassInput& in, const juce::File& programAt40000, const juce::File& supportProgram,
                                bool zeroSecondMarker)
{
    const auto driver = juce::File (in.located.path);
    std::vector<Job> jobs;
    jobs.push_back (makeJob::loadDriver (driver));
    jobs.push_back (makeJob::programFile (programAt40000, in.bank, 0, 0x20000, 0x8000)); // 64 KiB at base + 0x40000
    jobs.push_back (makeJob::loadDriver (driver));
    jobs.push_back (makeJob::zeroFill (in.bank, 0x7800)); // over the first BD marker place
    if (zeroSecondMarker)
    {
        jobs.push_back (makeJob::loadDriver (driver));
        jobs.push_back (makeJob::zeroFill (in.bank, 0x1F800)); // over the second BD marker place
    }
    jobs.push_back (makeJob::loadDriver (supportProgram));
    jobs.push_back (makeJob::command05 (in.bank));

    const auto end = locatedRangeEnd (in.located);
    for (int64_t b = chipRouteBlocksFrom; b < end; b += bankBytes)
        addBlockChain (jobs, in, (int32_t) b);
    for (const int32_t last : { 0x20000, 0, 0x40000 })
        addBlockChain (jobs, in, last);
    return jobs;
}

// The support program a chip route uploads; empty when the route has none.
juce::File supportProgramOf (Route route, const DriverInfo& driver, const UpdatePaths& paths)
{
    if (route == Route::qzt205)
        return paths.specialFile;
    const bool kp3800 = std::strstr (driver.flashType, "Kp3800") != nullptr;
    return kp3800 ? paths.special202x3800File : paths.special202File;
}

std::vector<Job> jobsOf (Route route, PlannedPass::Kind kind, const PassInput& in)
{
    switch (kind)
    {
        case PlannedPass::Kind::erase: return eraseJobs (in);
        case PlannedPass::Kind::write: return writeJobs (in);
        case PlannedPass::Kind::program: break;
    }
    if (route == Route::smallImage)
        return smallImageJobs (in);
    const auto support = supportProgramOf (route, in.located, in.paths);
    return route == Route::qzt205 ? chipRouteJobs (in, in.paths.boot2File, support, true)
                                  : chipRouteJobs (in, in.paths.flashProgrammerFile, support, false);
}
} // namespace

std::vector<Job> RoutePlan::allJobs() const
{
    std::vector<Job> jobs;
    for (const auto& pass : passes)
        jobs.insert (jobs.end(), pass.jobs.begin(), pass.jobs.end());
    return jobs;
}

int64_t RoutePlan::writtenBytesBefore (size_t index) const
{
    int64_t bytes = bytesAlreadyDone;
    for (size_t i = 0; i < index && i < passes.size(); ++i)
        if (passes[i].kind != PlannedPass::Kind::erase)
            bytes += passes[i].rangeBytes;
    return bytes;
}

int64_t mostBlocksFor (int64_t imageBytes)
{
    const int64_t smallest = flash::wordsToBytes64 (blockWords); // every route's block
    return (imageBytes + smallest - 1) / smallest;
}

const char* routeName (Route route)
{
    switch (route)
    {
        case Route::twoHalves: return "two-halves";
        case Route::smallImage: return "small-image";
        case Route::qzt242: return "qzt242";
        case Route::qzt205: return "qzt205";
        case Route::none: break;
    }
    return "none";
}

Route chooseRoute (const DriverInfo& driver, int32_t imageSize)
{
    for (const auto& rule : routeRules)
        if (rule.takes (driver, imageSize))
            return rule.route;
    return Route::none;
}

bool driverTakesImage (const DriverInfo& driver, int32_t imageSize)
{
    return imageSize != fullSizeImageLength || driver.sectorCount == 0x600;
}

RoutePlan planRoute (const DriverInfo& driver, int32_t imageSize, const juce::File& image, const UpdatePaths& paths)
{
    RoutePlan plan;
    plan.route = chooseRoute (driver, imageSize);
    if (plan.route == Route::none)
        return plan;
    // A route writes only what the driver's sector map covers; an image that does not
    // fit would end with the success text over a partly written flash.
    if (! flashHoldsImage (driver, plan.route, imageSize))
    {
        plan.failure = event::sectorMapMismatch;
        return plan;
    }
    for (const auto& rule : passRules (plan.route, imageSize))
    {
        auto located = driver;
        auto params = rule.params;
        if (locateSectorRange (params, located, imageSize) != 0)
        {
            plan.failure = event::sectorMapMismatch;
            plan.passes.clear();
            return plan;
        }
        if (plan.route == Route::qzt242 || plan.route == Route::qzt205)
        {
            const auto support = supportProgramOf (plan.route, driver, paths);
            if (support.getFullPathName().isEmpty() || ! support.existsAsFile())
            {
                plan.failure = event::supportProgramMissing;
                plan.passes.clear();
                return plan;
            }
        }
        PlannedPass pass;
        pass.kind = rule.kind;
        pass.stepParams = rule.params;
        pass.rangeBytes = located.rangeLength;
        pass.jobs = jobsOf (plan.route, rule.kind, { located, imageSize, image, paths, params.bank, params.fileOffset });
        if (! erasesUnitsOnly (driver.sectorMap, pass.jobs))
        {
            plan.failure = event::sectorMapMismatch;
            plan.passes.clear();
            return plan;
        }
        plan.passes.push_back (std::move (pass));
    }
    return plan;
}

juce::String noRouteText (const DriverInfo& driver, int32_t imageSize)
{
    auto quoted = [] (const char* name) { return "\"" + juce::String (name) + "\""; };
    return "the flash driver " + juce::File (driver.path).getFileName() + " (chip " + quoted (driver.chipName) + ", flash "
         + quoted (driver.flashType) + ") has no update route for an image of " + juce::String (imageSize) + " bytes.";
}

} // namespace corvane
