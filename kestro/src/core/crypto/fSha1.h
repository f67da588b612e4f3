// SHA-1 (FIPS 180-1) over caller-held chaining words, and HMAC-SHA1 (RFC 2104) built on it.
// Update takes whole 64-byte blocks only; Final pads with the total length the caller gives.
#pragma once

#include <cstddef>
#include <cstdint>

struct fSha1
{
    static constexpr uint32_t kInitial[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    static constexpr size_t kBlockSize = 64;
    static constexpr size_t kDigestSize = 20;

    uint32_t h[5];

    // Sets the chaining words to the standard's initial values.
    void Reset();
    // Compresses each 64-byte block; `length` must be a multiple of 64.
    void Update(const void* data, size_t length);
    // Hashes the whole blocks of the data, then the rest with the padding. `totalLength` counts
    // every byte hashed into these chaining words, including blocks given to Update earlier.
    void Final(const void* data, size_t length, uint64_t totalLength);
    // The chaining words, each big-endian.
    void Digest(uint8_t out[kDigestSize]) const;

    // One-shot digest of a message.
    static void Hash(const void* data, size_t length, uint8_t out[kDigestSize]);
};

// HMAC-SHA1: a key longer than a block is hashed first; inner and outer pads 0x36 and 0x5C.
void fHmacSha1(const void* key, size_t keyLength, const void* message, size_t messageLength,
               uint8_t out[fSha1::kDigestSize]);
