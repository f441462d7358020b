#pragma once
// What the updater asks of the operating system, behind one small interface so
// that tests can replace the relaunch and the sleeps.
#include <juce_core/juce_core.h>
#include <cstdio>

namespace corvane
{
class Platform
{
public:
    virtual ~Platform() = default;
    // Starts the running executable again, with the same arguments and working
    // directory. The caller then quits its own message loop.
    virtual void relaunch() = 0;
    virtual void sleepMs (int milliseconds) = 0;
    virtual void setScreenSaverEnabled (bool enabled) = 0;
};

// The real one: fork/exec of /proc/self/exe with the original arguments.
class SystemPlatform : public Platform
{
public:
    void relaunch() override;
    void sleepMs (int milliseconds) override;
    void setScreenSaverEnabled (bool enabled) override;

    // The arguments the process was started with (argv[0] included); set once by main().
    static void setCommandLine (int argc, char** argv);
    // Replace the running process by a fresh start of the same program (exec), so that
    // whoever waits for this process gets the final exit status.
    static void execSelf();
};

// Opens a file for binary reading / writing through the C library, with the
// platform's path encoding. nullptr on failure.
std::FILE* openFileForReading (const juce::File& file);
std::FILE* openFileForWriting (const juce::File& file);

} // namespace corvane
