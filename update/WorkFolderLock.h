#pragma once
// The working folder's temporary files belong to one update at a time. Two updaters
// in one folder would read each other's data back into the same files, and one
// could then verify the other's flash and report a success it never had. While a
// session uses the folder it holds an exclusive lock on a file in QzDoc; a second
// session finds the lock taken and ends before it talks to a module.
#include "platform/ExclusiveFileLock.h"

namespace corvane
{
class WorkFolderLock
{
public:
    // `lockFile` lies in the folder that receives the temporary files.
    explicit WorkFolderLock (juce::File lockFile);

    // False only when another session holds the folder. Without the folder (or where
    // no lock file can be made) there are no temporary files to share, and the
    // session goes on: its read jobs report the folder themselves.
    bool acquire();
    void release();
    bool isHeld() const { return lock != nullptr; }

    // The warning shown when another session holds `baseFolder`.
    static juce::String inUseText (const juce::File& baseFolder);

private:
    juce::File file;
    std::unique_ptr<ExclusiveFileLock> lock;
};

} // namespace corvane
