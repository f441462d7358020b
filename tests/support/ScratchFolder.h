#pragma once
// A folder of the test's own under the system's temporary folder: made at once, and
// removed with everything in it when the test ends, whatever the test left there.
#include <juce_core/juce_core.h>

namespace corvane::test
{
struct ScratchFolder
{
    explicit ScratchFolder (const juce::String& prefix)
        : dir (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (prefix + juce::Uuid().toString()))
    {
        dir.createDirectory();
    }
    ~ScratchFolder() { dir.deleteRecursively(); }
    ScratchFolder (const ScratchFolder&) = delete;
    ScratchFolder& operator= (const ScratchFolder&) = delete;

    juce::File file (const juce::String& name) const { return dir.getChildFile (name); }

    const juce::File dir;
};

} // namespace corvane::test
