#pragma once
// The update's route as data: from the driver record, the image's size and the working
// folder's paths, which passes an update runs and the jobs of each. Nothing here sends,
// queues or shows anything; the step machine walks the passes, a verify or a backup
// reads them.
#include "link/DriverFile.h"
#include "update/Job.h"
#include "update/RangeLocator.h"
#include "update/UpdatePaths.h"

#include <vector>

namespace corvane
{
enum class Route
{
    twoHalves,  // split flash: erase and write the first chip, then the second
    smallImage, // an image of up to 0x60000 bytes: its first 256 KiB, programmed block by block
    qzt242,     // a support program sequence, then every block
    qzt205,
    none        // the driver and the image fit no route
};

// One pass of a route.
struct PlannedPass
{
    enum class Kind
    {
        erase,   // erases its range only, each sector reported as it goes
        write,   // writes, reads back and verifies its range, erased by the pass before
        program  // erases and writes block by block, each read back and verified
    };
    Kind kind = Kind::program;
    StepParams stepParams;                    // the range asked for, in words, as located
    int32_t rangeBytes = 0;                   // the range located: the pass's progress total
    int32_t doneBytes = 0;                    // a resumed pass: of its range, done before (its progress starts there)
    std::vector<Job> jobs;
};

struct RoutePlan
{
    Route route = Route::none;
    int32_t failure = 0; // the event code of a plan that could not be made; no passes then
    std::vector<PlannedPass> passes;
    // The image bytes a filtered plan leaves out because the flash already holds them
    // (verified by an interrupted run, or found equal): counted as done in the progress.
    int64_t bytesAlreadyDone = 0;

    bool ok() const { return route != Route::none && failure == 0; }
    // Every job of every pass, in the order an update runs them.
    std::vector<Job> allJobs() const;
    // The image bytes the passes that write treat, before pass `index` and in all.
    int64_t writtenBytesBefore (size_t index) const;
    int64_t writtenBytes() const { return writtenBytesBefore (passes.size()); }
};

Route chooseRoute (const DriverInfo& driver, int32_t imageSize);
// Whether an update takes the driver for the image at all: a full-size image is written
// only with a driver of 0x600 sectors; with another, the driver search goes on.
bool driverTakesImage (const DriverInfo& driver, int32_t imageSize);
// The most blocks any route plans for an image of `imageBytes`.
int64_t mostBlocksFor (int64_t imageBytes);
// The route's name, as records and logs keep it.
const char* routeName (Route route);

// The route's passes and jobs for `image` of `imageSize` bytes. A driver whose sector map
// does not hold the image, or a range that cannot be located, fails with event code 47; a
// chip route whose support program is missing with code 51; no route is Route::none.
RoutePlan planRoute (const DriverInfo& driver, int32_t imageSize, const juce::File& image, const UpdatePaths& paths);

// Why no route takes the image, for the stop that says so.
juce::String noRouteText (const DriverInfo& driver, int32_t imageSize);

} // namespace corvane
