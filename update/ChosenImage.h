#pragma once
// The firmware image chosen with BROWSE: the file, what its checks measured (size,
// full-size flag, version), its SHA-256 taken once per file and stamp (on a thread of its
// own, so that an update can go on meanwhile), and the file held open while an update or
// a verify reads it. The file label's text is derived
// from it; nothing reads a path back out of a text.
#include "platform/Platform.h"
#include "platform/Sha256.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

namespace corvane
{
class ChosenImage
{
public:
    // What the file label shows of the choice.
    enum class Shown : uint8_t
    {
        nothingYet, // before the first model selection: "No file selected"
        blank,      // a model change forgot the file
        path,       // the file's full path: the file is the choice
        name,       // a rejected file's bare name, while its warning is up
        askAgain    // after a rejection: "Please chose right file."
    };

    // The checks behind BROWSE have looked at `file`; it is shown by its path until
    // they reject it. `length`, `fullSize` and `version` are what they measured.
    void checked (const juce::File& file);
    void measured (int32_t length, std::optional<juce::String> version);
    // A file put in place without the checks (a front end restoring a choice).
    void place (const juce::File& file);
    void show (Shown what) { shown = what; }
    void forget() { shown = Shown::blank; }

    Shown shownAs() const { return shown; }
    juce::String labelText() const;
    // The chosen file; none unless it is shown by its path.
    juce::File file() const { return shown == Shown::path ? lastChecked : juce::File(); }
    // The file the checks saw last, whether they took it or not.
    const juce::File& lastCheckedFile() const { return lastChecked; }
    int32_t size() const { return length; }
    bool isFullSize() const;
    const std::optional<juce::String>& version() const { return fileVersion; }
    // The SHA-256 of the chosen file as it is now; nothing when it cannot be read.
    std::optional<juce::String> digest();
    // The same, being taken on a thread of its own: a 192 MiB image's takes a tenth of a
    // second, and an update needs it only for the record of its first verified block.
    // No future (not valid()) when there is no file to take it of.
    Sha256Soon digestSoon();

    // Opens the chosen file for an update or a verify; false when it cannot be read or
    // is no longer the size the checks measured (an image that changed its length since
    // BROWSE would be planned, written and verified by the old length).
    bool open();
    void close() { handle.reset(); }
    std::FILE* openFile() const { return handle.get(); }

private:
    juce::File lastChecked;
    Shown shown = Shown::nothingYet;
    int32_t length = 0;
    std::optional<juce::String> fileVersion;
    OwnedFile handle;
    // The digest, by the path and stamp it was taken of.
    juce::String hashedPath;
    Sha256Soon hashedDigest;
    int64_t hashedSize = -1, hashedModifiedMs = 0;
};

} // namespace corvane
