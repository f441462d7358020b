#pragma once
// What the updater asks of the operating system, behind one small interface so
// that tests can replace the relaunch, the sleeps and the end of the message loop.
#include <juce_core/juce_core.h>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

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
    // Whether the ports the updater searches can ever show a module. False, with one
    // line of what is missing and what to do in `advice`, when they come from a MIDI
    // system the computer lacks (no ALSA sequencer). True by default: a bus of the
    // program's own (the virtual module's) is always there.
    virtual bool hasMidiSystem (juce::String& advice);
    // A steady clock in milliseconds, for the time an update has left; tests set it.
    virtual double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }
    // The module's flash is about to be erased or written (`why`: what the program is
    // doing): the computer must not sleep until releaseSleep(). Called before each pass
    // of an update; a call while held asks nothing more. Nothing by default.
    virtual void holdSleep (const juce::String& /*why*/) {}
    // The update that held sleep off has ended, however it ended. Nothing when none is held.
    virtual void releaseSleep() {}
};

// The real one: a fresh start of the running executable with the original arguments.
// Each system has its own file beside Platform.cpp (PlatformLinux.cpp, ...).
class SystemPlatform : public Platform
{
public:
    void relaunch() override;
    void sleepMs (int milliseconds) override;
    void setScreenSaverEnabled (bool enabled) override;
    // The operating system's MIDI system (checkMidiSystem).
    bool hasMidiSystem (juce::String& advice) override;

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

// For a program about to use the system's MIDI ports: under Wine, runs the same program
// again to do the work, waits for it and returns its exit status, with which the caller
// ends (see PlatformWindows.cpp for why). Elsewhere, and in that second process, returns
// nothing: the caller does the work itself.
std::optional<int> runMidiWorkUnderWine();

// Sets a variable of this process's environment, which programs it starts inherit.
void setEnvironmentVariable (const char* name, const juce::String& value);

// Opens a file for binary reading / writing through the C library, with the
// platform's path encoding. nullptr on failure.
std::FILE* openFileForReading (const juce::File& file);
std::FILE* openFileForWriting (const juce::File& file);
// Opens a file for binary writing at its end (made when missing).
std::FILE* openFileForAppending (const juce::File& file);

// A file opened through the C library that closes itself.
struct FileCloser
{
    void operator() (std::FILE* f) const
    {
        if (f != nullptr)
            std::fclose (f);
    }
};
using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;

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

namespace corvane
{
//==== names the system gives in bytes that are not all UTF-8 text
// Text of a name in the system's bytes: valid UTF-8 as it is; every byte that is not
// part of a valid sequence becomes the character U+DC00 + byte (a code point that
// valid UTF-8 never holds), so the text names the same bytes back without loss.
juce::String textFromSystemName (const char* bytes);
// The system's bytes of a name made by textFromSystemName (the reverse).
std::string systemNameOf (const juce::String& text);
// The name as the system gives it, for messages: every byte that is not text written
// as \xNN.
// A path reached through reachableFile is shown by the name it was given.
juce::String shownName (const juce::File& file);
// The text with every byte that is not text written as \xNN.
juce::String escapedName (const juce::String& text);
// True when the system has a file or folder of that name, whatever bytes it holds.
bool nameExists (const juce::File& file);
// Creates the folder, and the folders above it that are missing, under the name as the
// system gives it, whatever bytes it holds. True when the folder is there.
bool makeFolder (const juce::File& folder);
// True when the name holds bytes that are not text.
bool holdsBytesNotText (const juce::String& text);

// A path that every file call of the program can use for `file`, whose name may hold
// bytes that are not text: on Linux a folder of such a name is opened once and
// reached through /proc/self/fd. The file itself when its name is text, or when its
// folder does not exist; a last part that is not text stays as it is.
juce::File reachableFile (const juce::File& file);

//==== stop requests: SIGINT, SIGTERM, SIGHUP (on Windows Ctrl-C, Ctrl-Break and a
// closed console). The handler only records the request and wakes the message loop;
// the loop decides what a stop means.
enum StopSignal
{
    stopSignalNone = 0,
    stopSignalHangUp = 1,    // SIGHUP; a closed console window on Windows
    stopSignalInterrupt = 2, // SIGINT, Ctrl-C
    stopSignalTerminate = 15 // SIGTERM; Ctrl-Break, log-off or shut-down on Windows
};
void catchStopSignals();
struct StopRequests
{
    int signal = stopSignalNone; // the first of them
    int count = 0;
};
// The stop signals that came since the last call; cleared by the call.
StopRequests takeStopSignals();
// Records a stop request as a signal would (for the handlers of each system, and tests).
void noteStopSignal (int signal);
// A descriptor that becomes readable when a stop signal comes (drain it with
// drainStopSignalWake); -1 where the system has none (the loop then looks on its ticks).
int stopSignalWakeDescriptor();
void drainStopSignalWake();
const char* stopSignalName (int signal);

} // namespace corvane
