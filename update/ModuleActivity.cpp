/*
 * Works out from a pass's job list and the index of the job in flight what the module is doing and
 * at which block, then words it for display. The job's type gives the kind, and its path tells the
 * flash driver from a support program and the image from other programs. The step is counted
 * afresh from the list on each call, so no state is kept between calls.
 */
#include "update/ModuleActivity.h"

#include <algorithm>

namespace corvane
{
namespace
{
bool writesImage (const Job& job, const juce::File& image)
{
    // A write region job counts whatever its path; a program job counts only with the image's own
    // path, since support programs are written by that type as well.
    return job.type == jobWriteFileRegion || (job.type == jobProgramFile && job.path == image);
}
} // namespace

std::optional<ModuleActivity> moduleActivityOf (const std::vector<Job>& jobs, int current, const juce::File& image,
                                                const juce::File& driver)
{
    if (current < 0 || current >= (int) jobs.size())
        return std::nullopt;
    const auto& job = jobs[(size_t) current];
    ModuleActivity a;
    switch (job.type)
    {
        case jobLoadDriverFile: a.kind = job.path == driver ? ModuleActivity::Kind::driverUpload : ModuleActivity::Kind::supportUpload; break;
        case jobLoadDriverData: a.kind = ModuleActivity::Kind::driverUpload; break;
        case jobSendCommand05: a.kind = ModuleActivity::Kind::supportStart; break;
        case jobProgramFile: a.kind = writesImage (job, image) ? ModuleActivity::Kind::writing : ModuleActivity::Kind::programming; break;
        case jobWriteFileRegion: a.kind = ModuleActivity::Kind::writing; break;
        case jobZeroFill: a.kind = ModuleActivity::Kind::markerClear; break;
        case jobEraseRegion: a.kind = ModuleActivity::Kind::erasing; break;
        case jobReadToFile: a.kind = ModuleActivity::Kind::readingBack; break;
        case jobVerify: a.kind = ModuleActivity::Kind::comparing; break;
        default: return std::nullopt;
    }
    // The step is the block (or erase unit) whose jobs these are: a block's chain starts
    // with its driver upload, so a job counts towards the next block that writes.
    const bool erasePass = a.kind == ModuleActivity::Kind::erasing
                        || std::any_of (jobs.begin(), jobs.end(), [] (const Job& j) { return j.type == jobEraseRegion; });
    // One erase job in the list makes the whole pass count in erase units, whichever job is
    // current.
    const auto isStep = [&] (const Job& j) { return erasePass ? j.type == jobEraseRegion : writesImage (j, image); };
    a.steps = (int) std::count_if (jobs.begin(), jobs.end(), isStep);
    // The current job is counted in: with upload, write, read, verify twice over, index 5 (the
    // second write) and index 6 both give step 2.
    a.step = (int) std::count_if (jobs.begin(), jobs.begin() + current + 1, isStep);
    // On a writing pass a driver upload belongs to the block it comes before, when one
    // follows before the next upload.
    if (! erasePass && (job.type == jobLoadDriverFile || job.type == jobLoadDriverData))
        for (auto i = (size_t) current + 1; i < jobs.size(); ++i)
        {
            // In upload, write, read, verify twice over, index 4 has counted 1 write and finds the
            // next at index 5, giving 2. In support upload, start, driver upload, write, index 0
            // meets the driver upload first and stays at 0.
            if (isStep (jobs[i]))
            {
                ++a.step;
                break;
            }
            if (jobs[i].type == jobLoadDriverFile || jobs[i].type == jobLoadDriverData)
                break;
        }
    if (a.step > a.steps)
        a.step = a.steps;
    return a;
}

juce::String moduleActivityText (const ModuleActivity& a)
{
    using K = ModuleActivity::Kind;
    juce::String what;
    switch (a.kind)
    {
        case K::driverUpload: what = "uploading the flash driver"; break;
        case K::supportUpload: what = "uploading a support program"; break;
        case K::supportStart: what = "starting the uploaded program"; break;
        case K::programming: what = "writing a support program into the flash"; break;
        case K::markerClear: what = "clearing a marker in the flash"; break;
        case K::erasing: return "erasing " + juce::String (a.step) + " of " + juce::String (a.steps);
        case K::writing: what = "erasing and writing"; break;
        case K::readingBack: what = "reading back"; break;
        case K::comparing: what = "comparing with the image"; break;
    }
    // Before the first block the step is 0 and the phrase stands alone.
    if (a.step > 0 && a.steps > 0)
        return "block " + juce::String (a.step) + " of " + juce::String (a.steps) + ": " + what;
    return what;
}
} // namespace corvane
