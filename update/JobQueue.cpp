/*
 * Holds a chain of jobs and starts them one at a time on the device link it owns. runNextJob
 * copies the job at nextJob into current, starts it and steps the index on; the listener calls it
 * again when a completion event arrives. Verify jobs are compared here against the chosen image's
 * open file, and a failed compare empties the list.
 */
#include "update/JobQueue.h"
#include "link/EventCodes.h"
#include "update/ReadBackCompare.h"

namespace corvane
{
// commLink is declared last and so built last: the list it can probe through `this` already exists
// by then. The chosen image is held by reference and has to outlive the queue.
JobQueue::JobQueue (MidiPortSystem& ports, const ChosenImage& chosen, Platform& platform, juce::MessageListener* eventTarget)
    : listener (eventTarget), imageInUse (chosen), commLink (this, ports, platform)
{
    commLink.setListener (eventTarget);
}

JobQueue::~JobQueue() = default;

void JobQueue::addJob (const Job& job)
{
    jobList.push_back (job);
}

void JobQueue::addLoadDriver (const juce::File& driver) { addJob (makeJob::loadDriver (driver)); }

void JobQueue::addCommand05 (int32_t value) { addJob (makeJob::command05 (value)); }

void JobQueue::addProgramFile (const juce::File& image, int32_t bank, int32_t fileOffset, int32_t flashOffset, int32_t length)
{
    addJob (makeJob::programFile (image, bank, fileOffset, flashOffset, length));
}

void JobQueue::addZeroFill (int32_t bank, int32_t flashOffset) { addJob (makeJob::zeroFill (bank, flashOffset)); }

void JobQueue::addReadToFile (const juce::File& target, int32_t bank, int32_t flashOffset, int32_t length)
{
    addJob (makeJob::readToFile (target, bank, flashOffset, length));
}

void JobQueue::addVerify (const juce::File& image, int32_t imageOffsetBytes, const juce::File& readBack, int32_t blockBytes)
{
    addJob (makeJob::verify (image, imageOffsetBytes, readBack, blockBytes));
}

void JobQueue::addEraseRegion (int32_t bank, int32_t flashOffset) { addJob (makeJob::eraseRegion (bank, flashOffset)); }

void JobQueue::addWriteFileRegion (const juce::File& image, int32_t bank, int32_t fileOffset, int32_t flashOffset)
{
    addJob (makeJob::writeFileRegion (image, bank, fileOffset, flashOffset));
}

void JobQueue::insertNext (const Job& job)
{
    // nextJob already points past the job in flight: with index 2 running it is 3, so the new job
    // takes place 3 and the old one there moves to 4. At the end of the list this appends.
    jobList.insert (jobList.begin() + nextJob, job);
}

int JobQueue::runNextJob()
{
    if (nextJob >= (int) jobList.size())
    {
        current.type = jobNone;
        return 1;
    }

    // A copy, since insertNext or clearJobs can move or drop the list's own entry while the job is
    // in flight.
    current = jobList[(size_t) nextJob];

    switch (current.type)
    {
        case jobLoadDriverFile:
            commLink.loadDriverFile (current.path);
            break;
        case jobSendCommand05:
            commLink.sendCommand05 (current.command);
            break;
        case jobProgramFile:
            commLink.programFile (current.path, current.bank(), current.fileOffset(), current.flashOffset(), current.length());
            break;
        case jobZeroFill:
            commLink.zeroFill (current.bank(), current.bufferOffset(), current.flashOffset(), current.length());
            break;
        case jobReadToFile:
            if (commLink.openReadTarget (current.path, current.bank(), current.flashOffset(), current.length()))
                commLink.startRead();
            break;
        case jobVerify:
            if (const auto failure = compareReadBack (commLink, imageInUse.openFile(), imageInUse.size(),
                                                      current.imageOffsetBytes(), current.path2);
                failure != 0)
            {
                // The rest of the chain is abandoned. The failed verify stays the current
                // job: the warning names the block it compared.
                post (failure);
                // clearJobs sets current.type to jobNone, so the failed job is saved first and put
                // back afterwards.
                const auto failed = current;
                clearJobs();
                current = failed;
                return 0;
            }
            // Told before nextJob steps on, so nextJobIndex() still gives this verify's own index
            // inside the call.
            if (blockVerified)
                blockVerified (current);
            // Posted rather than answered by a direct call, so the next job starts from the
            // message loop and the chain does not recurse.
            post (event::done, event::writeProgressTag, current.blockBytes());
            break;
        case jobScanPorts:
            if (listener != nullptr)
                listener->postMessage (new CCustomMessage (event::scanPortsRequested));
            break;
        case jobLoadDriverData:
            if (current.driverData != nullptr)
                commLink.loadDriverData (static_cast<const uint8_t*> (current.driverData->getData()),
                                         current.driverData->getSize());
            else
                commLink.loadDriverData (nullptr, 0);
            break;
        case jobEraseRegion:
            commLink.eraseRegion (current.bank(), current.flashOffset(), current.length());
            break;
        case jobWriteFileRegion:
            commLink.writeFileRegion (current.path, current.bank(), current.fileOffset(), current.flashOffset(), current.length());
            break;
        case jobNothing:
        default:
            break;
    }

    ++nextJob;
    return 0;
}

void JobQueue::clearJobs()
{
    jobList.clear(); // keeps its storage for the next chain
    // An index left at 5 would make runNextJob report the end for a new chain of three jobs, as 5
    // >= 3.
    nextJob = 0;
    current.type = jobNone;
}

void JobQueue::postStepEvent() { post (event::stepDone, 1, 0); }

void JobQueue::post (int code, int value1, int value2)
{
    if (listener != nullptr)
        listener->postMessage (new CCustomMessage (code, value1, value2));
}

int JobQueue::jobCount() const
{
    // Counts the whole chain, jobs already run included.
    return (int) jobList.size();
}

void JobQueue::startPortScan()
{
    commLink.scanPorts();
}

} // namespace corvane
