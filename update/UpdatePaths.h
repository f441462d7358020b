#pragma once
// The working folder's layout: Drivers/ beside QzDoc/, with the support programs,
// the two temporary files and the lock that guards them in QzDoc/. Built once from
// the working folder.
#include <juce_core/juce_core.h>

namespace corvane
{
struct UpdatePaths
{
    explicit UpdatePaths (const juce::File& base)
        : baseFolder (base),
          driversFolder (base.getChildFile ("Drivers")),
          docFolder (base.getChildFile ("QzDoc")),
          logoFile (docFolder.getChildFile ("Logo.PNG")),
          flashProgrammerFile (docFolder.getChildFile ("flashpgm.bin")),
          specialFile (docFolder.getChildFile ("Special.bin")),
          special202File (docFolder.getChildFile ("Special202.bin")),
          special202x3800File (docFolder.getChildFile ("Special202_3800.bin")),
          boot2File (docFolder.getChildFile ("boot2.bin")),
          compareTempFile (docFolder.getChildFile ("Comparetemp.rom")),
          versionTempFile (docFolder.getChildFile ("Versiontemp.rom")),
          lockFile (docFolder.getChildFile ("Update.lock"))
    {
    }

    juce::File baseFolder;
    juce::File driversFolder;
    juce::File docFolder;
    juce::File logoFile;
    juce::File flashProgrammerFile;
    juce::File specialFile;
    juce::File special202File;
    juce::File special202x3800File;
    juce::File boot2File;
    juce::File compareTempFile;
    juce::File versionTempFile;
    juce::File lockFile;
};

} // namespace corvane
