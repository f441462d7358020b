/*
 * Reads a whole file into memory and remembers its path and stamp to recognise it unchanged, while
 * every failure goes through release() and leaves the object empty.
 */
#include "link/LoadedImage.h"

#include <limits>

namespace corvane
{
bool LoadedImage::load (const juce::File& file)
{
    std::FILE* f = openFileForReading (file);
    if (f == nullptr)
    {
        release();
        return false;
    }

    FileStamp now;
    const bool stamped = stampOf (f, now);
    const auto fullPath = file.getFullPathName();
    if (valid && stamped && fullPath == path && now == stamp)
    {
        std::fclose (f);
        return true;
    }

    release(); // the old contents go before the new ones are read
    bool ok = stamped && now.size >= 0 && now.size <= std::numeric_limits<int32_t>::max();
    if (ok)
    {
        bytes.resize ((size_t) now.size);
        ok = bytes.empty() || std::fread (bytes.data(), 1, bytes.size(), f) == bytes.size();
    }
    std::fclose (f);

    if (! ok)
    {
        release();
        return false;
    }
    path = fullPath;
    stamp = now;
    // Set last, once bytes, path and stamp belong together; an empty file counts as loaded too,
    // with no bytes.
    valid = true;
    return true;
}

void LoadedImage::release()
{
    // The swap gives the memory back, which clear() alone would not do.
    std::vector<uint8_t>().swap (bytes);
    path.clear();
    stamp = {};
    valid = false;
}

} // namespace corvane
