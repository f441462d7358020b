/*
 * Turns an event code and the run's state at that moment into one line of plain text.
 * warningContext chooses by code and takes the details from the current job, the chosen image, the
 * driver, the folders or the link. For a module that stopped answering it adds what
 * currentActivity says of the job or link. Both read the job that is current when they are called,
 * so the line has to be built before the queue moves on.
 */
#include "update/WarningContext.h"
#include "link/FlashGeometry.h"
#include "platform/HexText.h"
#include "link/EventCodes.h"
#include "update/EventCodes.h"
#include "update/FileProblems.h"
#include "update/FlashChain.h"

namespace corvane
{
namespace
{
juce::String bytes (int64_t count)
{
    return juce::String (count) + " bytes (" + hex (count) + ")";
}

// A file of the working folder by its place in it ("QzDoc/flashpgm.bin"), any other by its full path.
juce::String shown (const juce::File& file, const UpdatePaths& paths)
{
    // The base folder is not a child of itself, so it is shown by its full path. Backslashes
    // become slashes, which keeps a relative path the same on Windows as elsewhere.
    if (file.isAChildOf (paths.baseFolder))
        return file.getRelativePathFrom (paths.baseFolder).replaceCharacter ('\\', '/');
    return file.getFullPathName();
}

// The bytes a write job takes from its file, up to the end of what it writes.
int64_t bytesNeededBy (const Job& job)
{
    // Offset and length count words, and the offset is widened before the sum so that it cannot
    // overflow 32 bits. An offset of 0x100 with a length of 0x40 needs the file to reach the end
    // of word 0x140, not just 0x40 words.
    if (job.type == jobProgramFile || job.type == jobWriteFileRegion)
        return flash::wordsToBytes64 ((int64_t) job.fileOffset() + job.length());
    return 0;
}

// Checks the five support files by existence alone and names the absent ones after their folder,
// which is said once. With none absent the result is empty, so no bare "missing from" is shown.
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

// Goes by the type of the current job. A read that belongs to a running chain is handled first,
// because the general text for a read would name the job's scratch file.
juce::String currentActivity (UpdateController& c)
{
    const auto& job = c.jobQueue().currentJob();
    // A flash operation reads into a scratch file: what the user sees is the file it is for.
    if (const auto* chain = c.runningChain(); chain != nullptr && job.type == jobReadToFile)
    {
        const auto at = "reading the flash at " + hex (FlashChain::flashAddressOf (job));
        // A chain with a default File as its target keeps nothing on disk: it reads only to
        // compare.
        return chain->targetFile() == juce::File() ? at + " to compare it" : at + " for " + chain->targetFile().getFileName();
    }
    switch (job.type)
    {
        case jobLoadDriverFile:
        case jobLoadDriverData: return "uploading the flash driver";
        case jobSendCommand05: return "starting the flash driver";
        case jobProgramFile:
            return "erasing and writing the flash at " + hex (FlashChain::flashAddressOf (job));
        case jobZeroFill: return "writing zeros into the flash";
        case jobReadToFile: return "reading the flash back into " + job.path.getFileName();
        case jobVerify: return "comparing the flash with the image";
        case jobEraseRegion: return "erasing the flash";
        case jobWriteFileRegion: return "writing the flash";
        default: break;
    }
    // Reached when the current job has none of the types above, such as an empty queue's jobNone;
    // then the link's state gives the words.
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
            // A driver file being loaded names itself; with another job current, the path comes
            // from the controller's driver.
            return "flash driver: " + (job.type == jobLoadDriverFile ? job.path.getFullPathName() : driver.path);
        case event::imageUnopenable:
        {
            // The write's own file: the image, or a support program of QzDoc/.
            const bool fromFile = job.type == jobProgramFile || job.type == jobWriteFileRegion;
            // A write job may be reading something other than the chosen image, so its own path
            // goes first. With any other job the image is the file concerned, and no byte count is
            // asked of it.
            const auto file = fromFile ? job.path : c.chosenImage().file();
            return shown (file, c.folders()) + " " + whyUnreadable (file, fromFile ? bytesNeededBy (job) : 0);
        }
        case event::imageUnreadable:
            return "image: " + c.chosenImage().labelText();
        case event::readTargetFailed:
        {
            // Without a read job the version's temporary file is taken as the one that could not
            // be written. The suffix is added only for a chain with a target file, so a
            // compare-only chain gets none.
            const auto target = job.type == jobReadToFile ? job.path : c.folders().versionTempFile;
            const auto* chain = c.runningChain();
            const auto forWhom = chain != nullptr && chain->targetFile() != juce::File()
                                     ? " (reading for " + chain->targetFile().getFileName() + ")"
                                     : juce::String();
            return "cannot write " + shown (target, c.folders()) + ": " + whyUnwritable (target) + forWhom;
        }
        case event::fileIncorrect:
            return whyRejected (c.chosenImage().lastCheckedFile(), c.selectedModel());
        case event::verifyDifference:
            // This is the place in the image, whereas currentActivity gives flash addresses.
            return "the flash differs from the image's block at " + hex (job.imageOffsetBytes());
        case event::noResponse:
            switch (c.link().lastFailure())
            {
                case LinkFailure::failureStatus: return "the module reported a failure (status 03) while " + currentActivity (c);
                case LinkFailure::spoiledBlocks: return "a read block kept arriving spoiled while " + currentActivity (c);
                case LinkFailure::busyTooLong:
                    // Integer division gives whole seconds: 1500 ms would read as 1 s.
                    return "the module said it was busy and gave no result within " + juce::String (timing::busyWaitMs / 1000)
                         + " s while " + currentActivity (c);
                // These breaks leave only the inner switch, so both cases go on to the general
                // "stopped answering" text below it.
                case LinkFailure::silence:
                case LinkFailure::none: break;
            }
            return "the module stopped answering while " + currentActivity (c);
        case event::sectorMapMismatch:
            return "the image has " + bytes (c.getImageSize()) + "; the flash driver " + juce::File (driver.path).getFileName()
                 + " describes " + bytes (flash::mapEnd (driver.sectorMap)) + " of flash";
        case event::readBackUnopenable:
            return "read-back file: " + job.path2.getFullPathName();
        case event::supportProgramMissing:
            return missingSupportPrograms (c.folders());
        case event::noDriversFolder:
        {
            // The folders the vendor gives, and every place they were looked for in.
            juce::StringArray looked { c.folders().baseFolder.getFullPathName() };
            for (const auto& f : c.getFoldersLookedIn())
                looked.add (f.getFullPathName());
            return "Drivers and QzDoc, the vendor's folders, go side by side in one folder; looked in "
                 + looked.joinIntoString (", ");
        }
        // The MIDI system's text wins: the held port is asked for only when that text is empty.
        case event::searchGivenUp:
            // No MIDI system, or a port of the module's that another program holds.
            return c.getMissingMidiSystem().isNotEmpty() ? c.getMissingMidiSystem() : c.link().heldPortLine();
        default:
            break;
    }
    return {};
}

} // namespace corvane
