// Linux: the name is looked at first (stat follows links), so that a device or a pipe is
// not even opened (opening a serial port or a tape drive does something); the open then
// never waits (O_NONBLOCK: a pipe opens at once instead of waiting for a writer) and
// takes no terminal, and the opened descriptor decides (fstat): what was swapped in
// between is refused the same way.
#include "platform/SmallFile.h"
#include "platform/Platform.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane
{
namespace
{
juce::String whatItIs (mode_t mode)
{
    if (S_ISDIR (mode))
        return "it is a folder, not a file";
    if (S_ISFIFO (mode))
        return "it is a pipe (FIFO), not a file";
    if (S_ISCHR (mode) || S_ISBLK (mode))
        return "it is a device (or a link to one), not a file";
    if (S_ISSOCK (mode))
        return "it is a socket, not a file";
    return "it is not a regular file";
}

// Sorts what the name holds; false when the reading is decided (not a file, too large).
bool fits (const struct stat& st, size_t largestBytes, SmallFileReading& reading)
{
    if (! S_ISREG (st.st_mode))
    {
        reading.status = SmallFileReading::Status::notAFile;
        reading.why = whatItIs (st.st_mode);
        return false;
    }
    if (st.st_size < 0 || (uint64_t) st.st_size > (uint64_t) largestBytes)
    {
        reading.status = SmallFileReading::Status::tooLarge;
        reading.why = "it holds " + juce::String ((juce::int64) st.st_size) + " bytes, more than the "
                      + juce::String ((juce::int64) largestBytes) + " it may hold";
        return false;
    }
    return true;
}

SmallFileReading failed (int error)
{
    SmallFileReading reading;
    reading.status = SmallFileReading::Status::unreadable;
    reading.why = "it cannot be read: " + juce::String (std::strerror (error));
    return reading;
}
} // namespace

SmallFileReading readSmallFile (const juce::File& file, size_t largestBytes)
{
    const auto path = systemNameOf (file.getFullPathName());
    SmallFileReading reading;
    struct stat st {};
    if (::stat (path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? reading : failed (errno); // a dangling link: no file
    if (! fits (st, largestBytes, reading))
        return reading;

    int fd;
    do
        fd = ::open (path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno == ENOENT ? reading : failed (errno);
    struct Closer
    {
        int fd;
        ~Closer() { ::close (fd); }
    } closer { fd };
    if (::fstat (fd, &st) != 0)
        return failed (errno);
    if (! fits (st, largestBytes, reading))
        return reading;

    // One byte beyond the bound shows a file that grew since fstat.
    std::string bytes (largestBytes + 1, '\0');
    size_t got = 0;
    while (got < bytes.size())
    {
        const auto n = ::read (fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failed (errno);
        if (n == 0)
            break;
        got += (size_t) n;
    }
    if (got > largestBytes)
    {
        reading.status = SmallFileReading::Status::tooLarge;
        reading.why = "it holds more than the " + juce::String ((juce::int64) largestBytes) + " bytes it may hold";
        return reading;
    }
    bytes.resize (got);
    reading.status = SmallFileReading::Status::ok;
    reading.bytes = std::move (bytes);
    return reading;
}

bool replaceSmallFile (const juce::File& file, const std::string& bytes, Durability durability)
{
    const auto target = systemNameOf (file.getFullPathName());
    const auto part = target + ".part";
    // What an earlier run left there (or anything else: a link is removed, not followed).
    if (::unlink (part.c_str()) != 0 && errno != ENOENT)
        return false;
    int fd;
    do
        fd = ::open (part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    bool ok = true;
    for (size_t done = 0; ok && done < bytes.size();)
    {
        const auto n = ::write (fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? (size_t) n : 0;
    }
    if (ok && durability == Durability::onDisk)
        ok = ::fsync (fd) == 0;
    ok = ::close (fd) == 0 && ok;
    // rename() replaces a file or a link at the name, and fails on a folder.
    ok = ok && ::rename (part.c_str(), target.c_str()) == 0;
    if (! ok)
        ::unlink (part.c_str());
    return ok;
}

} // namespace corvane
