#pragma once
#include <cstdint>
#include "platform/Platform.h"

#include <cstdio>

namespace corvane
{
// The step the update step machine takes once the job queue has run dry.
enum class UpdateStep : uint8_t
{
    findDriver = 0,      // upload the next driver of Drivers/, then command 05
    startRoute = 1,      // the module took the driver: read its version, or open the image and pick the route
    writeFirstHalf = 2,  // split flash: write the first half, erased before
    eraseSecondHalf = 3, // split flash: erase the second half
    writeSecondHalf = 4, // split flash: write the second half
    finish = 8,          // the route's jobs have run: the final step
    showVersion = 10     // the version read after a connection has come
};

// The workflow's update state. Every field is read and written on the message thread
// only.
struct UpdateState
{
    UpdateStep updateStep = UpdateStep::findDriver;
    bool eraseDisplay = false;     // an erase-only run: its per-sector progress is shown
};

} // namespace corvane
