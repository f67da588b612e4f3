// Byte-level pieces shared by the script blob writer and reader: field limits, float bits and
// the byte order of multi-byte fields.
#pragma once

#include <cstdint>
#include <cstring>

namespace LuaBlobDetail
{
constexpr uint32_t kLastShortPosition = 0xFFFF;
constexpr uint64_t kLongLength = 0xFFFF;

inline uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

inline float FloatOf(uint32_t b)
{
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}

template <typename T>
T Swap(T v)
{
    if constexpr (sizeof(T) == 2)
        return T(__builtin_bswap16(v));
    else if constexpr (sizeof(T) == 4)
        return T(__builtin_bswap32(v));
    else if constexpr (sizeof(T) == 8)
        return T(__builtin_bswap64(v));
    else
        return v;
}
} // namespace LuaBlobDetail
