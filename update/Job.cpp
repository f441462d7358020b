/*
 * Builds the job records of an update chain and gives their numbers back by name. Each maker lays
 * its numbers into four positional values, and the accessors pick the right position for the job's
 * type, answering 0 where that type has no such value. Makers and accessors are two halves of one
 * layout, so a position moved in one has to move in the other.
 */
#include "update/Job.h"

namespace corvane
{
namespace
{
bool holdsFlashRange (int32_t type)
{
    return type == jobProgramFile || type == jobZeroFill || type == jobReadToFile || type == jobEraseRegion
           || type == jobWriteFileRegion;
}

// A verify job names an image too, but keeps its offset in bytes in value1, so it is left out here
// and fileOffset() gives 0 for it.
bool readsImage (int32_t type) { return type == jobProgramFile || type == jobWriteFileRegion; }
} // namespace

// A read job has no source offset: its flash range sits one place earlier.
int32_t Job::bank() const { return holdsFlashRange (type) ? value1 : 0; }
int32_t Job::flashOffset() const { return type == jobReadToFile ? value2 : holdsFlashRange (type) ? value3 : 0; }
int32_t Job::length() const { return type == jobReadToFile ? value3 : holdsFlashRange (type) ? value4 : 0; }
int32_t Job::fileOffset() const { return readsImage (type) ? value2 : 0; }
int32_t Job::bufferOffset() const { return type == jobZeroFill ? value2 : 0; }
int32_t Job::imageOffsetBytes() const { return type == jobVerify ? value1 : 0; }
int32_t Job::blockBytes() const { return type == jobVerify ? value2 : 0; }

Job makeJob::withValues (int32_t type, const juce::File& path, int32_t v1, int32_t v2, int32_t v3, int32_t v4)
{
    Job job;
    job.type = type;
    job.path = path;
    job.value1 = v1;
    job.value2 = v2;
    job.value3 = v3;
    job.value4 = v4;
    return job;
}

Job makeJob::loadDriver (const juce::File& driver) { return withValues (jobLoadDriverFile, driver, 0, 0, 0, 0); }

Job makeJob::command05 (int32_t value)
{
    Job job;
    job.type = jobSendCommand05;
    job.command = value;
    return job;
}

Job makeJob::programFile (const juce::File& image, int32_t bank, int32_t fileOffset, int32_t flashOffset, int32_t length)
{
    return withValues (jobProgramFile, image, bank, fileOffset, flashOffset, length);
}

// The second value is the offset into the zero buffer, not a file offset: the zeros are taken from
// the buffer's start.
Job makeJob::zeroFill (int32_t bank, int32_t flashOffset) { return withValues (jobZeroFill, {}, bank, 0, flashOffset, 0x800); }

Job makeJob::readToFile (const juce::File& target, int32_t bank, int32_t flashOffset, int32_t length)
{
    return withValues (jobReadToFile, target, bank, flashOffset, length, 0);
}

Job makeJob::verify (const juce::File& image, int32_t imageOffsetBytes, const juce::File& readBack, int32_t blockBytes)
{
    auto job = withValues (jobVerify, image, imageOffsetBytes, blockBytes, 0, 0);
    job.path2 = readBack;
    return job;
}

// 0x20000 words are 0x40000 bytes, so one erase spans two banks.
Job makeJob::eraseRegion (int32_t bank, int32_t flashOffset) { return withValues (jobEraseRegion, {}, bank, 0, flashOffset, 0x20000); }

Job makeJob::writeFileRegion (const juce::File& image, int32_t bank, int32_t fileOffset, int32_t flashOffset)
{
    return withValues (jobWriteFileRegion, image, bank, fileOffset, flashOffset, 0x10000);
}

Job makeJob::scanPorts() { return withValues (jobScanPorts, {}, 0, 0, 0, 0); }

Job makeJob::loadDriverData (std::shared_ptr<const juce::MemoryBlock> driver)
{
    auto job = withValues (jobLoadDriverData, {}, 0, 0, 0, 0);
    // Copies of the job share this one block, so the bytes live as long as any copy, such as the
    // queue's current job, holds them.
    job.driverData = std::move (driver);
    return job;
}

} // namespace corvane
