// The Linux side of the platform interface.
#include "platform/Platform.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>
#include <map>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace corvane
{
namespace
{
// The running program itself, never a file looked up by name in the working folder:
// /proc/self/exe stays the same binary even if its path was renamed meanwhile.
constexpr const char* selfExecutable = "/proc/self/exe";

std::vector<std::string>& savedArguments()
{
    static std::vector<std::string> args;
    return args;
}

std::vector<std::string> argumentsFromProc()
{
    std::vector<std::string> args;
    juce::MemoryBlock block;
    if (juce::File ("/proc/self/cmdline").loadFileAsData (block))
    {
        const auto* p = static_cast<const char*> (block.getData());
        const auto* end = p + block.getSize();
        while (p < end)
        {
            std::string arg (p); // NUL-separated
            p += arg.size() + 1;
            args.push_back (std::move (arg));
        }
    }
    return args;
}

std::vector<std::string> startArguments()
{
    auto args = savedArguments();
    if (args.empty())
        args = argumentsFromProc();
    if (args.empty())
        args.push_back (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString());
    return args;
}

std::vector<char*> argvFor (std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back (a.data());
    argv.push_back (nullptr);
    return argv;
}
} // namespace

void SystemPlatform::setCommandLine (int argc, char** argv)
{
    savedArguments().assign (argv, argv + argc);
}

void SystemPlatform::relaunch()
{
    auto args = startArguments();
    auto argv = argvFor (args);

    // The new process must not inherit this one's open ports and files: it opens
    // the module's ports itself while this process is still shutting down.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addclosefrom_np (&actions, 3);

    pid_t child = 0;
    // The child inherits this process's working directory and environment.
    posix_spawn (&child, selfExecutable, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
}

void SystemPlatform::execSelf()
{
    auto args = startArguments();
    auto argv = argvFor (args);
    execv (selfExecutable, argv.data());
}

void SystemPlatform::keepRunningWhenOutputCloses()
{
    // A standard descriptor that is closed from the start would be handed to the next
    // file or socket opened (JUCE's message queue, for one), and the program's own
    // output would then land in it: /dev/null takes its place first.
    for (int fd = 0; fd <= 2; ++fd)
    {
        if (::fcntl (fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int spare = ::open ("/dev/null", O_RDWR);
        if (spare >= 0 && spare != fd)
        {
            ::dup2 (spare, fd);
            ::close (spare);
        }
    }
    std::signal (SIGPIPE, SIG_IGN);
    // A file that passes the process's size limit fails its write the same way.
    std::signal (SIGXFSZ, SIG_IGN);
}

void SystemPlatform::sleepMs (int milliseconds)
{
    std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
}

void SystemPlatform::setScreenSaverEnabled (bool)
{
    // A window front end overrides this with juce::Desktop's switch; the headless
    // front end has no screen of its own to keep awake.
}

juce::StringArray commandLineArguments (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (textFromSystemName (argv[i]));
    return args;
}

bool runsUnderWine() { return false; }

std::optional<int> runMidiWorkUnderWine() { return std::nullopt; }

void setEnvironmentVariable (const char* name, const juce::String& value)
{
    setenv (name, value.toRawUTF8(), 1);
}

bool syncFileToDisk (const juce::File& file)
{
    const int fd = ::open (systemNameOf (file.getFullPathName()).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync (fd) == 0;
    return ::close (fd) == 0 && synced;
}

std::FILE* openFileForReading (const juce::File& file)
{
    return std::fopen (systemNameOf (file.getFullPathName()).c_str(), "rb");
}

std::FILE* openFileForWriting (const juce::File& file)
{
    return std::fopen (systemNameOf (file.getFullPathName()).c_str(), "wb");
}

std::FILE* openFileForAppending (const juce::File& file)
{
    return std::fopen (systemNameOf (file.getFullPathName()).c_str(), "ab");
}

bool stampOf (std::FILE* file, FileStamp& stamp)
{
    struct stat st {};
    if (file == nullptr || fstat (fileno (file), &st) != 0)
        return false;
    stamp.device = (uint64_t) st.st_dev;
    stamp.inode = (uint64_t) st.st_ino;
    stamp.size = (int64_t) st.st_size;
    stamp.modifiedNs = (int64_t) st.st_mtim.tv_sec * 1000000000 + (int64_t) st.st_mtim.tv_nsec;
    return true;
}

juce::File finalPathOf (const juce::File& existing)
{
    char buffer[PATH_MAX];
    return ::realpath (systemNameOf (existing.getFullPathName()).c_str(), buffer) != nullptr
               ? juce::File (textFromSystemName (buffer))
               : existing;
}

bool sameFile (const juce::File& a, const juce::File& b)
{
    struct stat sa {}, sb {};
    if (::stat (systemNameOf (a.getFullPathName()).c_str(), &sa) == 0
        && ::stat (systemNameOf (b.getFullPathName()).c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return resolvedFile (a) == resolvedFile (b);
}

namespace
{
// The folders reachableFile has opened: their descriptors by the folder's name.
std::map<std::string, int>& openedFolders()
{
    static std::map<std::string, int> opened;
    return opened;
}

const juce::String procFolders ("/proc/self/fd/");
} // namespace

juce::String shownName (const juce::File& file)
{
    auto path = file.getFullPathName();
    if (path.startsWith (procFolders))
    {
        const int fd = path.substring (procFolders.length()).getIntValue();
        const auto rest = path.substring (procFolders.length()).fromFirstOccurrenceOf ("/", true, false);
        for (const auto& [bytes, opened] : openedFolders())
            if (opened == fd)
                path = textFromSystemName (bytes.c_str()) + rest;
    }
    return escapedName (path);
}

bool nameExists (const juce::File& file)
{
    struct stat st {};
    return ::stat (systemNameOf (file.getFullPathName()).c_str(), &st) == 0;
}

bool makeFolder (const juce::File& folder)
{
    const auto path = systemNameOf (folder.getFullPathName());
    for (auto slash = path.find ('/', 1);; slash = path.find ('/', slash + 1))
    {
        if (::mkdir (path.substr (0, slash).c_str(), 0777) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat st {};
    return ::stat (path.c_str(), &st) == 0 && S_ISDIR (st.st_mode);
}

juce::File reachableFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    if (! holdsBytesNotText (path))
        return file;
    // The deepest part of the path whose name is not all text, a folder opened once
    // for the process (closed on exec): below it the path is text again, which every
    // file call of the program can use. A last part that is not text is no folder to
    // open, and stays as it is.
    auto folder = file;
    juce::StringArray rest;
    while (! holdsBytesNotText (folder.getFileName()) && folder.getParentDirectory() != folder)
    {
        rest.insert (0, folder.getFileName());
        folder = folder.getParentDirectory();
    }
    auto& opened = openedFolders(); // one descriptor per folder, kept for the process
    const auto bytes = systemNameOf (folder.getFullPathName());
    auto known = opened.find (bytes);
    if (known == opened.end())
    {
        const int fd = ::open (bytes.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return file;
        known = opened.emplace (bytes, fd).first;
    }
    const int fd = known->second;
    auto reached = juce::File ("/proc/self/fd/" + juce::String (fd));
    for (const auto& part : rest)
        reached = reached.getChildFile (part);
    return reached;
}

namespace
{
int stopPipe[2] = { -1, -1 };

extern "C" void corvanePlatformStopSignal (int signal)
{
    const int savedErrno = errno;
    noteStopSignal (signal == SIGHUP ? stopSignalHangUp : signal == SIGTERM ? stopSignalTerminate : stopSignalInterrupt);
    if (stopPipe[1] >= 0)
    {
        const char wake = 1;
        [[maybe_unused]] const auto written = ::write (stopPipe[1], &wake, 1);
    }
    errno = savedErrno;
}
} // namespace

void catchStopSignals()
{
    if (stopPipe[0] < 0 && ::pipe2 (stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        stopPipe[0] = stopPipe[1] = -1;
    struct sigaction action {};
    action.sa_handler = corvanePlatformStopSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : { SIGINT, SIGTERM, SIGHUP })
        ::sigaction (signal, &action, nullptr);
}

int stopSignalWakeDescriptor() { return stopPipe[0]; }

void drainStopSignalWake()
{
    char buffer[64];
    if (stopPipe[0] >= 0)
        while (::read (stopPipe[0], buffer, sizeof (buffer)) > 0)
        {
        }
}

} // namespace corvane
