#include "update/FileProblems.h"
#include "update/FirmwareChecks.h"

#include <limits>

namespace corvane
{
namespace
{
juce::String bytes (int64_t count) { return juce::String (count) + " bytes"; }

// The selector's model whose checks take a file of this name and size.
const ModelRow* modelTaking (const juce::String& name, int32_t size)
{
    for (int i = 0; i < modelNames().size(); ++i)
        if (checkFirmwareName (name, i, size).verdict == NameVerdict::accepted)
            return modelAt (i);
    return nullptr;
}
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
    const auto* selected = modelAt (modelIndex);
    const juce::String model = selected != nullptr ? selected->name : "";
    const auto check = checkFirmwareName (name, modelIndex, (int32_t) (uint32_t) size);
    if (check.verdict != NameVerdict::accepted)
    {
        // A name that is another's: the model that would take it, or the family it names.
        if (check.namesOther != nullptr)
        {
            if (const auto* taker = modelTaking (name, (int32_t) (uint32_t) size))
                return "a name of " + juce::String (taker->name) + " images, and the model chosen is " + model;
            if (check.namesOther->isFamily())
                return "a name of " + juce::String (check.namesOther->name) + " images: no model here takes them";
        }
        if (selected == nullptr)
            return "no model is chosen";
        if (selected->isFamily())
            return "the name must start with " + juce::String (selected->family.spaced) + ", " + selected->family.joined + " or "
                 + selected->family.alias + " for " + model;
        return "the name must start with " + selected->nameStart() + " for the model " + model;
    }
    if (! file.existsAsFile() || ! file.hasReadAccess())
        return "the file " + whyUnreadable (file);
    if (size == 0)
        return "the file is empty";
    if (size > std::numeric_limits<int32_t>::max())
        return "the file has " + bytes (size) + ": an image is under 2 GiB";
    const auto image = checkFirmwareImage (file);
    if (! image.usable)
        return "no image marker (BD) at 0xFFF8 or 0x3FFF8";
    return {};
}

} // namespace corvane
