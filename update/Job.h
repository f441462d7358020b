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
    jobProgramFile = 4,      // path: image; bank, fileOffset, flashOffset, length
    jobZeroFill = 5,         // bank, bufferOffset, flashOffset, length
    jobReadToFile = 6,       // path: target; bank, flashOffset, length
    jobVerify = 7,           // path: image (carried only); imageOffsetBytes, blockBytes; path2: read-back file
    jobScanPorts = 8,
    jobLoadDriverData = 9,   // driverData: the driver image in memory
    jobEraseRegion = 10,     // bank, flashOffset, length
    jobWriteFileRegion = 11  // path: image; bank, fileOffset, flashOffset, length
};

struct makeJob;

// Offsets and lengths are 16-bit words unless noted (the link doubles them), banks
// are units of 0x20000 bytes. Jobs are made by makeJob, which knows each kind's values.
struct Job
{
    int32_t type = jobNone;
    juce::File path;
    juce::File path2;
    int32_t command = 0;                                 // jobSendCommand05
    std::shared_ptr<const juce::MemoryBlock> driverData; // jobLoadDriverData

    // What the job's values hold, named per kind; 0 from a kind that holds no such value.
    // The flash range of a program, zero fill, read, erase or write region job:
    int32_t bank() const;
    int32_t flashOffset() const;
    int32_t length() const;
    int32_t fileOffset() const;       // program, write region: where the bytes lie in the image
    int32_t bufferOffset() const;     // zero fill: where the zeros lie in the zero buffer
    int32_t imageOffsetBytes() const; // verify: where the compared block lies in the image, in bytes
    int32_t blockBytes() const;       // verify: the block's length as read back, in bytes (its share of the progress)

private:
    friend struct makeJob;
    // Kept by position, as each kind lays them out (JobType).
    int32_t value1 = 0;
    int32_t value2 = 0;
    int32_t value3 = 0;
    int32_t value4 = 0;
};

// The records of each job type, with the fixed values the planners rely on.
struct makeJob
{
    static Job loadDriver (const juce::File& driver);
    static Job command05 (int32_t value);
    static Job programFile (const juce::File& image, int32_t bank, int32_t fileOffset, int32_t flashOffset, int32_t length);
    static Job zeroFill (int32_t bank, int32_t flashOffset); // 0x800 words (4 KiB) of zeros
    static Job readToFile (const juce::File& target, int32_t bank, int32_t flashOffset, int32_t length);
    // Compares only the read-back that the read before it fetched whole, of `blockBytes`.
    static Job verify (const juce::File& image, int32_t imageOffsetBytes, const juce::File& readBack, int32_t blockBytes);
    static Job eraseRegion (int32_t bank, int32_t flashOffset); // 0x20000 words (256 KiB)
    static Job writeFileRegion (const juce::File& image, int32_t bank, int32_t fileOffset, int32_t flashOffset); // 0x10000 words
    static Job scanPorts();
    static Job loadDriverData (std::shared_ptr<const juce::MemoryBlock> driver); // the driver image in memory

private:
    static Job withValues (int32_t type, const juce::File& path, int32_t v1, int32_t v2, int32_t v3, int32_t v4);
};

} // namespace corvane
