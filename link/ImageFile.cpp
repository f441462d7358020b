/*
 * Serves byte ranges of one open file from a buffer that is refilled at the requested offset
 * whenever a range is not wholly inside it. open() has to succeed before read() can, and a
 * different path or stamp drops the handle and the buffer together. The handle is owned here and
 * closed by the destructor.
 */
#include "link/ImageFile.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace corvane
{
ImageFile::~ImageFile()
{
    close();
}

bool ImageFile::open (const juce::File& file)
{
    std::FILE* f = openFileForReading (file);
    if (f == nullptr)
    {
        close();
        return false;
    }

    FileStamp now;
    const bool stamped = stampOf (f, now);
    const auto fullPath = file.getFullPathName();
    if (handle != nullptr && stamped && fullPath == path && now == stamp)
    {
        std::fclose (f); // the same file, unchanged: the window still holds its bytes
        return true;
    }

    close();
    if (! stamped || now.size < 0 || now.size > std::numeric_limits<int32_t>::max())
    {
        std::fclose (f);
        return false;
    }
    handle = f;
    path = fullPath;
    stamp = now;
    filePosition = 0;
    return true;
}

void ImageFile::close()
{
    if (handle != nullptr)
        std::fclose (handle);
    handle = nullptr;
    path.clear();
    stamp = {};
    std::vector<uint8_t>().swap (window);
    windowStart = 0;
    windowSize = 0;
    filePosition = -1;
}

bool ImageFile::read (int64_t offset, uint8_t* dst, size_t count)
{
    if (handle == nullptr || offset < 0)
        return false;
    if (count == 0)
        return true;
    const auto end = offset + (int64_t) count;
    // With 128 KiB held from offset 0, 4096 bytes at 131072 end at 135168 and miss; the earlier
    // refill left the handle at 131072, so no seek is needed.
    if (offset < windowStart || end > windowStart + (int64_t) windowSize)
    {
        // Refill the window from the offset on: a write asks for its blocks in order.
        if (filePosition != offset && std::fseek (handle, (long) offset, SEEK_SET) != 0)
        {
            // No valid offset equals -1, so the next refill has to seek again.
            filePosition = -1;
            return false;
        }
        // A request larger than the capacity grows the window, since the copy below takes all its
        // bytes from there.
        if (window.size() < std::max (windowCapacity, count))
            window.resize (std::max (windowCapacity, count));
        windowSize = std::fread (window.data(), 1, window.size(), handle);
        windowStart = offset;
        filePosition = offset + (int64_t) windowSize;
        if (windowSize < count)
            return false;
    }
    std::memcpy (dst, window.data() + (offset - windowStart), count);
    return true;
}

} // namespace corvane
