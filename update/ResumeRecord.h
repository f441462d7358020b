#pragma once
// The record an update keeps in QzDoc/ of how far it has come, so that an interrupted
// update of the same image can be continued: what was being written (the image by its
// SHA-256 and size, the model, the flash driver by its file's SHA-256, the chip, the
// flash type and the route) and how many of the route's blocks were verified. Written
// beside its place and renamed onto it, so a crash leaves the old record or the new one.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <optional>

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

// Writes the record beside `file` and renames it onto it; false leaves the old one. It is
// put on the disk before the rename at most once a second (ResumeRecord.cpp says why).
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

// The record of a running update, kept at `file`. A record is written at once when the
// last was written at least `spacingMs` ago by `nowMs` (at a real module's pace every
// block's is, as a block takes seconds); one that comes sooner waits, replaced by each
// newer one, until one is due or until settle(). An update of the instant virtual module
// verifies hundreds of blocks a second, and a write that waits for a busy disk takes
// milliseconds: written each time, the records were most of such an update's time.
// What is on the disk never claims more than was verified; it may claim less, by the
// blocks verified since the last write, until settle().
class ResumeRecordKeeper
{
public:
    ResumeRecordKeeper (juce::File file, std::function<double()> nowMs, double spacingMs = 1000.0);

    const juce::File& file() const { return recordFile; }
    // The record after a verified block. True when it is written, or waits to be (a record
    // of another update, or of fewer blocks than the last, is written at once); false when
    // it could not be written (the old one stays).
    bool keep (const ResumeRecord& record);
    // Writes the record that waits, if any: the update stops, or its state is shown.
    bool settle();
    // The update needs no record any more: the waiting one is dropped, the file removed.
    void forget();

private:
    bool write (const ResumeRecord& record);

    juce::File recordFile;
    std::function<double()> nowMs;
    double spacingMs;
    std::optional<ResumeRecord> written, waiting;
    double writtenAtMs = 0.0;
};

} // namespace corvane
