// The Windows side of the platform interface. Paths and the command line go through
// the wide-character calls, so names outside the system's ANSI code page survive.
#include "platform/Platform.h"

#ifndef WIN32_LEAN_AND_MEAN
 #define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <io.h>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace corvane
{
namespace
{
// The running executable's full path, as the system knows it (never a fixed file name
// looked up in the working folder).
std::wstring executablePath()
{
    std::wstring path (MAX_PATH, L'\0');
    for (;;)
    {
        const DWORD n = GetModuleFileNameW (nullptr, path.data(), (DWORD) path.size());
        if (n == 0)
            return {};
        if (n < path.size())
        {
            path.resize (n);
            return path;
        }
        path.resize (path.size() * 2); // truncated: try a longer buffer
    }
}

// What follows the program's own name on the command line, exactly as this process
// received it (quoting included), by the rule the C runtime uses for argv[0]: a quoted
// name runs to the next quote, an unquoted one to the first blank or tab.
std::wstring argumentsPart (const wchar_t* commandLine)
{
    const wchar_t* p = commandLine;
    if (*p == L'"')
    {
        ++p;
        while (*p != L'\0' && *p != L'"')
            ++p;
        if (*p == L'"')
            ++p;
    }
    else
    {
        while (*p != L'\0' && *p != L' ' && *p != L'\t')
            ++p;
    }
    while (*p == L' ' || *p == L'\t')
        ++p;
    return p;
}

std::wstring currentFolder()
{
    const DWORD n = GetCurrentDirectoryW (0, nullptr);
    std::wstring folder (n, L'\0');
    const DWORD written = GetCurrentDirectoryW (n, folder.data());
    folder.resize (written < n ? written : 0);
    return folder;
}

std::wstring quoted (const std::wstring& path) { return L"\"" + path + L"\""; }

std::FILE* openWide (const juce::File& file, const wchar_t* mode)
{
    return _wfopen (file.getFullPathName().toWideCharPointer(), mode);
}
} // namespace

namespace
{
// Starts this program again with this process's command line, its standard handles
// inherited, and waits for it. False when it could not be started.
bool startSelfAndWait (DWORD& status)
{
    const auto program = executablePath();
    std::wstring commandLine = quoted (program);
    const auto arguments = argumentsPart (GetCommandLineW());
    if (! arguments.empty())
        commandLine += L" " + arguments;

    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    PROCESS_INFORMATION process {};
    std::fflush (nullptr);
    if (! CreateProcessW (program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &startup, &process))
        return false;
    CloseHandle (process.hThread);
    WaitForSingleObject (process.hProcess, INFINITE);
    status = 1;
    GetExitCodeProcess (process.hProcess, &status);
    CloseHandle (process.hProcess);
    return true;
}

// The waiting process leaves every stop (Ctrl-C, a closed console) to the one doing the
// work, which gets the same events and ends the run as it should; this one then ends.
BOOL WINAPI leaveStopsToTheWorker (DWORD) { return TRUE; }

constexpr const wchar_t* midiWorkerVariable = L"CORVANE_MIDI_WORKER";
} // namespace

std::optional<int> runMidiWorkUnderWine()
{
    // Under Wine, a process that has used Wine's ALSA MIDI driver faults in the driver's
    // own thread as it ends (its notify thread, killed while it waits in the driver):
    // the shell then sees 139 after a run that updated the module. Measured in the
    // virtual machine on two cores: returning from main, ExitProcess and
    // TerminateProcess all ended so; but the exit status that such a process leaves to
    // a Windows process waiting for it is its own. So under Wine the work is done by a
    // second process of the same program, and this one, which never touches the MIDI
    // driver, ends with that process's status.
    if (! runsUnderWine() || GetEnvironmentVariableW (midiWorkerVariable, nullptr, 0) > 0)
        return std::nullopt;
    SetEnvironmentVariableW (midiWorkerVariable, L"1"); // inherited: the worker does the work itself
    SetConsoleCtrlHandler (leaveStopsToTheWorker, TRUE);
    DWORD status = 1;
    if (! startSelfAndWait (status))
    {
        SetConsoleCtrlHandler (leaveStopsToTheWorker, FALSE);
        return std::nullopt; // then this process does the work itself
    }
    return (int) status;
}

void SystemPlatform::setCommandLine (int, char**)
{
    // The narrow argv holds the arguments in the ANSI code page; the relaunch takes
    // the wide command line from the system instead.
}

void SystemPlatform::relaunch()
{
    // Through the shell, as a user's double click would start it, in this process's
    // working folder and with this process's arguments.
    const auto program = executablePath();
    const auto arguments = argumentsPart (GetCommandLineW());
    const auto folder = currentFolder();
    ShellExecuteW (nullptr, nullptr, program.c_str(), arguments.empty() ? nullptr : arguments.c_str(),
                   folder.empty() ? nullptr : folder.c_str(), SW_SHOWNORMAL);
}

void SystemPlatform::execSelf()
{
    // Windows cannot replace a running process: start the same program with the same
    // command line, wait for it, and end with its exit status.
    DWORD status = 1;
    if (startSelfAndWait (status))
        std::exit ((int) status);
}

void SystemPlatform::keepRunningWhenOutputCloses()
{
    // Nothing to do: Windows has no signal for a closed pipe, a write to one just fails.
}

void SystemPlatform::sleepMs (int milliseconds)
{
    Sleep (milliseconds > 0 ? (DWORD) milliseconds : 0);
}

void SystemPlatform::setScreenSaverEnabled (bool)
{
    // The window's screen and the system's sleep have holds of their own (SleepHold.h),
    // each for its own span.
}

juce::StringArray commandLineArguments (int, char**)
{
    juce::StringArray args;
    int count = 0;
    if (auto** wide = CommandLineToArgvW (GetCommandLineW(), &count))
    {
        for (int i = 1; i < count; ++i)
            args.add (juce::String (wide[i]));
        LocalFree (wide);
    }
    return args;
}

bool runsUnderWine()
{
    // Wine's ntdll exports its version; Windows' own has no such function.
    const auto ntdll = GetModuleHandleW (L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress (ntdll, "wine_get_version") != nullptr;
}

void setEnvironmentVariable (const char* name, const juce::String& value)
{
    _wputenv_s (juce::String (name).toWideCharPointer(), value.toWideCharPointer());
}

bool syncFileToDisk (const juce::File& file)
{
    const HANDLE handle = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool synced = FlushFileBuffers (handle) != 0;
    return CloseHandle (handle) != 0 && synced;
}

std::FILE* openFileForReading (const juce::File& file) { return openWide (file, L"rb"); }

std::FILE* openFileForWriting (const juce::File& file) { return openWide (file, L"wb"); }

std::FILE* openFileForAppending (const juce::File& file) { return openWide (file, L"ab"); }

bool stampOf (std::FILE* file, FileStamp& stamp)
{
    if (file == nullptr)
        return false;
    const auto handle = (HANDLE) _get_osfhandle (_fileno (file));
    BY_HANDLE_FILE_INFORMATION info {};
    if (handle == INVALID_HANDLE_VALUE || ! GetFileInformationByHandle (handle, &info))
        return false;
    stamp.device = info.dwVolumeSerialNumber;
    stamp.inode = ((uint64_t) info.nFileIndexHigh << 32) | info.nFileIndexLow;
    stamp.size = (int64_t) (((uint64_t) info.nFileSizeHigh << 32) | info.nFileSizeLow);
    // 100 ns steps since 1601; only equality matters here.
    const auto ticks = ((uint64_t) info.ftLastWriteTime.dwHighDateTime << 32) | info.ftLastWriteTime.dwLowDateTime;
    stamp.modifiedNs = (int64_t) (ticks * 100u);
    return true;
}

namespace
{
// A handle that only asks about the file or folder, shared with every other user.
HANDLE openForQuery (const juce::File& file)
{
    return CreateFileW (file.getFullPathName().toWideCharPointer(), 0,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                        FILE_FLAG_BACKUP_SEMANTICS, nullptr); // the flag lets folders open too
}

bool identityOf (const juce::File& file, BY_HANDLE_FILE_INFORMATION& info)
{
    const HANDLE h = openForQuery (file);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const bool ok = GetFileInformationByHandle (h, &info) != 0;
    CloseHandle (h);
    return ok;
}

} // namespace

juce::File finalPathOf (const juce::File& existing)
{
    const HANDLE h = openForQuery (existing);
    if (h == INVALID_HANDLE_VALUE)
        return existing;
    std::wstring path (MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW (h, path.data(), (DWORD) path.size(), FILE_NAME_NORMALIZED);
    if (n >= path.size())
    {
        path.resize (n + 1);
        n = GetFinalPathNameByHandleW (h, path.data(), (DWORD) path.size(), FILE_NAME_NORMALIZED);
    }
    CloseHandle (h);
    if (n == 0 || n >= path.size())
        return existing;
    path.resize (n);
    // The system answers in its long-path form: \\?\C:\... or \\?\UNC\server\share\...
    if (path.rfind (L"\\\\?\\UNC\\", 0) == 0)
        path = L"\\\\" + path.substr (8);
    else if (path.rfind (L"\\\\?\\", 0) == 0)
        path = path.substr (4);
    return juce::File (juce::String (path.c_str()));
}

bool sameFile (const juce::File& a, const juce::File& b)
{
    BY_HANDLE_FILE_INFORMATION ia {}, ib {};
    if (identityOf (a, ia) && identityOf (b, ib))
        return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber && ia.nFileIndexHigh == ib.nFileIndexHigh
               && ia.nFileIndexLow == ib.nFileIndexLow;
    return resolvedFile (a) == resolvedFile (b);
}

// Names come from the system in UTF-16 and every file call takes them wide: each is
// reachable as it is.
juce::File reachableFile (const juce::File& file) { return file; }

juce::String shownName (const juce::File& file) { return file.getFullPathName(); }

bool nameExists (const juce::File& file) { return file.exists(); }

bool makeFolder (const juce::File& folder) { return folder.createDirectory().wasOk() && folder.isDirectory(); }

namespace
{
// Runs on a thread the system starts for the event: it only records the request. The
// message loop sees it on its next tick and decides what to do; until the loop has
// ended the process, the system waits (a closed console waits a few seconds at most).
BOOL WINAPI onConsoleStop (DWORD event)
{
    switch (event)
    {
        case CTRL_C_EVENT: noteStopSignal (stopSignalInterrupt); return TRUE;
        case CTRL_CLOSE_EVENT: noteStopSignal (stopSignalHangUp); return TRUE;
        case CTRL_BREAK_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT: noteStopSignal (stopSignalTerminate); return TRUE;
        default: return FALSE;
    }
}
} // namespace

void catchStopSignals() { SetConsoleCtrlHandler (onConsoleStop, TRUE); }

int stopSignalWakeDescriptor() { return -1; }

void drainStopSignalWake() {}

} // namespace corvane
