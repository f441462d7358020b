#pragma once
// A chain of the link's own read jobs, run on the workflow's job queue once the
// module's version has been read: the blocks of --save and --backup, gathered into
// one file, and the read-back and compare of --verify-only. The jobs are the ones an
// update uses (a driver upload, then reads into the read-back file, each followed by
// the compare for a verify); the chain only decides what happens between them.
//
// A file is written beside its target under another name and renamed onto it only
// once every block has arrived whole (FileBeside); a chain that fails or is dropped
// removes it.
//
// A module whose read blocks carry checksums has each block checked by the link. One
// without gives the link nothing to check by: a saving chain then reads every block
// until two copies agree, at least twice, and gives up, as the link does after a
// block with a bad checksum, when timing::checksumRefetchLimit copies fetched again
// have found no two alike. A verifying chain takes a block that agrees with the image
// at once (a spoiled copy does not turn into the image's bytes), and reads one that
// differs again until two copies agree, within the same bound, before it reports it.
#include "link/DriverFile.h"
#include "platform/FileBeside.h"
#include "update/Job.h"

#include <memory>
#include <vector>

namespace corvane
{
class ChosenImage;
class JobQueue;

class FlashChain
{
public:
    // What a chain runs on: the workflow's job queue (and through it the link), the
    // chosen image a compare reads through the handle it holds open, and the accepted
    // flash driver, which every chain uploads first.
    struct Parts
    {
        JobQueue& queue;
        ChosenImage& image;
        const DriverInfo& driver;
    };
    struct Block
    {
        Job read;                 // a read job into the read-back file
        int64_t fileOffset = 0;   // saving: where its bytes go in the file
        int32_t keep = 0;         // how many of its bytes count, from its start
        int32_t imageOffset = -1; // verifying: the image offset it is compared with
    };
    enum class State
    {
        running,
        complete, // saved and renamed, or every block agrees
        differs,  // verifying: a block differs from the image
        failed    // said in failureText(); an event of the workflow may have said more
    };

    // Saves the blocks into `target`; they must follow each other from file offset 0.
    static std::unique_ptr<FlashChain> saving (Parts, std::vector<Block>, const juce::File& target);
    // Reads back and compares each block with `image`, the file the checks accepted.
    static std::unique_ptr<FlashChain> verifying (Parts, std::vector<Block>, const juce::File& image);
    // Reads back and compares every block with `image`, going on past a difference:
    // complete at the end, with differingImageOffsets() naming the blocks that differ.
    static std::unique_ptr<FlashChain> comparingAll (Parts, std::vector<Block>, const juce::File& image);
    ~FlashChain();

    // Queues the chain and starts its first job; false (and failed) when it cannot start.
    bool start();
    // An event of the link while the chain runs: true when the chain took it.
    bool handleEvent (int code);

    // Ends a running chain without its result; its unfinished file goes.
    void abandon() { fail ({}); }

    State state() const { return current; }
    const juce::File& targetFile() const { return target; }
    const juce::String& failureText() const { return failure; }
    int64_t bytesDone() const { return done; }
    int64_t bytesTotal() const { return total; }
    int blockCount() const { return (int) blocks.size(); }
    // From a module without read checksums: every block saved was read until two
    // copies agreed, every block that differed from the image too; extraCopies() were
    // read beyond two (saving) or beyond one (verifying).
    bool comparesCopies() const { return twoCopies || doubtDifferences; }
    int extraCopies() const { return extra; }
    // After a difference: the first flash byte and image byte that differ.
    int64_t differingFlashAddress() const { return diffFlash; }
    int64_t differingImageOffset() const { return diffImage; }
    // comparingAll: the image offsets of the blocks that differ.
    const std::vector<int64_t>& differingImageOffsets() const { return differingBlocks; }
    // comparingAll: the blocks that differ, by their whole length as read.
    int64_t differingBlockBytes() const { return differingBytes; }

    // The flash byte address a read job starts at.
    static int64_t flashAddressOf (const Job& read);

private:
    FlashChain (Parts, std::vector<Block>);
    void fail (const juce::String& text);
    bool takeReadBlock();
    bool confirmCopy (const FlashChain::Block& block, const juce::MemoryBlock& bytes, bool& confirmed);
    bool readDifferenceAgain();
    void queueReadsFrom (size_t index);
    void locateDifference();
    void finish();

    Parts parts;
    std::vector<Block> blocks;
    juce::File target, image;
    std::unique_ptr<FileBeside> out; // saving: the file beside the target
    size_t nextRead = 0; // index of the block whose read job runs or comes next
    bool comparing = false; // the compare of block nextRead - 1 runs
    bool twoCopies = false; // saving without read checksums: copies are compared
    bool doubtDifferences = false; // verifying without read checksums: a difference is read again
    bool keepGoing = false; // comparingAll
    std::vector<int64_t> differingBlocks;
    int64_t differingBytes = 0;
    std::vector<juce::MemoryBlock> copies; // of block nextRead, none of them alike so far
    int extra = 0;
    int64_t done = 0, total = 0;
    int64_t diffFlash = -1, diffImage = -1;
    State current = State::running;
    juce::String failure;
};

} // namespace corvane
