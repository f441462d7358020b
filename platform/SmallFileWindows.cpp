// Windows: a folder is refused by its attributes; the file is opened for reading only,
// sharing everything (an update may replace it meanwhile), and the open handle decides:
// only a disk file is read (GetFileType), never a pipe or a character device (CON, a
// serial port) that a link or a name in \\.\ could put there, and only up to the bound.
// A named pipe is opened as an identification-level client, so its server cannot act
// as this user.
#include "platform/SmallFile.h"

#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace corvane
{
namespace
{
SmallFileReading notAFile (const char* why)
{
    SmallFileReading reading;
    reading.status = SmallFileReading::Status::notAFile;
    reading.why = why;
    return reading;
}

SmallFileReading tooLarge (int64_t bytes, size_t largestBytes)
{
    SmallFileReading reading;
    reading.status = SmallFileReading::Status::tooLarge;
    reading.why = (bytes >= 0 ? "it holds " + juce::String ((juce::int64) bytes) + " bytes, more than the "
                              : juce::String ("it holds more than the "))
                  + juce::String ((juce::int64) largestBytes) + (bytes >= 0 ? " it may hold" : " bytes it may hold");
    return reading;
}

SmallFileReading failed (DWORD error)
{
    SmallFileReading reading;
    reading.status = SmallFileReading::Status::unreadable;
    reading.why = "it cannot be read (Windows error " + juce::String ((int) error) + ")";
    return reading;
}

bool isMissing (DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

struct HandleCloser
{
    HANDLE handle;
    ~HandleCloser() { CloseHandle (handle); }
};
} // namespace

SmallFileReading readSmallFile (const juce::File& file, size_t largestBytes)
{
    const auto path = file.getFullPathName();
    const DWORD attributes = GetFileAttributesW (path.toWideCharPointer());
    if (attributes == INVALID_FILE_ATTRIBUTES)
    {
        const DWORD error = GetLastError();
        return isMissing (error) ? SmallFileReading() : failed (error);
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return notAFile ("it is a folder, not a file");

    const HANDLE h = CreateFileW (path.toWideCharPointer(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                  nullptr);
    if (h == INVALID_HANDLE_VALUE)
    {
        const DWORD error = GetLastError();
        if (error == ERROR_PIPE_BUSY)
            return notAFile ("it is a pipe, not a file");
        return isMissing (error) ? SmallFileReading() : failed (error);
    }
    HandleCloser closer { h };
    switch (GetFileType (h))
    {
        case FILE_TYPE_DISK:
            break;
        case FILE_TYPE_PIPE:
            return notAFile ("it is a pipe, not a file");
        case FILE_TYPE_CHAR:
            return notAFile ("it is a device (or a link to one), not a file");
        default:
            return notAFile ("it is not a regular file");
    }
    BY_HANDLE_FILE_INFORMATION info {};
    if (GetFileInformationByHandle (h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return notAFile ("it is a folder, not a file");
    LARGE_INTEGER size {};
    if (! GetFileSizeEx (h, &size))
        return failed (GetLastError());
    if (size.QuadPart < 0 || (uint64_t) size.QuadPart > (uint64_t) largestBytes)
        return tooLarge ((int64_t) size.QuadPart, largestBytes);

    // One byte beyond the bound shows a file that grew since its size was asked.
    std::string bytes (largestBytes + 1, '\0');
    size_t got = 0;
    while (got < bytes.size())
    {
        const DWORD chunk = (DWORD) std::min<size_t> (bytes.size() - got, 1u << 20);
        DWORD n = 0;
        if (! ReadFile (h, bytes.data() + got, chunk, &n, nullptr))
            return failed (GetLastError());
        if (n == 0)
            break;
        got += n;
    }
    if (got > largestBytes)
        return tooLarge (-1, largestBytes);
    bytes.resize (got);
    SmallFileReading reading;
    reading.status = SmallFileReading::Status::ok;
    reading.bytes = std::move (bytes);
    return reading;
}

bool replaceSmallFile (const juce::File& file, const std::string& bytes, Durability durability)
{
    const auto target = file.getFullPathName();
    const auto part = target + ".part";
    // What an earlier run left there goes; CREATE_NEW then makes a file of this run's own.
    if (! DeleteFileW (part.toWideCharPointer()) && ! isMissing (GetLastError()))
        return false;
    const HANDLE h = CreateFileW (part.toWideCharPointer(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    for (size_t done = 0; ok && done < bytes.size();)
    {
        const DWORD chunk = (DWORD) std::min<size_t> (bytes.size() - done, 1u << 20);
        DWORD n = 0;
        ok = WriteFile (h, bytes.data() + done, chunk, &n, nullptr) && n > 0;
        done += n;
    }
    if (ok && durability == Durability::onDisk)
        ok = FlushFileBuffers (h) != 0;
    ok = CloseHandle (h) != 0 && ok;
    // Replaces a file at the name, fails on a folder.
    ok = ok
         && MoveFileExW (part.toWideCharPointer(), target.toWideCharPointer(),
                         MOVEFILE_REPLACE_EXISTING | (durability == Durability::onDisk ? MOVEFILE_WRITE_THROUGH : 0))
                != 0;
    if (! ok)
        DeleteFileW (part.toWideCharPointer());
    return ok;
}

} // namespace corvane
