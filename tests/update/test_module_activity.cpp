// Covers: update/ModuleActivity.cpp
#include "update/ModuleActivity.h"

#include <gtest/gtest.h>

namespace corvane
{
namespace
{
// Each job of a pass, as the front ends say what the module is doing while it is in flight.
TEST (ModuleActivity, EachJobOfAPassSaysWhatTheModuleDoes)
{
    // What a job is said to do depends on which of these files it carries: programFile with the
    // image is a numbered block, with the programmer it is a support program.
    const juce::File image ("/m/Kp800_V2.00.bin"), driver ("/m/Drivers/2_qzt242.bin"), support ("/m/QzDoc/Special.bin"),
        programmer ("/m/QzDoc/flashpgm.bin"), readBack ("/m/QzDoc/Comparetemp.rom");
    // Two jobs write the image, so the pass has two blocks. The driver upload just before each one
    // belongs to its block, while the uploads ahead of the programmer and the zero fill carry no
    // number.
    const std::vector<Job> chipRoute {
        makeJob::loadDriver (driver),   makeJob::programFile (programmer, 0, 0, 0x20000, 0x8000),
        makeJob::loadDriver (driver),   makeJob::zeroFill (0, 0x7800),
        makeJob::loadDriver (support),  makeJob::command05 (0),
        makeJob::loadDriver (driver),   makeJob::programFile (image, 0, 0, 0, 0x10000),
        makeJob::readToFile (readBack, 0, 0, 0x10000), makeJob::verify (image, 0, readBack, 0x20000),
        makeJob::loadDriver (driver),   makeJob::programFile (image, 1, 0x10000, 0, 0x10000),
        makeJob::readToFile (readBack, 1, 0, 0x10000), makeJob::verify (image, 0x20000, readBack, 0x20000),
    };
    const char* const chipRouteSaid[] = {
        "uploading the flash driver",           "writing a support program into the flash",
        "uploading the flash driver",           "clearing a marker in the flash",
        "uploading a support program",          "starting the uploaded program",
        "block 1 of 2: uploading the flash driver", "block 1 of 2: erasing and writing",
        "block 1 of 2: reading back",           "block 1 of 2: comparing with the image",
        "block 2 of 2: uploading the flash driver", "block 2 of 2: erasing and writing",
        "block 2 of 2: reading back",           "block 2 of 2: comparing with the image",
    };
    // The count covers the erase jobs alone and runs on from the first argument 0 to 1: four jobs,
    // yet "3 of 3" at the end.
    const std::vector<Job> erasePass { makeJob::loadDriver (driver), makeJob::eraseRegion (0, 0), makeJob::eraseRegion (0, 0x20000),
                                       makeJob::eraseRegion (1, 0) };
    const char* const erasePassSaid[] = { "uploading the flash driver", "erasing 1 of 3", "erasing 2 of 3", "erasing 3 of 3" };
    // writeFileRegion counts as a block just as programFile does, here without a verify after it.
    const std::vector<Job> writePass { makeJob::loadDriver (driver), makeJob::writeFileRegion (image, 0, 0, 0),
                                       makeJob::readToFile (readBack, 0, 0, 0x10000) };
    const char* const writePassSaid[] = { "block 1 of 1: uploading the flash driver", "block 1 of 1: erasing and writing",
                                          "block 1 of 1: reading back" };

    // The table comes as a bare pointer without a length, so it needs one text for each job, in
    // the same order.
    const auto check = [&] (const std::vector<Job>& jobs, const char* const* said)
    {
        for (int i = 0; i < (int) jobs.size(); ++i)
        {
            // The whole list goes in because equal jobs can read differently: jobs 0 and 10 of
            // chipRoute both load the driver, but only job 10 is in "block 2 of 2".
            const auto activity = moduleActivityOf (jobs, i, image, driver);
            // Stops before an empty result is dereferenced; it leaves only this lambda, so the
            // other passes are still checked.
            ASSERT_TRUE (activity) << "job " << i;
            EXPECT_EQ (moduleActivityText (*activity), said[i]) << "job " << i;
        }
        EXPECT_FALSE (moduleActivityOf (jobs, -1, image, driver)) << "before the first job";
        EXPECT_FALSE (moduleActivityOf (jobs, (int) jobs.size(), image, driver)) << "after the last";
    };
    check (chipRoute, chipRouteSaid);
    check (erasePass, erasePassSaid);
    check (writePass, writePassSaid);
    // Index 0 is valid here, so the empty result comes from the kind of job.
    EXPECT_FALSE (moduleActivityOf ({ makeJob::scanPorts() }, 0, image, driver)) << "no module's work";
}
} // namespace
} // namespace corvane
