#pragma once
// What the module is doing while an update's pass runs, read from the job in flight:
// a long update shows its first percent only after its first whole block (half a
// minute at a real Kp800's pace), and until then this is all there is to see.
#include "update/Job.h"

#include <optional>
#include <vector>

namespace corvane
{
struct ModuleActivity
{
    enum class Kind
    {
        driverUpload,   // the flash driver goes to the module's memory
        supportUpload,  // a support program does
        supportStart,   // what was uploaded is started
        programming,    // a support program is written into the flash
        markerClear,    // a marker place of the flash is cleared
        erasing,        // an erase unit of an erase pass
        writing,        // a block of the image is written (a program job erases it first)
        readingBack,    // the block is read back
        comparing       // and compared with the image
    };
    Kind kind = Kind::driverUpload;
    int step = 0;  // the block or erase unit, from 1; 0 before the pass's first one
    int steps = 0; // of the pass's blocks or erase units
};

// The activity of jobs[current] in a pass of `jobs`; nothing for no job there. `image` is
// the file the pass writes, `driver` the flash driver (any other upload is a support
// program).
std::optional<ModuleActivity> moduleActivityOf (const std::vector<Job>& jobs, int current, const juce::File& image,
                                                const juce::File& driver);

// How the front ends say it: "block 3 of 64: uploading the flash driver", "erasing 2 of 32",
// "clearing a marker in the flash".
juce::String moduleActivityText (const ModuleActivity& activity);
} // namespace corvane
