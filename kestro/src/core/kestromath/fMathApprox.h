// Branch-free trigonometric, exponential and logarithmic approximations on lane values.
// Every lane is computed on its own; the one-lane forms run the four-lane code, so a lane of a
// four-lane result is bit for bit the one-lane result. Domain errors are fixed NaN bit patterns.
#pragma once

#include "kestro/src/core/kestromath/fVector.h"

// Error patterns: NaNs with the quiet bit clear, produced by bit selection, never by arithmetic.
inline constexpr uint32_t kMathNaNLog2OfZero = 0xFF8EEEEEu;
inline constexpr uint32_t kMathNaNDomain = 0x7F8EEEEFu;
inline constexpr uint32_t kMathNaNOverflow = 0x7F8EEEEEu;

#include "kestro/src/core/kestromath/fMathApproxKernels.inl"

fVector1 fSin(const fVector1& x);
fVector1 fCos(const fVector1& x);
fVector1 fTan(const fVector1& x);
fVector1 fSinCos(fVector1& cosOut, const fVector1& x);
fVector1 fAtan(const fVector1& x);
fVector1 fAtan2(const fVector1& y, const fVector1& x);
fVector1 fLog2(const fVector1& x);
fVector1 fExp2(const fVector1& x);
fVector1 fAsin(const fVector1& x);
fVector1 fAcos(const fVector1& x);

inline fVector4 fSinV(const fVector4& x) { return fApprox::SinCos(x, nullptr); }
inline fVector4 fSinCosV(fVector4& cosOut, const fVector4& x)
{
    __m128 c;
    __m128 s = fApprox::SinCos(x, &c);
    cosOut = c;
    return s;
}
inline fVector4 fAtan2V(const fVector4& y, const fVector4& x) { return fApprox::Atan2(y, x); }
inline fVector4 fLog2V(const fVector4& x) { return fApprox::Log2(x); }
inline fVector4 fExp2V(const fVector4& x) { return fApprox::Exp2(x); }

// Rounds to the nearest whole number, ties to the even one; a negative x or a NaN gives a minus sign.
float fRoundHalfEvenF(float x);
