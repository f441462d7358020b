#include "update/ChosenImage.h"
#include "update/FirmwareChecks.h"

namespace corvane
{
void ChosenImage::checked (const juce::File& f)
{
    lastChecked = f;
    shown = Shown::path;
}

bool ChosenImage::isFullSize() const { return length == fullSizeImageLength; }

void ChosenImage::measured (int32_t bytes, std::optional<juce::String> version)
{
    length = bytes;
    fileVersion = std::move (version);
}

void ChosenImage::place (const juce::File& f) { checked (f); }

juce::String ChosenImage::labelText() const
{
    switch (shown)
    {
        case Shown::nothingYet: return "No file selected";
        case Shown::blank: return {};
        case Shown::path: return lastChecked.getFullPathName();
        case Shown::name: return lastChecked.getFileName();
        case Shown::askAgain: return "Please chose right file.";
    }
    return {};
}

std::optional<juce::String> ChosenImage::digest()
{
    const auto soon = digestSoon();
    return soon.valid() ? soon.get() : std::nullopt;
}

Sha256Soon ChosenImage::digestSoon()
{
    const auto image = file();
    if (image == juce::File() || ! image.existsAsFile())
        return {};
    const auto size = image.getSize();
    const auto modified = image.getLastModificationTime().toMilliseconds();
    // A file that could not be read whole is tried again at the next ask.
    const bool failed = hashedDigest.valid() && hashedDigest.wait_for (std::chrono::seconds (0)) == std::future_status::ready
                        && ! hashedDigest.get().has_value();
    if (failed || ! hashedDigest.valid() || hashedPath != image.getFullPathName() || hashedSize != size
        || hashedModifiedMs != modified)
    {
        hashedPath = image.getFullPathName();
        hashedSize = size;
        hashedModifiedMs = modified;
        hashedDigest = sha256OfFileSoon (image);
    }
    return hashedDigest;
}

bool ChosenImage::open()
{
    handle.reset();
    const auto image = file();
    if (image == juce::File())
        return false;
    handle.reset (openFileForReading (image));
    FileStamp stamp;
    if (handle != nullptr && (! stampOf (handle.get(), stamp) || stamp.size != (int64_t) (uint32_t) length))
        handle.reset();
    return handle != nullptr;
}

} // namespace corvane
