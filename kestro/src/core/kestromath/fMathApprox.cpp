// Polynomial approximations (Cephes single-precision coefficients) with this library's own range
// reduction and error handling. Branches are computed in full and picked with lane masks.
#include "kestro/src/core/kestromath/fMathApprox.h"

#include <cmath>



// Passes one-lane values to the shared kernels in fApprox; fSin hands over a null cosine pointer
// because it needs the sine alone, while fCos and fSinCos take both from one call. The rounding
// function at the end is plain scalar code and uses no kernel.
fVector1 fSin(const fVector1& x) { return fApprox::SinCos(x, nullptr); }
fVector1 fCos(const fVector1& x)
{
    __m128 c;
    fApprox::SinCos(x, &c);
    return c;
}
fVector1 fTan(const fVector1& x) { return fApprox::Tan(x); }
fVector1 fSinCos(fVector1& cosOut, const fVector1& x)
{
    __m128 c;
    __m128 s = fApprox::SinCos(x, &c);
    cosOut = c;
    return s;
}
fVector1 fAtan(const fVector1& x) { return fApprox::Atan(x); }
fVector1 fAtan2(const fVector1& y, const fVector1& x) { return fApprox::Atan2(y, x); }
fVector1 fLog2(const fVector1& x) { return fApprox::Log2(x); }
fVector1 fExp2(const fVector1& x) { return fApprox::Exp2(x); }
fVector1 fAsin(const fVector1& x) { return fApprox::Asin(x); }
fVector1 fAcos(const fVector1& x) { return fApprox::Acos(x); }

// Splits the magnitude and puts the sign back last, so ties behave alike on both sides of zero:
// 2.5 gives 2, 3.5 gives 4, -2.5 gives -2.
float fRoundHalfEvenF(float x)
{
    float whole;
    float fraction = std::modf(std::fabs(x), &whole);
    float result;
    if (fraction > 0.5f)
        result = whole + 1.0f;
    else if (fraction < 0.5f)
        result = whole;
    else
        result = std::fmod(whole, 2.0f) != 0.0f ? whole + 1.0f : whole;
    return x >= 0.0f ? result : -result;
}
