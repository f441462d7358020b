/*
 * Computes SHA-256 over data that arrives in pieces of any size. The constructor picks one block
 * function, plain C++ or x86 instructions, and every later compression goes through that pointer.
 * update() keeps fewer than 64 bytes back between calls, so finish() can pad by calling it again
 * before writing out the state and resetting the object. The file functions at the end feed a file
 * through one such object in 1 MiB chunks, directly or on another thread.
 */
#include "platform/Sha256.h"
#include "platform/Platform.h"

#include <cstring>
#include <vector>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
 #define CORVANE_SHA_INSTRUCTIONS 1
 #include <cpuid.h>
 #include <immintrin.h>
#else
 #define CORVANE_SHA_INSTRUCTIONS 0
#endif

namespace corvane
{
namespace
{
constexpr uint32_t roundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

// n must stay within 1 to 31: at 0 the left shift would be by 32, which is undefined for a 32-bit
// value.
constexpr uint32_t rotr (uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Plain C++, one 64-byte block after the other.
void portableBlocks (uint32_t* state, const uint8_t* data, size_t blocks)
{
    for (; blocks > 0; --blocks, data += 64)
    {
        const uint8_t* block = data;
        uint32_t w[64];
        // Message words are big-endian, so they are built byte by byte, whatever the host's byte
        // order or the alignment of data: 61 62 63 80 becomes 0x61626380.
        for (int i = 0; i < 16; ++i)
            w[i] = (uint32_t) block[4 * i] << 24 | (uint32_t) block[4 * i + 1] << 16 | (uint32_t) block[4 * i + 2] << 8
                 | (uint32_t) block[4 * i + 3];
        for (int i = 16; i < 64; ++i)
        {
            const auto s0 = rotr (w[i - 15], 7) ^ rotr (w[i - 15], 18) ^ (w[i - 15] >> 3);
            const auto s1 = rotr (w[i - 2], 17) ^ rotr (w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4], f = state[5], g = state[6], h = state[7];
        for (int i = 0; i < 64; ++i)
        {
            const auto t1 = h + (rotr (e, 6) ^ rotr (e, 11) ^ rotr (e, 25)) + ((e & f) ^ (~e & g)) + roundConstants[i] + w[i];
            const auto t2 = (rotr (a, 2) ^ rotr (a, 13) ^ rotr (a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        const uint32_t worked[8] = { a, b, c, d, e, f, g, h };
        for (size_t i = 0; i < 8; ++i)
            state[i] += worked[i];
    }
}

#if CORVANE_SHA_INSTRUCTIONS
// The SHA extensions: four rounds per pair of sha256rnds2, the message schedule by
// sha256msg1/msg2, the state kept as ABEF and CDGH as the instructions take it.
__attribute__ ((target ("sha,sse4.1"))) void instructionBlocks (uint32_t* state, const uint8_t* data, size_t blocks)
{
    // Reverses the bytes within each 32-bit lane, turning the big-endian message words into native
    // ones.
    const __m128i byteSwap = _mm_set_epi64x (0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    // Register names list lanes from the highest down. Loading a, b, c, d puts a lowest; 0xB1
    // swaps neighbours to give c d a b, and 0x1B reverses the other half to e f g h, ready to be
    // joined as ABEF and CDGH.
    __m128i cdab = _mm_shuffle_epi32 (_mm_loadu_si128 ((const __m128i*) &state[0]), 0xB1);
    __m128i efgh = _mm_shuffle_epi32 (_mm_loadu_si128 ((const __m128i*) &state[4]), 0x1B);
    __m128i abef = _mm_alignr_epi8 (cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16 (efgh, cdab, 0xF0);

    for (; blocks > 0; --blocks, data += 64)
    {
        const __m128i abefBefore = abef, cdghBefore = cdgh;
        __m128i w[4]; // the message words in groups of four, the last four groups
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i)
        {
            // w is a ring: from i = 4 on, group still holds the oldest four words. At i = 4 it
            // turns words 0-3 into 16-19, taking words 1-4 for msg1, 9-12 through the alignr and
            // 14-15 from the newest group.
            auto& group = w[i & 3];
            if (i < 4)
                group = _mm_shuffle_epi8 (_mm_loadu_si128 ((const __m128i*) (data + 16 * i)), byteSwap);
            else
                group = _mm_sha256msg2_epu32 (_mm_add_epi32 (_mm_sha256msg1_epu32 (group, w[(i + 1) & 3]),
                                                             _mm_alignr_epi8 (w[(i + 3) & 3], w[(i + 2) & 3], 4)),
                                              w[(i + 3) & 3]);
            auto words = _mm_add_epi32 (group, _mm_loadu_si128 ((const __m128i*) &roundConstants[4 * i]));
            // Two rounds turn the old ABEF into the new CDGH, so only one register is written and
            // the two swap roles. The second call swaps them back, after 0x0E has moved the upper
            // two words down to where the instruction reads them.
            cdgh = _mm_sha256rnds2_epu32 (cdgh, abef, words);
            words = _mm_shuffle_epi32 (words, 0x0E);
            abef = _mm_sha256rnds2_epu32 (abef, cdgh, words);
        }
        abef = _mm_add_epi32 (abef, abefBefore);
        cdgh = _mm_add_epi32 (cdgh, cdghBefore);
    }

    const __m128i feba = _mm_shuffle_epi32 (abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32 (cdgh, 0xB1);
    _mm_storeu_si128 ((__m128i*) &state[0], _mm_blend_epi16 (feba, dchg, 0xF0)); // DCBA: a, b, c, d in memory
    _mm_storeu_si128 ((__m128i*) &state[4], _mm_alignr_epi8 (dchg, feba, 8));    // HGFE
}

bool processorHasShaInstructions()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    // SSSE3 covers the byte shuffle and alignr, SSE4.1 the blend. These bits are tested first
    // because the leaf 7 query overwrites the same variables.
    if (__get_cpuid (1, &a, &b, &c, &d) == 0 || (c & bit_SSE4_1) == 0 || (c & bit_SSSE3) == 0)
        return false;
    return __get_cpuid_count (7, 0, &a, &b, &c, &d) != 0 && (b & bit_SHA) != 0;
}
#else
bool processorHasShaInstructions() { return false; }
#endif
} // namespace

bool Sha256::hasInstructions()
{
    static const bool has = processorHasShaInstructions();
    return has;
}

Sha256::Sha256 (Engine engine)
    : compress (&portableBlocks)
{
#if CORVANE_SHA_INSTRUCTIONS
    // Asking for fastest without processor support quietly keeps portableBlocks; the digest is the
    // same either way.
    if (engine == Engine::fastest && hasInstructions())
        compress = &instructionBlocks;
#else
    (void) engine;
#endif
}

void Sha256::update (const void* data, size_t size)
{
    auto* bytes = static_cast<const uint8_t*> (data);
    totalBytes += size;
    while (size > 0)
    {
        // The direct path needs an empty pending, or the blocks would be worked out of order. With
        // 200 bytes given, three blocks (192 bytes) go straight through and 8 are kept.
        if (pendingBytes == 0 && size >= pending.size())
        {
            const auto blocks = size / pending.size(); // whole blocks straight from the caller's bytes
            compress (state.data(), bytes, blocks);
            bytes += blocks * pending.size();
            size -= blocks * pending.size();
            continue;
        }
        // With 60 bytes pending and 10 given, 4 complete the block, it is compressed, and the loop
        // comes round for the other 6.
        const auto n = std::min (size, pending.size() - pendingBytes);
        std::memcpy (pending.data() + pendingBytes, bytes, n);
        pendingBytes += n;
        bytes += n;
        size -= n;
        if (pendingBytes == pending.size())
        {
            compress (state.data(), pending.data(), 1);
            pendingBytes = 0;
        }
    }
}

Sha256::Digest Sha256::finish()
{
    // The message, a 1 bit, zeros up to 56 bytes of a block, then its length in bits.
    const uint64_t bits = totalBytes * 8;
    // The bit count is taken before this padding because update() adds the padding to totalBytes
    // too. A 3-byte message gets 0x80, 52 zeros and the length, one block in all; a 60-byte one
    // fills its block with zeros and needs a second.
    const uint8_t one = 0x80, zero = 0;
    update (&one, 1);
    while (pendingBytes != 56)
        update (&zero, 1);
    uint8_t length[8];
    for (int i = 0; i < 8; ++i)
        length[i] = (uint8_t) (bits >> (56 - 8 * i));
    update (length, sizeof (length));

    Digest digest;
    // Each state word is written high byte first, as the standard's digest order requires on any
    // host.
    for (size_t i = 0; i < 8; ++i)
        for (size_t j = 0; j < 4; ++j)
            digest[4 * i + j] = (uint8_t) (state[i] >> (24 - 8 * j));
    state = initial;
    pendingBytes = 0;
    totalBytes = 0;
    return digest;
}

juce::String Sha256::hex (const Digest& digest) { return juce::String::toHexString (digest.data(), (int) digest.size(), 0); }

std::optional<juce::String> sha256OfFile (const juce::File& file)
{
    std::FILE* in = openFileForReading (file);
    if (in == nullptr)
        return std::nullopt;
    Sha256 sha;
    std::vector<uint8_t> chunk (1 << 20);
    size_t got = 0;
    while ((got = std::fread (chunk.data(), 1, chunk.size(), in)) > 0)
        sha.update (chunk.data(), got);
    // fread returns 0 at the end and on an error alike, so the stream is asked which it was,
    // before fclose makes it unusable.
    const bool whole = std::ferror (in) == 0;
    std::fclose (in);
    if (! whole)
        return std::nullopt;
    return Sha256::hex (sha.finish());
}

Sha256Soon sha256OfFileSoon (const juce::File& file)
{
    // The task owns a copy of file, so the caller's may go away. Dropping the last copy of the
    // returned future waits for the hashing to end.
    return std::async (std::launch::async, [file] { return sha256OfFile (file); }).share();
}

} // namespace corvane
