// Linux: flock() on the open file. The lock belongs to the open file description,
// so two holders in one process exclude each other as two processes do, and the
// descriptor is closed on exec, so a program started anew does not inherit it.
#include "platform/ExclusiveFileLock.h"
#include "platform/Platform.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace corvane
{
namespace
{
class FlockLock final : public ExclusiveFileLock
{
public:
    explicit FlockLock (int descriptor) : fd (descriptor) {}
    ~FlockLock() override { ::close (fd); } // closing releases the lock

private:
    int fd;
};

int openLockFile (const char* path)
{
    // Whatever stands at the lock's name (a pipe, a link to a serial port) is opened
    // without a wait and takes no terminal; flock needs nothing more of it.
    constexpr int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    const int fd = ::open (path, O_RDWR | O_CREAT | flags, 0666);
    // A folder the user may read but not write still holds a usable lock file.
    return fd >= 0 ? fd : ::open (path, O_RDONLY | flags);
}
} // namespace

std::unique_ptr<ExclusiveFileLock> ExclusiveFileLock::tryAcquire (const juce::File& lockFile, Result& result)
{
    const int fd = openLockFile (systemNameOf (lockFile.getFullPathName()).c_str());
    if (fd < 0)
    {
        result = Result::unavailable;
        return nullptr;
    }
    int status;
    do
        status = ::flock (fd, LOCK_EX | LOCK_NB);
    while (status != 0 && errno == EINTR);
    if (status != 0)
    {
        result = errno == EWOULDBLOCK ? Result::heldElsewhere : Result::unavailable;
        ::close (fd);
        return nullptr;
    }
    result = Result::acquired;
    return std::make_unique<FlockLock> (fd);
}

} // namespace corvane
