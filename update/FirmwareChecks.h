#pragma once
// The checks of a chosen firmware image, without any dialog: whether its name fits
// the selected model, the update-time notice, the BD marker places, the version
// block and the lengths the later steps rely on.
#include "link/ModelTable.h"

#include <juce_core/juce_core.h>
#include <cstdint>
#include <optional>

namespace corvane
{
// Image layout.
constexpr int64_t firmwareMarkerLowOffset = 0xFFF8;
constexpr int64_t firmwareMarkerHighOffset = 0x3FFF8;
constexpr int64_t firmwareVersionOffset = 0x1FFE0;  // 8 characters, then 6 unread bytes
constexpr int64_t versionSignatureDistance = 0xE; // AA 55 after the text's start
constexpr int32_t fullSizeImageLength = 0xC000000;

enum class NameVerdict
{
    accepted,
    rejectedShowingName, // the file's name goes into the file label before the warning
    rejected
};

struct NameCheck
{
    NameVerdict verdict = NameVerdict::rejected;
    int rule = 7;              // the name rule (1 to 7) that settled the case
    // A refused name that is another's: the longer model's (rule 2) or the family's (4 to 6).
    const ModelRow* namesOther = nullptr;
    juce::String notice;       // the notice label's text on acceptance (may be empty)
    bool updateAllowed = true; // false after "Warning:Update rom is err."
};

// Every text a NameCheck's notice may hold (the window checks that each fits its label).
const juce::StringArray& firmwareNotices();

// `name` is the file name without its folder; `size` the file's length as a
// signed 32-bit number. Positions past the end of the name match nothing.
NameCheck checkFirmwareName (const juce::String& name, int modelIndex, int32_t size);

// Reads the version block whose text starts at `textOffset`: the text (up to eight
// characters, one per byte, ending early at a 0x00 byte) when the signature AA 55
// follows it at textOffset + 0xE; nothing when the signature is absent or the
// file is too short or unreadable.
std::optional<juce::String> readVersionText (const juce::File& file, int64_t textOffset);

struct ImageCheck
{
    int32_t length = 0;        // the image's length in bytes
    bool fullSize = false;     // exactly 0xC000000 bytes
    bool usable = false;       // a BD marker at 0xFFF8 or 0x3FFF8, and a length that fits 32 bits
    std::optional<juce::String> version;
};

ImageCheck checkFirmwareImage (const juce::File& image);

} // namespace corvane
