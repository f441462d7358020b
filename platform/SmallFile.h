#pragma once
// A small file the program keeps for itself (a record in QzDoc/), read as the outside
// input it is: a user, another program or a mistake can put anything at its name. Only a
// regular file is read, only up to a bound, and nothing on the way waits: a pipe (FIFO)
// is opened without blocking and then refused, a device (a link to /dev/zero) is refused
// before a byte of it is read. A link to a regular file is followed and read; what counts
// is what the opened file is, asked of the open file itself, so a swap of the name
// between a look and the open changes nothing. One implementation file per system.
#include <juce_core/juce_core.h>

#include <cstddef>
#include <string>

namespace corvane
{
struct SmallFileReading
{
    enum class Status
    {
        missing,    // nothing of that name
        ok,         // `bytes` holds the whole file
        notAFile,   // a folder, a pipe, a device, a socket: never read
        tooLarge,   // more than the bound: never read whole
        unreadable  // a regular file that could not be opened or read
    } status = Status::missing;
    std::string bytes;
    // Not ok and not missing: what the name holds, as the end of a sentence
    // ("it is a pipe (FIFO), not a file", "it holds 300000000 bytes, more than ...").
    juce::String why;
};

// Reads `file` whole when it is a regular file of at most `largestBytes` bytes.
SmallFileReading readSmallFile (const juce::File& file, size_t largestBytes);

// Whether a replaced file is put on the disk before it takes the name.
enum class Durability
{
    // Survives a crash of the program: what a reader sees at once, and what the system
    // writes back in its own time (seconds). Costs no wait for the disk.
    written,
    // Survives a crash of the system too: flushed to the disk before the rename. On a
    // busy disk that is milliseconds, each time.
    onDisk
};

// Replaces `file` with `bytes`: written whole beside it (its name with ".part" added;
// whatever was left there is removed first, a link is never followed) and renamed onto
// it, so the name holds the old file or the new one, never a part of either. False
// leaves the old one and nothing beside it; a folder at the name is never replaced.
bool replaceSmallFile (const juce::File& file, const std::string& bytes, Durability durability);

} // namespace corvane
