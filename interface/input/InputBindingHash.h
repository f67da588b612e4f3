// Hashes of resolved bindings for the control system's watcher tables: Bob Jenkins' 32-bit
// integer hash of a code, and of the XOR of a chord's used codes. Equal chords hash equal
// whatever the order of their codes; order still decides equality.
#pragma once

#include "interface/input/InputCodeNames.h"

#include <cstdint>

inline uint32_t InputCodeHash(uint32_t a)
{
    a += a << 12;
    a ^= a >> 22;
    a += a << 4;
    a ^= a >> 9;
    a += a << 10;
    a ^= a >> 2;
    a += a << 7;
    a ^= a >> 12;
    return a;
}

// A chord watcher's key: the count and the codes in order (codes past the count are 0).
struct ChordKey
{
    int32_t count = 0;
    InputCode codes[4] = {};
};

// The XOR of a chord's used codes through the integer hash.
inline uint32_t ChordCodesHash(const InputCode* codes, int32_t count)
{
    uint32_t x = 0;
    for (int32_t i = 0; i < count && i < 4; ++i)
        x ^= codes[i];
    return InputCodeHash(x);
}

struct ChordKeyHashTraits
{
    static uint32_t Hash(const ChordKey& k) { return ChordCodesHash(k.codes, k.count); }
    static bool Equal(const ChordKey& a, const ChordKey& b)
    {
        if (a.count != b.count)
            return false;
        for (int32_t i = 0; i < a.count && i < 4; ++i)
            if (a.codes[i] != b.codes[i])
                return false;
        return true;
    }
};

struct InputCodeHashTraits
{
    static uint32_t Hash(InputCode code) { return InputCodeHash(code); }
    static bool Equal(InputCode a, InputCode b) { return a == b; }
};
