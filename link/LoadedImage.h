#pragma once
// An image file held in memory. Loading the same, unchanged file again reuses the
// bytes already read, so a large image programmed block by block is read once.
#include "platform/Platform.h"

#include <cstdint>
#include <vector>

namespace corvane
{
class LoadedImage
{
public:
    // False when the file cannot be opened or read whole, or is too large for the
    // engine's 32-bit lengths; nothing stays loaded then.
    bool load (const juce::File& file);
    void release();

    const uint8_t* data() const { return bytes.data(); }
    int64_t size() const { return (int64_t) bytes.size(); }

private:
    juce::String path;
    FileStamp stamp;
    std::vector<uint8_t> bytes;
    bool valid = false;
};

} // namespace corvane
