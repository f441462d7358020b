#include "update/DriverSearch.h"
#include "link/EventCodes.h"

#include <algorithm>

namespace corvane
{
namespace
{
// The text from the last "." of the file name, case kept; empty without a dot.
juce::String extensionOf (const juce::File& file)
{
    const auto name = file.getFileName();
    const int dot = name.lastIndexOfChar ('.');
    return dot >= 0 ? name.substring (dot) : juce::String();
}
} // namespace

void DriverSearch::restart()
{
    listing.clear();
    position = -1;
    listingOpen = folder.isDirectory();
    if (! listingOpen)
        return;
    listing = folder.findChildFiles (juce::File::findFiles, false, "*");
    std::sort (listing.begin(), listing.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFileName().compare (b.getFileName()) < 0; });
}

bool DriverSearch::advance()
{
    if (! listingOpen || position + 1 >= listing.size())
    {
        position = listing.size();
        return false;
    }
    ++position;
    return true;
}

int DriverSearch::next()
{
    if (! advance())
        return event::noDriverLeft;
    while (extensionOf (listing.getReference (position)) != ".bin")
        if (! advance())
            return event::noBinDriver;
    if (parseDriverFile (driver, listing.getReference (position)) != 0)
        return event::driverListEmpty;
    return 0;
}

} // namespace corvane
