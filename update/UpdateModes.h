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

// How a resumed update's check of the recorded blocks ended.
struct ResumeReport
{
    enum class Result
    {
        continued, // the sampled blocks agree with the image: the update goes on from fromBlock
        differs,   // a sampled block differs: the update starts over
    } result = Result::continued;
    int fromBlock = 0;             // the first block written again (start of its erase unit)
    int64_t fromImageOffset = 0;   // where that block lies in the image
    int percent = 0;               // of the update's blocks already done
    std::vector<int64_t> sampled;  // the image offsets of the blocks read back and compared
    int64_t differingImageOffset = -1;
};

// What a changed-only update left as it was.
struct SkipReport
{
    int units = 0;         // erase units of the route
    int skippedUnits = 0;  // equal to the image: not erased, not written
    int64_t skippedBytes = 0;
    int blankBlocks = 0;   // all 0xFF in the image: erased, then read back without a write
};

} // namespace corvane
