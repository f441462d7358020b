#include "update/Job.h"

namespace corvane::makeJob
{
namespace
{
Job withValues (int32_t type, const juce::File& path, int32_t v1, int32_t v2, int32_t v3, int32_t v4)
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
} // namespace

Job loadDriver (const juce::File& driver) { return withValues (jobLoadDriverFile, driver, 0, 0, 0, 0); }

Job command05 (int32_t value)
{
    Job job;
    job.type = jobSendCommand05;
    job.command = value;
    return job;
}

Job programFile (const juce::File& image, int32_t bank, int32_t fileOffset, int32_t flashOffset, int32_t length)
{
    return withValues (jobProgramFile, image, bank, fileOffset, flashOffset, length);
}

Job zeroFill (int32_t bank, int32_t flashOffset) { return withValues (jobZeroFill, {}, bank, 0, flashOffset, 0x800); }

Job readToFile (const juce::File& target, int32_t bank, int32_t flashOffset, int32_t length)
{
    return withValues (jobReadToFile, target, bank, flashOffset, length, 0);
}

Job verify (const juce::File& image, int32_t imageOffsetBytes, const juce::File& readBack)
{
    auto job = withValues (jobVerify, image, imageOffsetBytes, 0, 0, 0);
    job.path2 = readBack;
    return job;
}

Job eraseRegion (int32_t bank, int32_t flashOffset) { return withValues (jobEraseRegion, {}, bank, 0, flashOffset, 0x20000); }

Job writeFileRegion (const juce::File& image, int32_t bank, int32_t fileOffset, int32_t flashOffset)
{
    return withValues (jobWriteFileRegion, image, bank, fileOffset, flashOffset, 0x10000);
}

} // namespace corvane::makeJob
