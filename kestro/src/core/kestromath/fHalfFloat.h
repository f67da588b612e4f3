// IEEE half floats as render data stores them (terrain heights, particle records): rounded to
// nearest even, with every magnitude below the smallest normal half (2^-14) flushed to a signed zero.
#pragma once

#include <cstdint>
#include <cstring>

inline uint16_t fFloatToHalf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const uint32_t magnitude = bits & 0x7FFFFFFFu;
    if (magnitude >= 0x7F800000u)  // inf stays inf, a NaN stays a quiet NaN
        return uint16_t(sign | 0x7C00u | (magnitude > 0x7F800000u ? 0x200u : 0u));
    if (magnitude < 0x38800000u)  // below 2^-14
        return uint16_t(sign);
    // Rebias the exponent (127 -> 15) and round the 13 dropped mantissa bits to nearest even; a
    // carry out of the mantissa raises the exponent, and past the largest half gives inf.
    uint32_t h = (magnitude - 0x38000000u) >> 13;
    const uint32_t dropped = magnitude & 0x1FFFu;
    if (dropped > 0x1000u || (dropped == 0x1000u && (h & 1u)))
        ++h;
    if (h >= 0x7C00u)
        h = 0x7C00u;
    return uint16_t(sign | h);
}

inline float fHalfToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    const uint32_t mantissa = half & 0x3FFu;
    uint32_t bits;
    if (exponent == 0)
    {
        // Subnormal halves never come from fFloatToHalf; read them exactly all the same.
        float f = float(mantissa) * (1.0f / 16777216.0f);
        std::memcpy(&bits, &f, 4);
        bits |= sign;
    }
    else if (exponent == 31)
        bits = sign | 0x7F800000u | (mantissa << 13);
    else
        bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
    float out;
    std::memcpy(&out, &bits, 4);
    return out;
}
