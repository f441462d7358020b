#pragma once
// An image file that a write reads block by block, never whole: only a window of it
// is held in memory, so a large image costs the host next to nothing. Opening the same,
// unchanged file again keeps the open handle and the window.
#include "platform/Platform.h"

#include <cstdint>
#include <vector>

namespace corvane
{
class ImageFile
{
public:
    ImageFile() = default;
    ~ImageFile();

    // False when the file cannot be opened or is too large for the engine's 32-bit
    // lengths; nothing stays open then.
    bool open (const juce::File& file);
    void close();

    bool isOpen() const { return handle != nullptr; }
    int64_t size() const { return stamp.size; }

    // Copies `count` bytes from `offset` into `dst`; false when the file does not hold
    // them any more (it shrank or cannot be read since it was opened).
    bool read (int64_t offset, uint8_t* dst, size_t count);

    static constexpr size_t windowCapacity = 128 * 1024; // one block of the update procedures

private:
    std::FILE* handle = nullptr;
    juce::String path;
    FileStamp stamp;
    std::vector<uint8_t> window;
    int64_t windowStart = 0;
    size_t windowSize = 0; // bytes of the window read from the file
    int64_t filePosition = -1; // where the handle stands; -1 when unknown

    JUCE_DECLARE_NON_COPYABLE (ImageFile)
};

} // namespace corvane
