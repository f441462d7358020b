#pragma once
// The record an update keeps in QzDoc/ of how far it has come, so that an interrupted
// update of the same image can be continued: what was being written (the image by its
// SHA-256 and size, the model, the flash driver by its file's SHA-256, the chip, the
// flash type and the route) and how many of the route's blocks were verified. Written
// beside its place and renamed onto it, so a crash leaves the old record or the new one.
#include <juce_core/juce_core.h>

#include <cstdint>

namespace corvane
{
// What an update writes: a record is used only by an update of exactly this.
struct ResumeIdentity
{
    juce::String imageSha256;
    int64_t imageBytes = 0;
    juce::String model;
    juce::String driverSha256;
    juce::String chip;
    juce::String flashType;
    juce::String route;
    int totalBlocks = 0;

    bool operator== (const ResumeIdentity& o) const;
    bool operator!= (const ResumeIdentity& o) const { return ! (*this == o); }
};

struct ResumeRecord
{
    ResumeIdentity identity;
    int verifiedBlocks = 0;      // the route's first blocks, in its order, written and verified
    int64_t lastImageOffset = 0; // where the last of them lies in the image
    juce::String time;           // when it was verified (ISO 8601, UTC)
};

// What differs between a record and the update at hand, for the line that says why the
// record is not used ("the image", "the model", ...); empty when they are the same.
juce::String identityDifference (const ResumeIdentity& recorded, const ResumeIdentity& now);

// Writes the record beside `file` and renames it onto it; false leaves the old one.
bool writeResumeRecord (const juce::File& file, const ResumeRecord& record);

struct RecordReading
{
    enum class Status
    {
        none,       // no record
        ok,
        unreadable  // no regular file of a record's size (update/KeptFiles.h), or not a whole,
                    // consistent record: never trusted
    } status = Status::none;
    ResumeRecord record;
    juce::String why; // unreadable: what is wrong with it
};
RecordReading readResumeRecord (const juce::File& file);

} // namespace corvane
