// Windows: LockFileEx on the whole file, through a handle of our own. The lock belongs
// to the handle, so two holders in one process exclude each other as two processes do,
// and the handle is not inherited, so a program started anew does not hold it.
#include "platform/ExclusiveFileLock.h"

#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace corvane
{
namespace
{
class HandleLock final : public ExclusiveFileLock
{
public:
    explicit HandleLock (HANDLE h) : handle (h) {}
    ~HandleLock() override { CloseHandle (handle); } // closing releases the lock

private:
    HANDLE handle;
};

HANDLE openLockFile (const wchar_t* path)
{
    // Others may open, read, write and delete the file meanwhile: only the lock excludes.
    constexpr DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    HANDLE h = CreateFileW (path, GENERIC_READ | GENERIC_WRITE, sharing, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
    // A folder the user may read but not write still holds a usable lock file.
    if (h == INVALID_HANDLE_VALUE)
        h = CreateFileW (path, GENERIC_READ, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return h;
}
} // namespace

std::unique_ptr<ExclusiveFileLock> ExclusiveFileLock::tryAcquire (const juce::File& lockFile, Result& result)
{
    const HANDLE h = openLockFile (lockFile.getFullPathName().toWideCharPointer());
    if (h == INVALID_HANDLE_VALUE)
    {
        result = Result::unavailable;
        return nullptr;
    }
    OVERLAPPED whole {}; // from byte 0, over every byte the file may ever have
    if (! LockFileEx (h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &whole))
    {
        const DWORD error = GetLastError();
        result = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? Result::heldElsewhere : Result::unavailable;
        CloseHandle (h);
        return nullptr;
    }
    result = Result::acquired;
    return std::make_unique<HandleLock> (h);
}

} // namespace corvane
