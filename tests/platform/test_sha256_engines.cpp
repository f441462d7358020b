// Covers: platform/Sha256.cpp
// The two ways of working SHA-256's blocks (the processor's SHA instructions, plain C++)
// give the same digests, fed whole or in pieces, over inputs from empty to several
// blocks, and both give the standard's digest of "abc". (The standard's digests at
// every padding boundary are checked through the fastest engine in test_json_log.)
#include "platform/Sha256.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvane
{
namespace
{
juce::String digestOf (Sha256::Engine engine, const std::vector<uint8_t>& bytes, size_t piece)
{
    Sha256 sha (engine);
    for (size_t at = 0; at < bytes.size(); at += piece)
        sha.update (bytes.data() + at, std::min (piece, bytes.size() - at));
    return Sha256::hex (sha.finish());
}

TEST (Sha256Engines, TheInstructionsAndPlainCodeGiveTheSameDigests)
{
    if (! Sha256::hasInstructions())
        GTEST_SKIP() << "this processor has no SHA instructions";
    const std::vector<uint8_t> abc { 'a', 'b', 'c' };
    for (const auto engine : { Sha256::Engine::fastest, Sha256::Engine::portable })
        EXPECT_EQ (digestOf (engine, abc, 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

    std::vector<uint8_t> bytes (64 * 9 + 7);
    uint32_t x = 0x12345678;
    for (auto& b : bytes)
        b = (uint8_t) ((x = x * 1664525u + 1013904223u) >> 24);
    for (const size_t length : { (size_t) 0, (size_t) 55, (size_t) 64, (size_t) 65, (size_t) 64 * 8, bytes.size() })
        for (const size_t piece : { (size_t) 1, (size_t) 63, (size_t) 200, bytes.size() })
        {
            const std::vector<uint8_t> input (bytes.begin(), bytes.begin() + (std::ptrdiff_t) length);
            EXPECT_EQ (digestOf (Sha256::Engine::fastest, input, piece), digestOf (Sha256::Engine::portable, input, piece))
                << length << " bytes in pieces of " << piece;
        }
}
} // namespace
} // namespace corvane
