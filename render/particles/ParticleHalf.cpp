// Bit-exact float to half conversion and back.
#include "render/particles/ParticleHalf.h"

#include <cstring>

// Both directions move the bits as integers, with no floating-point arithmetic, so the results do
// not depend on the rounding mode. FromFloat never makes a subnormal half, but ToFloat still reads
// them.
uint16_t ParticleHalf::FromFloat(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    uint32_t magnitude = bits & 0x7FFFFFFFu;
    if (magnitude > 0x7F800000u)
        return uint16_t(sign | 0x7E00u);
    if (magnitude > 0x47FFE000u)  // 131008: past the largest half, so infinity
        magnitude = 0x47FFE000u;
    if (magnitude < 0x38800000u)
        return uint16_t(sign);
    // Rebiases the exponent by 112 (127 - 15) and drops 13 mantissa bits: 1.0f is 0x3F800000 and
    // gives 0x3C00.
    uint32_t h = (magnitude - 0x38000000u) >> 13;
    const uint32_t dropped = magnitude & 0x1FFFu;
    // A tie goes to the even half. A carry out of the mantissa steps the exponent, so 65520 goes
    // from 0x7BFF to 0x7C00, infinity.
    if (dropped > 0x1000u || (dropped == 0x1000u && (h & 1u)))
        ++h;
    if (h >= 0x7C00u)
        h = 0x7C00u;
    return uint16_t(sign | h);
}

float ParticleHalf::ToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    uint32_t mantissa = half & 0x3FFu;
    uint32_t bits;
    if (exponent == 0x1F)
        bits = sign | 0x7F800000u | (mantissa << 13);
    else if (exponent != 0)
        bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
    else if (mantissa == 0)
        bits = sign;
    else
    {
        // Subnormal halves: normalise the mantissa.
        uint32_t e = 113;
        // For 0x0001 ten shifts bring e to 103, which is 2^-24.
        while (!(mantissa & 0x400u))
        {
            mantissa <<= 1;
            --e;
        }
        bits = sign | (e << 23) | ((mantissa & 0x3FFu) << 13);
    }
    float out;
    std::memcpy(&out, &bits, 4);
    return out;
}
