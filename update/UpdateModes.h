#pragma once
// How an update runs besides the whole route: continued where an interrupted update of
// the same image stopped, or rewriting only the erase units that differ from the image.
// The whole update stays the default and its bytes on the wire never change.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace corvane
{
enum class UpdateMode
{
    whole,      // every pass of the route, as always
    resume,     // continue from the record an interrupted update of this image left
    changedOnly // read each erase unit first; rewrite only those that differ
};

// What the record of an interrupted update of the chosen image says, once it has been
// found to match the image, the model and the module's flash driver.
struct ResumeOffer
{
    int percent = 0;          // of the update's blocks verified when it stopped
    int verifiedBlocks = 0;   // blocks verified, in the order the route writes them
    int totalBlocks = 0;
    juce::String recordedAt;  // when the last block was verified (ISO 8601, UTC)
};

// How a resumed update's compare of the recorded blocks ended. Every block the record
// calls verified is read back and compared with the image; the update then goes on.
struct ResumeReport
{
    enum class Result
    {
        continued, // every recorded block agrees with the image
        differs,   // some do not: their erase units are written again too
    } result = Result::continued;
    int compared = 0;              // the recorded blocks read back and compared
    int equal = 0;                 // of them, equal to the image
    int rewritten = 0;             // of them, written again: their unit differs, or the route's opening writes over them
    int fromBlock = 0;             // the first block of the rest, written again from there on
    int64_t fromImageOffset = 0;   // where that block lies in the image
    int totalBlocks = 0;
    int percent = 0;               // of the update's blocks verified by this compare and left as they are
    std::vector<int64_t> differingImageOffsets;
};

// What a changed-only update left as it was.
struct SkipReport
{
    int units = 0;         // erase units of the route
    int skippedUnits = 0;  // equal to the image: not erased, not written
    int64_t skippedBytes = 0;
    int differingUnits = 0; // holding a block that differs; the other units rewritten are those
                            // the route's opening jobs write over
    int blankBlocks = 0;   // all 0xFF in the image: erased, then read back without a write
};

} // namespace corvane
