#pragma once
// A file written beside its target under another name, and only once it is whole put
// on the disk and renamed onto the target; a file dropped unfinished is removed, so the
// target is either the old file or the whole new one.
#include <juce_core/juce_core.h>

#include <memory>

namespace corvane
{
class FileBeside
{
public:
    explicit FileBeside (const juce::File& target);
    ~FileBeside(); // removes a file that was not committed

    bool openedOk() const { return out != nullptr && out->openedOk(); }
    juce::File file() const { return temporary.getFile(); }
    const juce::File& target() const { return temporary.getTargetFile(); }

    bool write (const void* data, size_t size);
    // Flushes, checks that the file holds `expectedSize` bytes, puts it on the disk and
    // renames it onto the target. False leaves the target as it was.
    bool commit (int64_t expectedSize);
    // Ends without the target: the file beside it is removed.
    void discard();

private:
    juce::TemporaryFile temporary;
    std::unique_ptr<juce::FileOutputStream> out;
    bool done = false;

    JUCE_DECLARE_NON_COPYABLE (FileBeside)
};

} // namespace corvane
