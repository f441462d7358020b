#include "update/FlashChain.h"
#include "update/ChosenImage.h"
#include "update/JobQueue.h"
#include "update/RangeLocator.h"
#include "link/EventCodes.h"
#include "link/FlashGeometry.h"
#include "platform/HexText.h"
#include "platform/Platform.h"

#include <algorithm>
#include <cstring>

namespace corvane
{
namespace
{
int64_t readBytesOf (const Job& read) { return flash::wordsToBytes64 (read.length()); }
} // namespace

int64_t FlashChain::flashAddressOf (const Job& read) { return (int64_t) read.bank() * bankBytes + flash::wordsToBytes64 (read.flashOffset()); }

FlashChain::FlashChain (Parts w, std::vector<Block> b) : parts (w), blocks (std::move (b))
{
    for (const auto& block : blocks)
        total += block.keep;
}

FlashChain::~FlashChain()
{
    out.reset(); // removes the unfinished file
}

std::unique_ptr<FlashChain> FlashChain::saving (Parts w, std::vector<Block> b, const juce::File& target)
{
    std::unique_ptr<FlashChain> chain (new FlashChain (w, std::move (b)));
    chain->target = target;
    int64_t next = 0;
    for (const auto& block : chain->blocks)
    {
        if (block.fileOffset != next || block.keep <= 0 || block.keep > readBytesOf (block.read))
        {
            chain->fail ("the blocks to save into " + target.getFullPathName() + " leave a gap at " + hex (next));
            break;
        }
        next += block.keep;
    }
    return chain;
}

std::unique_ptr<FlashChain> FlashChain::verifying (Parts w, std::vector<Block> b, const juce::File& image)
{
    std::unique_ptr<FlashChain> chain (new FlashChain (w, std::move (b)));
    chain->image = image;
    return chain;
}

std::unique_ptr<FlashChain> FlashChain::comparingAll (Parts w, std::vector<Block> b, const juce::File& image)
{
    auto chain = verifying (w, std::move (b), image);
    chain->keepGoing = true;
    return chain;
}

void FlashChain::fail (const juce::String& text)
{
    if (current != State::running)
        return;
    current = State::failed;
    failure = text;
    out.reset();
}

bool FlashChain::start()
{
    if (current != State::running)
        return false;
    if (blocks.empty())
    {
        fail ("nothing to read");
        return false;
    }
    if (target != juce::File())
    {
        twoCopies = ! parts.queue.link().checksumMode();
        out = std::make_unique<FileBeside> (target);
        if (! out->openedOk())
        {
            fail ("cannot create " + out->file().getFullPathName() + " beside " + target.getFullPathName());
            return false;
        }
    }
    else
    {
        doubtDifferences = ! parts.queue.link().checksumMode();
        // The compare jobs read the image through the handle an update holds open; it
        // must still be the file the checks measured.
        if (! parts.image.open())
        {
            fail ("the image " + image.getFullPathName() + " cannot be read, or changed since its checks");
            return false;
        }
    }

    auto& queue = parts.queue;
    queue.clearJobs();
    queue.addLoadDriver (juce::File (parts.driver.path));
    queueReadsFrom (0);
    queue.runNextJob();
    return true;
}

void FlashChain::queueReadsFrom (size_t index)
{
    auto& queue = parts.queue;
    for (; index < blocks.size(); ++index)
    {
        queue.addJob (blocks[index].read);
        if (blocks[index].imageOffset >= 0)
            queue.addVerify (image, blocks[index].imageOffset, blocks[index].read.path,
                             flash::wordsToBytes (blocks[index].read.length()));
    }
}

bool FlashChain::handleEvent (int code)
{
    if (current != State::running)
        return false;
    auto& queue = parts.queue;
    const auto& job = queue.currentJob();

    // A compare that finds a difference empties the job list before its event comes:
    // the chain knows by itself that its compare ran.
    if (code == event::verifyDifference && comparing)
    {
        if (doubtDifferences && readDifferenceAgain())
            return true;
        if (keepGoing)
        {
            // The compare emptied the job list: the blocks after it are queued again.
            differingBlocks.push_back (blocks[nextRead - 1].imageOffset);
            differingBytes += flash::wordsToBytes64 (blocks[nextRead - 1].read.length());
            if (! copies.empty())
                extra += (int) copies.size() - 1;
            copies.clear();
            comparing = false;
            done += blocks[nextRead - 1].keep;
            queueReadsFrom (nextRead);
            if (queue.runNextJob() != 0)
                finish();
            return true;
        }
        locateDifference();
        current = State::differs;
        parts.image.close();
        return true;
    }
    if (code != event::done && code != event::stepDone)
        return false; // warnings and everything else: the workflow's

    if (job.type == jobReadToFile && ! takeReadBlock())
    {
        queue.clearJobs();
        return true;
    }
    if (job.type == jobVerify && comparing)
    {
        if (! copies.empty())
            extra += (int) copies.size(); // the differing copies were spoiled ones
        copies.clear();
        comparing = false;
        done += blocks[nextRead - 1].keep;
    }
    if (queue.runNextJob() != 0)
        finish();
    return true;
}

// The read job has ended with the whole range in the read-back file.
bool FlashChain::takeReadBlock()
{
    if (nextRead >= blocks.size())
    {
        fail ("a read completed that the chain did not ask for");
        return false;
    }
    const auto& block = blocks[nextRead];
    const auto& readBack = block.read.path;
    // The link clips a read at the end of the driver's sector map: a short file is a
    // range the flash does not hold, never a block to save or compare.
    if (readBack.getSize() != readBytesOf (block.read))
    {
        fail ("the read at flash " + hex (flashAddressOf (block.read)) + " gave " + juce::String (readBack.getSize())
              + " bytes instead of " + juce::String (readBytesOf (block.read)));
        return false;
    }
    if (out == nullptr)
    {
        ++nextRead;
        comparing = true; // the compare job follows and counts the block
        return true;
    }

    juce::FileInputStream in (readBack);
    juce::MemoryBlock bytes;
    if (! in.openedOk() || in.readIntoMemoryBlock (bytes, block.keep) != (size_t) block.keep)
    {
        fail ("cannot read back the block at flash " + hex (flashAddressOf (block.read)) + " from "
              + readBack.getFullPathName());
        return false;
    }
    bool confirmed = true;
    if (twoCopies && ! confirmCopy (block, bytes, confirmed))
        return false;
    if (! confirmed)
        return true; // the same read runs again

    if (! out->write (bytes.getData(), bytes.getSize()))
    {
        fail ("cannot copy the block at flash " + hex (flashAddressOf (block.read)) + " into "
              + out->file().getFullPathName());
        return false;
    }
    ++nextRead;
    done += block.keep;
    return true;
}

// Without read checksums: `bytes` counts once a copy read before is the same. Until
// then the same read is queued again, within the link's bound for bad copies.
bool FlashChain::confirmCopy (const FlashChain::Block& block, const juce::MemoryBlock& bytes, bool& confirmed)
{
    confirmed = std::find (copies.begin(), copies.end(), bytes) != copies.end();
    if (confirmed)
    {
        extra += (int) copies.size() - 1;
        copies.clear();
        return true;
    }
    copies.push_back (bytes);
    const int fetchedAgain = (int) copies.size() - 2;
    if (fetchedAgain >= timing::checksumRefetchLimit)
    {
        fail ("the module sends its read blocks without checksums, and " + juce::String ((int) copies.size())
              + " reads of the " + juce::String (block.keep) + " bytes at flash " + hex (flashAddressOf (block.read))
              + " gave no two copies alike: what it sends cannot be trusted");
        copies.clear();
        return false;
    }
    parts.queue.insertNext (block.read);
    return true;
}

// Without read checksums the block that differs may be a spoiled copy: it is read
// and compared again, with the blocks after it, until two copies of it agree; true
// while it is read again (or the chain has failed), false once the difference holds.
bool FlashChain::readDifferenceAgain()
{
    const auto& block = blocks[nextRead - 1];
    juce::FileInputStream in (block.read.path);
    juce::MemoryBlock bytes;
    if (! in.openedOk() || in.readIntoMemoryBlock (bytes, block.keep) != (size_t) block.keep)
    {
        fail ("cannot read back the block at flash " + hex (flashAddressOf (block.read)) + " from "
              + block.read.path.getFullPathName());
        return true;
    }
    if (std::find (copies.begin(), copies.end(), bytes) != copies.end())
    {
        extra += (int) copies.size() - 1;
        copies.clear();
        return false;
    }
    copies.push_back (bytes);
    if ((int) copies.size() - 1 > timing::checksumRefetchLimit)
    {
        fail ("the module sends its read blocks without checksums, and " + juce::String ((int) copies.size())
              + " reads of the " + juce::String (block.keep) + " bytes at flash " + hex (flashAddressOf (block.read))
              + " differed from the image and from each other: what it sends cannot be trusted");
        copies.clear();
        parts.image.close();
        return true;
    }
    // The compare emptied the job list: the block's read and compare come again, then the rest.
    comparing = false;
    --nextRead;
    queueReadsFrom (nextRead);
    parts.queue.runNextJob();
    return true;
}

void FlashChain::locateDifference()
{
    const auto& block = blocks[nextRead - 1];
    diffFlash = flashAddressOf (block.read);
    diffImage = block.imageOffset;
    juce::FileInputStream flash (block.read.path), reference (image);
    juce::MemoryBlock a, b;
    if (! flash.openedOk() || ! reference.openedOk() || ! reference.setPosition (block.imageOffset))
        return;
    flash.readIntoMemoryBlock (a, block.keep);
    reference.readIntoMemoryBlock (b, block.keep);
    const auto n = std::min (a.getSize(), b.getSize());
    const auto* x = static_cast<const uint8_t*> (a.getData());
    const auto* y = static_cast<const uint8_t*> (b.getData());
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[i])
        {
            diffFlash += (int64_t) i;
            diffImage += (int64_t) i;
            return;
        }
    if (a.getSize() != b.getSize())
    {
        diffFlash += (int64_t) n;
        diffImage += (int64_t) n;
    }
}

void FlashChain::finish()
{
    parts.queue.clearJobs();
    if (nextRead != blocks.size() || done != total)
    {
        fail ("the chain ended after " + juce::String (done) + " of " + juce::String (total) + " bytes");
        return;
    }
    if (out == nullptr)
    {
        parts.image.close();
        current = State::complete;
        return;
    }
    // On the disk before it takes the target's name: a backup is what the module's
    // flash can be brought back from once the update has erased it.
    const bool committed = out->commit (total);
    out.reset();
    if (! committed)
    {
        fail ("cannot write " + target.getFullPathName());
        return;
    }
    current = State::complete;
}

} // namespace corvane
