#include "sim/DemoFolder.h"
#include "sim/DemoFiles.h"
#include "sim/ModulePresets.h"
#include "platform/Platform.h"

namespace corvane
{
namespace
{
// A one-pixel PNG: the branding picture only has to exist.
const uint8_t logoPng[] = { 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
                            0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                            0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
                            0x9C, 0x63, 0x60, 0x60, 0xF8, 0x0F, 0x00, 0x01, 0x04, 0x01, 0x00, 0x5F, 0xE5, 0xC3,
                            0x4B, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82 };

std::vector<uint8_t> programBytes (size_t size, uint32_t seed)
{
    ImageSpec spec;
    spec.size = (int64_t) size;
    spec.markerLow = spec.markerHigh = spec.signature = false;
    spec.version.clear();
    spec.seed = seed;
    return makeImageBytes (spec);
}

bool writeBytes (const juce::File& f, const std::vector<uint8_t>& bytes)
{
    return f.replaceWithData (bytes.data(), bytes.size());
}

} // namespace

juce::String demoModelFor (const juce::String& preset)
{
    const auto* info = presetInfo (preset);
    return info != nullptr ? info->model : "";
}

int64_t demoImageSizeFor (const juce::String& preset)
{
    const auto* info = presetInfo (preset);
    return info != nullptr ? info->demoImageSize : 0;
}

bool makeDemoFolder (const juce::File& dir, const juce::String& preset, int64_t imageSize,
                     DemoFolder& made, juce::String& error)
{
    const auto config = modulePreset (preset);
    if (! config)
    {
        error = "unknown virtual module preset \"" + preset + "\" (known: " + presetNames().joinIntoString (", ") + ")";
        return false;
    }
    if (imageSize < 0)
        imageSize = demoImageSizeFor (preset);
    if (imageSize > 0x7FFFFFFF)
    {
        error = "an image of " + juce::String (imageSize) + " bytes is larger than the updater can take";
        return false;
    }

    // The folder is made under the very name it was given, whatever bytes that holds;
    // the files inside are written through a path every file call can use.
    if (! makeFolder (dir))
    {
        error = "cannot create the folder " + shownName (dir);
        return false;
    }
    const auto base = reachableFile (dir);
    const auto drivers = base.getChildFile ("Drivers");
    const auto doc = base.getChildFile ("QzDoc");
    if (! drivers.createDirectory() || ! doc.createDirectory())
    {
        error = "cannot create the folders in " + shownName (dir);
        return false;
    }

    // Listed by name: the driver that does not fit comes first, as on a real
    // installation with drivers for several flash chips.
    auto fitting = config->driver;
    if (fitting.programBody.empty())
        fitting.programBody = programBytes (6000, 5);
    bool ok = writeDriverFile (drivers.getChildFile ("1_other_flash.bin"), unfittingDriver (*config))
           && writeDriverFile (drivers.getChildFile ("2_" + preset + ".bin"), fitting);

    ok = ok && doc.getChildFile ("Logo.PNG").replaceWithData (logoPng, sizeof (logoPng));
    // Support programs are uploaded the way a flash driver is, so they carry the
    // same head: the link reads their erase-region list as it uploads them. Their
    // list describes no flash chip (3 KiB sectors), so the module runs them.
    const char* supportPrograms[] = { "Special.bin", "Special202.bin", "Special202_3800.bin" };
    uint32_t seed = 11;
    for (auto* name : supportPrograms)
    {
        DriverSpec support;
        support.regions = { { 3, 1 } };
        support.chipName = juce::String (name).upToLastOccurrenceOf (".", false, false).toStdString();
        support.programBody = programBytes (4096 + 512, seed++);
        ok = ok && writeDriverFile (doc.getChildFile (name), support);
    }
    // Written to flash at 0x40000 before the image's own block replaces it.
    ok = ok && writeBytes (doc.getChildFile ("flashpgm.bin"), programBytes (0x10000, seed++));
    ok = ok && writeBytes (doc.getChildFile ("boot2.bin"), programBytes (0x10000, seed++));

    made.model = demoModelFor (preset);
    const auto imageName = made.model + "_V2.00.bin";
    made.image = dir.getChildFile (imageName);
    ImageSpec image;
    image.size = imageSize;
    image.version = "V2.00";
    ok = ok && writeImageFile (base.getChildFile (imageName), image);

    if (! ok)
        error = "cannot write the demo files in " + shownName (dir);
    return ok;
}

} // namespace corvane
