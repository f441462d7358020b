#pragma once
// The ordered list of jobs of an update and its step executor. Whoever plans part
// of an update empties the list, appends the whole chain and calls runNextJob once;
// every completion event (codes 0 and 43) then calls runNextJob again.
// The queue owns the device link. Message thread only.
#include "link/Communication.h"
#include "update/Job.h"
#include "update/ChosenImage.h"

#include <functional>
#include <vector>

namespace corvane
{
class JobQueue : public JobListProbe
{
public:
    // `listener` receives every event of the link and of the queue. A verify job
    // compares with the file `image` holds open.
    JobQueue (MidiPortSystem& ports, const ChosenImage& image, Platform& platform, juce::MessageListener* listener);
    ~JobQueue() override;

    //==== append operations: nothing is started
    void addJob (const Job& job);
    void addLoadDriver (const juce::File& driver);
    void addCommand05 (int32_t value);
    void addProgramFile (const juce::File& image, int32_t bank, int32_t fileOffset, int32_t flashOffset, int32_t length);
    void addZeroFill (int32_t bank, int32_t flashOffset);                 // 0x800 words of zeros
    void addReadToFile (const juce::File& target, int32_t bank, int32_t flashOffset, int32_t length);
    void addVerify (const juce::File& image, int32_t imageOffsetBytes, const juce::File& readBack, int32_t blockBytes);
    void addEraseRegion (int32_t bank, int32_t flashOffset);              // 0x20000 words (256 KiB)
    void addWriteFileRegion (const juce::File& image, int32_t bank, int32_t fileOffset, int32_t flashOffset); // 0x10000 words

    // Puts `job` before the jobs still to come: the next runNextJob starts it.
    void insertNext (const Job& job);

    // Starts the next job: 1 when none is left (nothing started), else 0.
    int runNextJob();
    // Empties the list; a link operation in flight is not stopped.
    void clearJobs();
    // Posts event code 43 (1, 0): the listener answers it with runNextJob.
    void postStepEvent();
    // Told of each verify job whose block agreed with the image, as the compare ends
    // (its completion event, with the block's length as progress, follows).
    void onBlockVerified (std::function<void (const Job&)> told) { blockVerified = std::move (told); }

    int jobCount() const override;
    const std::vector<Job>& jobs() const { return jobList; }
    int nextJobIndex() const { return nextJob; }
    const Job& currentJob() const { return current; }

    communication& link() { return commLink; }
    void startPortScan();

private:
    void post (int code, int value1 = 0, int value2 = 0);

    std::vector<Job> jobList;
    int nextJob = 0;
    Job current;
    juce::MessageListener* listener;
    std::function<void (const Job&)> blockVerified;
    const ChosenImage& imageInUse;
    communication commLink; // last: destroyed first, so no job outlives the link's use of it

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JobQueue)
};

} // namespace corvane
