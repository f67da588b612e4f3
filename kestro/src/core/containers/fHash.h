// Hash and equality of the key types of the engine's hash maps. Hashes are 32-bit; the bucket is
// the hash modulo a prime bucket count, so the hashes mix their bits rather than rely on a mask.
#pragma once

#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <cstdint>
#include <cstring>
#include <strings.h>
#include <type_traits>

inline uint32_t fHashInt32(uint32_t k)
{
    uint32_t h = k * 4097u;
    h ^= h >> 22;
    h *= 17u;
    h ^= h >> 9;
    h *= 1025u;
    h ^= h >> 2;
    h *= 129u;
    h ^= h >> 12;
    return h;
}

// Thomas Wang's 64-to-32-bit hash.
inline uint32_t fHashInt64(uint64_t k)
{
    k = ~k + (k << 18);
    k ^= k >> 31;
    k *= 21u;
    k ^= k >> 11;
    k *= 65u;
    return uint32_t(k ^ (k >> 22));
}

// djb2 with bytes taken as signed 8-bit values.
inline uint32_t fHashText(const char* s)
{
    uint32_t h = 5381;
    for (; *s; ++s)
        h = h * 33u + uint32_t(int32_t(static_cast<signed char>(*s)));
    return h;
}

inline uint32_t fHashTextNoCase(const char* s)
{
    uint32_t h = 5381;
    for (; *s; ++s)
    {
        char c = *s >= 'A' && *s <= 'Z' ? char(*s + 32) : *s;
        h = h * 33u + uint32_t(int32_t(static_cast<signed char>(c)));
    }
    return h;
}

template <typename K, typename Enable = void>
struct fHashTraits;

template <typename K>
struct fHashTraits<K, std::enable_if_t<std::is_integral_v<K> && (sizeof(K) <= 4)>>
{
    static uint32_t Hash(K k) { return fHashInt32(uint32_t(std::make_unsigned_t<K>(k))); }
    static bool Equal(K a, K b) { return a == b; }
};

template <typename K>
struct fHashTraits<K, std::enable_if_t<(std::is_integral_v<K> || std::is_enum_v<K>) && (sizeof(K) == 8)>>
{
    static uint32_t Hash(K k) { return fHashInt64(uint64_t(k)); }
    static bool Equal(K a, K b) { return a == b; }
};

template <typename T>
struct fHashTraits<T*>
{
    static uint32_t Hash(T* p) { return fHashInt64(reinterpret_cast<uintptr_t>(p)); }
    static bool Equal(T* a, T* b) { return a == b; }
};

// {64-bit a, 32-bit b} keys hash ((b << 32) xor a).
struct fHashPair64_32
{
    uint64_t a;
    uint32_t b;
};
template <>
struct fHashTraits<fHashPair64_32>
{
    static uint32_t Hash(const fHashPair64_32& k) { return fHashInt64((uint64_t(k.b) << 32) ^ k.a); }
    static bool Equal(const fHashPair64_32& x, const fHashPair64_32& y) { return x.a == y.a && x.b == y.b; }
};

template <>
struct fHashTraits<fStringA>
{
    static uint32_t Hash(const fStringA& s) { return fHashText(s.CStr()); }
    // The key being looked up is the first argument.
    static bool Equal(const fStringA& lookup, const fStringA& stored)
    {
        return lookup.BlockAddress() == stored.BlockAddress() ||
               std::strncmp(lookup.CStr(), stored.CStr(), lookup.Length() + 1) == 0;
    }
};

// Symbol keys hash their 16-bit id like a 32-bit integer; equal names have equal ids.
template <>
struct fHashTraits<SymbolHandle>
{
    static uint32_t Hash(const SymbolHandle& s) { return fHashInt32(s.Id()); }
    static bool Equal(const SymbolHandle& a, const SymbolHandle& b) { return a == b; }
};

// C-string keys are pointers only: the text is never copied and must outlive the node.
template <>
struct fHashTraits<const char*>
{
    static uint32_t Hash(const char* s) { return fHashText(s); }
    static bool Equal(const char* a, const char* b) { return std::strcmp(a, b) == 0; }
};

struct fHashTraitsNoCase
{
    static uint32_t Hash(const char* s) { return fHashTextNoCase(s); }
    static bool Equal(const char* a, const char* b) { return strcasecmp(a, b) == 0; }
};
