#pragma once
// One step of an update chain, as data: the job queue starts it on the device link
// and its completion event starts the next one.
#include <juce_core/juce_core.h>
#include <cstdint>
#include <memory>

namespace corvane
{
enum JobType : int32_t
{
    jobNone = 0,
    jobLoadDriverFile = 1,   // path: flash driver file
    jobSendCommand05 = 2,    // command: value sent with command 05
    jobNothing = 3,
    jobProgramFile = 4,      // path: image; value1 bank, value2 file offset, value3 flash offset, value4 length
    jobZeroFill = 5,         // value1 bank, value2 zero-buffer offset, value3 flash offset, value4 length
    jobReadToFile = 6,       // path: target; value1 bank, value2 flash offset, value3 length
    jobVerify = 7,           // path: image (carried only); value1 image offset in bytes; path2: read-back file
    jobScanPorts = 8,
    jobLoadDriverData = 9,   // driverData: the driver image in memory
    jobEraseRegion = 10,     // value1 bank, value3 flash offset, value4 length
    jobWriteFileRegion = 11  // path: image; value1 bank, value2 file offset, value3 flash offset, value4 length
};

// Offsets and lengths are 16-bit words unless noted (the link doubles them), banks
// are units of 0x20000 bytes. A job holds either value2..value4 or path2 in use.
struct Job
{
    int32_t type = jobNone;
    juce::File path;
    int32_t value1 = 0;
    int32_t value2 = 0;
    int32_t value3 = 0;
    int32_t value4 = 0;
    juce::File path2;
    int32_t command = 0;                                 // jobSendCommand05
    std::shared_ptr<const juce::MemoryBlock> driverData; // jobLoadDriverData
};

} // namespace corvane

// The records of each job type, with the fixed values the planners rely on.
namespace corvane::makeJob
{
Job loadDriver (const juce::File& driver);
Job command05 (int32_t value);
Job programFile (const juce::File& image, int32_t bank, int32_t fileOffset, int32_t flashOffset, int32_t length);
Job zeroFill (int32_t bank, int32_t flashOffset); // 0x800 words (4 KiB) of zeros
Job readToFile (const juce::File& target, int32_t bank, int32_t flashOffset, int32_t length);
Job verify (const juce::File& image, int32_t imageOffsetBytes, const juce::File& readBack);
Job eraseRegion (int32_t bank, int32_t flashOffset); // 0x20000 words (256 KiB)
Job writeFileRegion (const juce::File& image, int32_t bank, int32_t fileOffset, int32_t flashOffset); // 0x10000 words
} // namespace corvane::makeJob
