#pragma once
// What the updater asks of the operating system, behind one small interface so
// that tests can replace the relaunch, the sleeps and the end of the message loop.
#include <juce_core/juce_core.h>
#include <cstdint>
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
    // Asks the message loop to end (after a relaunch). Once asked, JUCE drops every
    // message posted later, so test platforms record the request instead.
    virtual void stopMessageLoop();
};

// The real one: a fresh start of the running executable with the original arguments.
// Each system has its own file beside Platform.cpp (PlatformLinux.cpp, ...).
class SystemPlatform : public Platform
{
public:
    void relaunch() override;
    void sleepMs (int milliseconds) override;
    void setScreenSaverEnabled (bool enabled) override;

    // The arguments the process was started with (argv[0] included); set once by main().
    // Without it they are taken from the system's own record of the command line.
    static void setCommandLine (int argc, char** argv);
    // Replace the running process by a fresh start of the same program (exec), so that
    // whoever waits for this process gets the final exit status.
    static void execSelf();
    // Output that nobody reads any more (a closed pipe) makes writes fail instead of
    // ending the process: an update must never stop half way for want of a reader.
    // Standard descriptors closed from the start are opened on the null device, so no
    // file the program opens later takes their place. Called first thing in main().
    static void keepRunningWhenOutputCloses();
};

// The program's arguments (argv[0] left out) as text: UTF-8 on Linux, the system's
// wide command line on Windows, whose narrow argv loses what the code page lacks.
juce::StringArray commandLineArguments (int argc, char** argv);

// True when the program is a Windows program that runs under Wine, whose stand-ins
// for some system calls differ from Windows' own.
bool runsUnderWine();

// Sets a variable of this process's environment, which programs it starts inherit.
void setEnvironmentVariable (const char* name, const juce::String& value);

// Opens a file for binary reading / writing through the C library, with the
// platform's path encoding. nullptr on failure.
std::FILE* openFileForReading (const juce::File& file);
std::FILE* openFileForWriting (const juce::File& file);

// Asks the system to put the file's contents on the disk before this returns, so that
// a file the program has just finished (a backup of the flash) survives a power cut.
bool syncFileToDisk (const juce::File& file);

// What identifies one version of a file's contents: the same file (device and
// inode), the same size and the same modification time to the nanosecond.
struct FileStamp
{
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = -1;
    int64_t modifiedNs = 0;

    bool operator== (const FileStamp& o) const
    {
        return device == o.device && inode == o.inode && size == o.size && modifiedNs == o.modifiedNs;
    }
    bool operator!= (const FileStamp& o) const { return ! (*this == o); }
};

// The stamp of an open file; false when the system cannot tell.
bool stampOf (std::FILE* file, FileStamp& stamp);

// The file's path with every link and "." or ".." resolved, as far as the path
// exists; the part that does not exist yet is kept as written.
juce::File resolvedFile (const juce::File& file);
// The system's own path of a file or folder that exists, links resolved; the file as
// given when the system cannot tell. One for each system.
juce::File finalPathOf (const juce::File& existing);
// True when both name the same file: the same path once resolved, or, for files that
// exist, the same file under two names (a hard link).
bool sameFile (const juce::File& a, const juce::File& b);

} // namespace corvane
