#pragma once
// An exclusive advisory lock on one file, for as long as the object lives. The
// operating system releases it when the process ends, however it ends, so a crashed
// run never leaves the lock behind. One implementation file per operating system.
#include <juce_core/juce_core.h>
#include <memory>

namespace corvane
{
class ExclusiveFileLock
{
public:
    enum class Result
    {
        acquired,    // this object holds the lock
        heldElsewhere, // another holder has it (another process, or another object here)
        unavailable  // the lock file can be neither opened nor created
    };

    // Tries once, without waiting; creates the file when it is missing. Returns the
    // lock only when `result` is acquired.
    static std::unique_ptr<ExclusiveFileLock> tryAcquire (const juce::File& lockFile, Result& result);

    virtual ~ExclusiveFileLock() = default;
};

} // namespace corvane
