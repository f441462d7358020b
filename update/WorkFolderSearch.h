#pragma once
// Where the program works when the current folder has no Drivers/ (started from a
// desktop menu, say, in the home folder): beside its own executable, as the Windows
// program is installed, then in the user's and the system's data folders
// (…/corvane), the first that holds both Drivers/ and QzDoc/.
#include <juce_core/juce_core.h>

namespace corvane
{
struct WorkFolderSearch
{
    juce::File folder;             // where to work: the current folder when nothing else fits
    juce::Array<juce::File> looked; // the other folders looked in, in order (empty when the current one has Drivers/)
};

// `xdgDataHome` and `xdgDataDirs` as the environment gives them (empty: their defaults,
// ~/.local/share and /usr/local/share:/usr/share); on Windows both are empty and
// `home` is ignored.
WorkFolderSearch findWorkFolder (const juce::File& current, const juce::File& executableFolder, const juce::File& home,
                                 const juce::String& xdgDataHome, const juce::String& xdgDataDirs, bool withXdg);

// The same, from this process's environment.
WorkFolderSearch findWorkFolder (const juce::File& current);

} // namespace corvane
