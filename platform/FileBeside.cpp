#include "platform/FileBeside.h"
#include "platform/Platform.h"

namespace corvane
{
// A folder at the target's name is never replaced (the rename would fail, and be tried
// again for half a second): nothing is written beside it.
FileBeside::FileBeside (const juce::File& target)
    : temporary (target),
      out (target.isDirectory() ? nullptr : std::make_unique<juce::FileOutputStream> (temporary.getFile()))
{
}

FileBeside::~FileBeside() { discard(); }

bool FileBeside::write (const void* data, size_t size) { return ! done && openedOk() && out->write (data, size); }

bool FileBeside::commit (int64_t expectedSize)
{
    if (done || ! openedOk())
        return false;
    out->flush();
    const bool written = out->getStatus().wasOk();
    out.reset();
    done = true;
    // On the disk before it takes the target's name: what it holds may be the only copy.
    const bool ok = written && temporary.getFile().getSize() == expectedSize && syncFileToDisk (temporary.getFile())
                    && temporary.overwriteTargetFileWithTemporary();
    if (! ok)
        temporary.deleteTemporaryFile();
    return ok;
}

void FileBeside::discard()
{
    out.reset();
    done = true;
    temporary.deleteTemporaryFile();
}

} // namespace corvane
