#include "platform/Platform.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

extern char** environ;

namespace corvane
{
namespace
{
std::vector<std::string>& startArguments()
{
    static std::vector<std::string> args;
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

// The running executable itself, never a file looked up by name in the working folder.
std::string selfExecutable()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
}
} // namespace

void SystemPlatform::setCommandLine (int argc, char** argv)
{
    auto& args = startArguments();
    args.assign (argv, argv + argc);
}

void SystemPlatform::relaunch()
{
    auto args = startArguments();
    if (args.empty())
        args.push_back (selfExecutable());
    const auto exe = selfExecutable();
    auto argv = argvFor (args);
    pid_t child = 0;
    // The child inherits this process's working directory.
    posix_spawn (&child, exe.c_str(), nullptr, nullptr, argv.data(), environ);
}

void SystemPlatform::execSelf()
{
    auto args = startArguments();
    if (args.empty())
        args.push_back (selfExecutable());
    const auto exe = selfExecutable();
    auto argv = argvFor (args);
    execv (exe.c_str(), argv.data());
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

std::FILE* openFileForReading (const juce::File& file)
{
    return std::fopen (file.getFullPathName().toRawUTF8(), "rb");
}

std::FILE* openFileForWriting (const juce::File& file)
{
    return std::fopen (file.getFullPathName().toRawUTF8(), "wb");
}

} // namespace corvane
