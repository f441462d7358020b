#pragma once
// SHA-256 (FIPS 180-4): the log records the image a run took by it (a repair shop
// can tell which file went to the module), and an interrupted update recognises its image.
#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <future>
#include <optional>

namespace corvane
{
class Sha256
{
public:
    using Digest = std::array<uint8_t, 32>;

    // How the blocks are worked: with the processor's SHA instructions where it has them
    // (x86's SHA extensions: several times faster, a 192 MiB image in a tenth of a
    // second instead of most of one), or in plain C++.
    enum class Engine
    {
        fastest,
        portable
    };
    explicit Sha256 (Engine engine = Engine::fastest);
    static bool hasInstructions(); // whether `fastest` uses the SHA instructions here

    void update (const void* data, size_t size);
    // The digest of everything given so far; the object then starts afresh.
    Digest finish();

    static juce::String hex (const Digest& digest); // 64 lower-case hex digits

private:
    using Blocks = void (*) (uint32_t* state, const uint8_t* data, size_t blocks);
    Blocks compress;

    static constexpr std::array<uint32_t, 8> initial { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                      0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19 };
    std::array<uint32_t, 8> state = initial;
    std::array<uint8_t, 64> pending {};
    size_t pendingBytes = 0;
    uint64_t totalBytes = 0;
};

// The file's digest in hex; nothing when it cannot be read whole.
std::optional<juce::String> sha256OfFile (const juce::File& file);

// The same, taken on a thread of its own from now on: get() waits for it.
using Sha256Soon = std::shared_future<std::optional<juce::String>>;
Sha256Soon sha256OfFileSoon (const juce::File& file);

} // namespace corvane
