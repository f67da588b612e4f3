// The content hash of the atlas renderer's submissions: a frame's submission is compared with the
// last frame's by these values, never stored.
#pragma once

#include <cstdint>
#include <cstring>

// A word-wise mix, good enough to tell a submission's bytes from the frame before's.
inline uint64_t AtlasMixWord(uint64_t h, uint64_t w)
{
    h ^= w + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h *= 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 32);
}

// The mix of a run of bytes: every byte and the run's length go into it.
inline uint64_t AtlasMixBytes(uint64_t h, const void* bytes, uint64_t size)
{
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint64_t i = 0;
    if (size >= 64)
    {
        // Four chains over every fourth word, joined at the end: each word's multiply waits for
        // the one before it in its chain only, so the four run side by side.
        uint64_t a = h, b = h ^ 0x243F6A8885A308D3ull, c = h ^ 0x13198A2E03707344ull, d = h ^ 0xA4093822299F31D0ull;
        for (; i + 32 <= size; i += 32)
        {
            uint64_t w[4];
            std::memcpy(w, p + i, 32);
            a = AtlasMixWord(a, w[0]);
            b = AtlasMixWord(b, w[1]);
            c = AtlasMixWord(c, w[2]);
            d = AtlasMixWord(d, w[3]);
        }
        h = AtlasMixWord(AtlasMixWord(AtlasMixWord(a, b), c), d);
    }
    for (; i + 8 <= size; i += 8)
    {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = AtlasMixWord(h, w);
    }
    uint64_t tail = 0;
    if (i < size)
        std::memcpy(&tail, p + i, size_t(size - i));
    return AtlasMixWord(h, tail ^ (size << 56));
}

inline uint64_t AtlasMixPointer(uint64_t h, const void* p) { return AtlasMixWord(h, uint64_t(reinterpret_cast<uintptr_t>(p))); }
