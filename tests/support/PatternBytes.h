#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace corvane::test
{
// Deterministic bytes that are neither all FF nor all 00 (xorshift from the seed).
inline std::vector<uint8_t> patternBytes (size_t count, uint32_t seed)
{
    std::vector<uint8_t> bytes (count);
    uint32_t x = seed * 2654435761u + 12345u;
    for (auto& b : bytes)
    {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = (uint8_t) x;
    }
    return bytes;
}

} // namespace corvane::test
