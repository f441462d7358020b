/*
 * Keeps a working folder to one session through an exclusive file lock, and refuses only when
 * another session holds it.
 */
#include "update/WorkFolderLock.h"

namespace corvane
{
WorkFolderLock::WorkFolderLock (juce::File lockFile) : file (std::move (lockFile)) {}

bool WorkFolderLock::acquire()
{
    if (lock != nullptr)
        return true;
    if (! file.getParentDirectory().isDirectory())
        return true;
    auto result = ExclusiveFileLock::Result::unavailable;
    lock = ExclusiveFileLock::tryAcquire (file, result);
    // True does not prove the lock is held: an unavailable one passes too, which isHeld tells
    // apart.
    return result != ExclusiveFileLock::Result::heldElsewhere;
}

void WorkFolderLock::release() { lock.reset(); }

juce::String WorkFolderLock::inUseText (const juce::File& baseFolder)
{
    return "Another update is using the folder " + baseFolder.getFullPathName()
         + ". Let it finish, then start this one again.";
}

} // namespace corvane
