/*
 * Chooses the working folder by trying candidates in a fixed order and stopping at the first that
 * fits. The longer overload takes every location as an argument, and the shorter one supplies them
 * from the running process. The result starts out as the current folder, so a search without a
 * match still returns a folder.
 */
#include "update/WorkFolderSearch.h"

namespace corvane
{
namespace
{
bool holdsFolders (const juce::File& folder)
{
    return folder.getChildFile ("Drivers").isDirectory() && folder.getChildFile ("QzDoc").isDirectory();
}
} // namespace

WorkFolderSearch findWorkFolder (const juce::File& current, const juce::File& executableFolder, const juce::File& home,
                                 const juce::String& xdgDataHome, const juce::String& xdgDataDirs, bool withXdg)
{
    WorkFolderSearch search { current, {} };
    // Drivers alone is enough here, while a candidate below needs both folders.
    if (current.getChildFile ("Drivers").isDirectory())
        return search;

    juce::Array<juce::File> candidates { executableFolder };
    if (withXdg)
    {
        // Relative entries are not valid in these variables and are skipped.
        const auto dataHome = juce::File::isAbsolutePath (xdgDataHome) ? juce::File (xdgDataHome)
                                                                        : home.getChildFile (".local/share");
        candidates.add (dataHome.getChildFile ("corvane"));
        // With "/opt/share:data", only /opt/share/corvane becomes a candidate, since "data" is
        // relative.
        auto dirs = juce::StringArray::fromTokens (xdgDataDirs.isEmpty() ? "/usr/local/share:/usr/share" : xdgDataDirs, ":", {});
        for (const auto& d : dirs)
            if (juce::File::isAbsolutePath (d))
                candidates.add (juce::File (d).getChildFile ("corvane"));
    }
    for (const auto& c : candidates)
    {
        // A folder reached by two routes is tried and listed once; the current one has already
        // failed the test above.
        if (search.looked.contains (c) || c == current)
            continue;
        search.looked.add (c);
        if (holdsFolders (c))
        {
            search.folder = c;
            return search;
        }
    }
    return search;
}

WorkFolderSearch findWorkFolder (const juce::File& current)
{
    const auto executableFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
#if JUCE_WINDOWS
    return findWorkFolder (current, executableFolder, {}, {}, {}, false);
#else
    return findWorkFolder (current, executableFolder, juce::File::getSpecialLocation (juce::File::userHomeDirectory),
                           juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {}),
                           juce::SystemStats::getEnvironmentVariable ("XDG_DATA_DIRS", {}), true);
#endif
}

} // namespace corvane
