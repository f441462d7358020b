#include "update/WarningContext.h"
#include "link/EventCodes.h"
#include "update/EventCodes.h"

namespace corvane
{
namespace
{
juce::String bytes (int64_t count)
{
    return juce::String (count) + " bytes (0x" + juce::String::toHexString (count).toUpperCase() + ")";
}

int64_t flashBytes (const DriverInfo& driver)
{
    const auto& map = driver.sectorMap;
    return map.empty() ? 0 : (int64_t) map.back().offset + map.back().size;
}

juce::String missingSupportPrograms (const UpdatePaths& paths)
{
    juce::StringArray missing;
    for (const auto* f : { &paths.specialFile, &paths.special202File, &paths.special202x3800File,
                           &paths.flashProgrammerFile, &paths.boot2File })
        if (! f->existsAsFile())
            missing.add (f->getFileName());
    return missing.isEmpty() ? juce::String()
                             : "missing from " + paths.docFolder.getFullPathName() + ": " + missing.joinIntoString (", ");
}
} // namespace

juce::String currentActivity (UpdateController& c)
{
    const auto& job = c.jobQueue().currentJob();
    switch (job.type)
    {
        case jobLoadDriverFile:
        case jobLoadDriverData: return "uploading the flash driver";
        case jobSendCommand05: return "starting the flash driver";
        case jobProgramFile:
        {
            const auto address = (int64_t) job.value1 * 0x20000 + 2 * (int64_t) job.value3; // bank, offset in words
            return "erasing and writing the flash at 0x" + juce::String::toHexString (address).toUpperCase();
        }
        case jobZeroFill: return "writing zeros into the flash";
        case jobReadToFile: return "reading the flash back into " + job.path.getFileName();
        case jobVerify: return "comparing the flash with the image";
        case jobEraseRegion: return "erasing the flash";
        case jobWriteFileRegion: return "writing the flash";
        default: break;
    }
    return c.link().isAnswered() ? "waiting for the module" : "looking for the module";
}

juce::String warningContext (int code, UpdateController& c)
{
    const auto& job = c.jobQueue().currentJob();
    const auto& driver = c.driver();
    switch (code)
    {
        case event::driverUnopenable:
        case event::driverListEmpty:
            return "flash driver: " + (job.type == jobLoadDriverFile ? job.path.getFullPathName() : driver.path);
        case event::imageUnopenable:
        case event::imageUnreadable:
            return "image: " + c.chosenFilePath();
        case event::readTargetFailed:
            return "read target: " + (job.type == jobReadToFile ? job.path : c.folders().versionTempFile).getFullPathName();
        case event::verifyDifference:
            return "the flash differs from the image's block at 0x" + juce::String::toHexString ((int64_t) job.value1).toUpperCase();
        case event::noResponse:
            return "the module stopped answering while " + currentActivity (c);
        case event::sectorMapMismatch:
            return "the image has " + bytes (c.getImageSize()) + "; the flash driver " + juce::File (driver.path).getFileName()
                 + " describes " + bytes (flashBytes (driver)) + " of flash";
        case event::readBackUnopenable:
            return "read-back file: " + job.path2.getFullPathName();
        case event::supportProgramMissing:
            return missingSupportPrograms (c.folders());
        default:
            break;
    }
    return {};
}

} // namespace corvane
