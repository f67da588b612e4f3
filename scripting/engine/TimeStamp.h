// Script timestamps: 40-bit counts of 1/128 s since 1601-01-01 UTC, split into two 20-bit parts.
// Every result wraps modulo 2^40.
#pragma once

#include <cmath>
#include <cstdint>

namespace Kestro::Timestamp
{
constexpr uint64_t kMask = (uint64_t(1) << 40) - 1;

struct Parts
{
    uint32_t low;  // bits 0-19
    uint32_t high; // bits 20-39
};

// File time in 100 ns units: 78125 of them make 1/128 s.
inline uint64_t FromFileTime(uint64_t fileTime)
{
    return (fileTime / 78125u) & kMask;
}

inline Parts Split(uint64_t units)
{
    return Parts{uint32_t(units & 0xFFFFFu), uint32_t((units >> 20) & 0xFFFFFu)};
}

// The low part counts with its low 32 bits.
inline uint64_t Join(int64_t low, int64_t high)
{
    return (uint64_t(uint32_t(low)) | (uint64_t(high) << 20)) & kMask;
}

// a - b in seconds, in float arithmetic as the parts are read.
inline float Difference(float a1, float a2, float b1, float b2)
{
    return ((a2 - b2) * 1048576.0f + (a1 - b1)) * 0.0078125f;
}

// Moves by the seconds times 128, truncated toward zero in 64 bits (32 bits overflowed past
// about 194 days); a NaN moves nothing and an infinite or huge shift saturates before wrapping.
inline uint64_t Offset(uint64_t units, float seconds)
{
    const double shift = double(seconds) * 128.0;
    int64_t delta = 0;
    if (shift >= 9.2e18)
        delta = INT64_MAX;
    else if (shift <= -9.2e18)
        delta = INT64_MIN;
    else if (!std::isnan(shift))
        delta = int64_t(shift);
    return (units + uint64_t(delta)) & kMask;
}
} // namespace Kestro::Timestamp
