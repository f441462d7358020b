/*
 * Turns a failed file operation or a refused firmware image into a short reason by testing the
 * disk again. Each function runs its tests in a fixed order and returns at the first that matches,
 * so broad causes come before the narrower ones that depend on them. Nothing is kept between
 * calls, and the answer describes the file as it is now.
 */
#include "update/FileProblems.h"
#include "update/FirmwareChecks.h"

#include <limits>

namespace corvane
{
namespace
{
juce::String bytes (int64_t count) { return juce::String (count) + " bytes"; }
} // namespace

juce::String whyUnreadable (const juce::File& file, int64_t bytesNeeded)
{
    // Tested first because existsAsFile() is false for a folder too, which would then be reported
    // as missing.
    if (file.isDirectory())
        return "is a folder, not a file";
    if (! file.existsAsFile())
        return "is missing";
    if (! file.hasReadAccess())
        return "cannot be read (permissions)";
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return "cannot be opened: " + in.getStatus().getErrorMessage();
    const auto size = file.getSize();
    if (size == 0)
        return "is empty";
    // With the default of 0 bytes needed this never matches.
    if (bytesNeeded > size)
        return "holds " + bytes (size) + ", the write needs " + bytes (bytesNeeded);
    if (size > std::numeric_limits<int32_t>::max())
        return "has " + bytes (size) + ": over the 2 GiB a file may have here";
    return "could not be read";
}

juce::String whyUnwritable (const juce::File& file)
{
    const auto folder = file.getParentDirectory();
    if (! folder.isDirectory())
        return "the folder " + folder.getFileName() + " is missing";
    if (! folder.hasWriteAccess())
        return "the folder " + folder.getFileName() + " is read-only";
    if (file.isDirectory())
        return file.getFileName() + " is a folder";
    if (file.existsAsFile() && ! file.hasWriteAccess())
        return file.getFileName() + " is read-only";
    // 0x20000 is 131072 bytes, so less than 128 KiB free counts as full.
    if (folder.getBytesFreeOnVolume() < 0x20000)
        return "the disk holding " + folder.getFileName() + " is full";
    return "cannot write " + file.getFileName();
}

juce::String whyRejected (const juce::File& file, int modelIndex)
{
    const auto name = file.getFileName();
    const auto size = file.getSize();
    const auto model = modelNames()[modelIndex];
    const auto check = checkFirmwareName (name, modelIndex, (int32_t) (uint32_t) size);
    if (check.verdict != NameVerdict::accepted)
    {
        // Each rule of the name check, as the user can act on it.
        switch (check.rule)
        {
            case 2: return "a name of Kp4000 images, and the model chosen is " + model;
            case 4: return "a name of Zenit 70 images, and the model chosen is " + model;
            case 5: return "a name of Zenit 40 images: no model here takes them";
            case 6: return "a name of Zenit 90 images: no model here takes them";
            default: break;
        }
        // Index 4 is "Zenit 70" in modelNames(), whose accepted names have several spellings, so
        // one prefix cannot describe them.
        if (modelIndex == 4)
            return "the name must start with Zenit 70, Zenit70 or Kp600 for " + model;
        // Kp4000 (index 10) is matched on four digits, the others on three: Kp3400 gives "Kp340".
        const auto prefix = model.substring (0, modelIndex == 10 ? 6 : 5);
        return "the name must start with " + prefix + " for the model " + model;
    }
    if (! file.existsAsFile() || ! file.hasReadAccess())
        return "the file " + whyUnreadable (file);
    if (size == 0)
        return "the file is empty";
    // Must precede the image check, which also calls an oversized file unusable and would have it
    // blamed on the marker.
    if (size > std::numeric_limits<int32_t>::max())
        return "the file has " + bytes (size) + ": an image is under 2 GiB";
    const auto image = checkFirmwareImage (file);
    if (! image.usable)
        return "no image marker (BD) at 0xFFF8 or 0x3FFF8";
    return {};
}

} // namespace corvane
