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
        args.add (juce::String::fromUTF8 (argv[i]));
    return args;
}

bool runsUnderWine() { return false; }

void setEnvironmentVariable (const char* name, const juce::String& value)
{
    setenv (name, value.toRawUTF8(), 1);
}

bool syncFileToDisk (const juce::File& file)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync (fd) == 0;
    return ::close (fd) == 0 && synced;
}

std::FILE* openFileForReading (const juce::File& file)
{
    return std::fopen (file.getFullPathName().toRawUTF8(), "rb");
}

std::FILE* openFileForWriting (const juce::File& file)
{
    return std::fopen (file.getFullPathName().toRawUTF8(), "wb");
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
    return ::realpath (existing.getFullPathName().toRawUTF8(), buffer) != nullptr ? juce::File (juce::String::fromUTF8 (buffer))
                                                                                   : existing;
}

bool sameFile (const juce::File& a, const juce::File& b)
{
    struct stat sa {}, sb {};
    if (::stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return resolvedFile (a) == resolvedFile (b);
}

} // namespace corvane
