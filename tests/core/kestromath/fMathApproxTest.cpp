// Approximations: fixed values and NaN patterns, error bounds against libm over the domains,
// and four-lane results equal to one-lane results lane by lane.
#include "kestro/src/core/kestromath/fMathApprox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace
{
// Comparing bits tells -0 from +0 and lets a NaN match itself, neither of which float equality
// does. memcpy reads the bits without breaking the aliasing rules.
uint32_t BitsOf(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
float FloatFromBits(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
float L0(const fLaneValue& v) { return v.X(); }
fVector1 V1(float x) { return fVector1(x); }
} // namespace

TEST(MathApprox, SineAndCosineFixedValues)
{
    EXPECT_EQ(BitsOf(L0(fSin(V1(0.0f)))), BitsOf(0.0f));
    EXPECT_EQ(BitsOf(L0(fSin(V1(-0.0f)))), BitsOf(-0.0f));
    EXPECT_EQ(L0(fCos(V1(0.0f))), 1.0f);
    EXPECT_NEAR(L0(fSin(V1(1.57079637f))), 1.0f, 4e-7f);
    // fSinCos returns the sine and writes the cosine through its first argument. Both must equal
    // the separate calls to the last bit, so callers can swap one form for the other.
    for (float x : {-100.0f, -3.0f, -0.5f, 0.0f, 0.7f, 2.0f, 4.5f, 50.0f})
    {
        fVector1 c;
        fVector1 s = fSinCos(c, V1(x));
        EXPECT_EQ(BitsOf(L0(s)), BitsOf(L0(fSin(V1(x))))) << x;
        EXPECT_EQ(BitsOf(L0(c)), BitsOf(L0(fCos(V1(x))))) << x;
    }
}

TEST(MathApprox, TangentFixedValues)
{
    EXPECT_NEAR(L0(fTan(V1(0.785398185f))), 1.0f, 4e-7f);
    // This float lies slightly above pi/2, past the pole, so the true tangent is huge and
    // negative. The result must stay finite there and not turn into an infinity or a NaN.
    float nearHalfPi = L0(fTan(V1(1.57079637f)));
    EXPECT_TRUE(std::isfinite(nearHalfPi));
    EXPECT_LT(nearHalfPi, -1e6f);
}

TEST(MathApprox, Atan2Quadrants)
{
    // The zero cases differ from std::atan2: both arguments zero gives pi for either sign of y,
    // where libm returns a zero when x is +0. A NaN in x with y = 0 gives 0.
    struct Case { float y, x, expected; } cases[] = {
        {0.0f, 1.0f, 0.0f}, {0.0f, -1.0f, 3.14159274f}, {0.0f, 0.0f, 3.14159274f}, {-0.0f, 0.0f, 3.14159274f},
        {0.0f, -0.0f, 3.14159274f}, {1.0f, 0.0f, 1.57079637f}, {-1.0f, 0.0f, -1.57079637f}, {0.0f, NAN, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(L0(fAtan2(V1(c.y), V1(c.x))), c.expected) << c.y << "," << c.x;
    EXPECT_NEAR(L0(fAtan2(V1(-1.0f), V1(-1.0f))), -3.0f * 0.785398185f, 3e-7f);
}

TEST(MathApprox, Log2AndExp2ValuesAndErrorPatterns)
{
    // An exact power of two must come out as an exact integer. The error cases below go through
    // BitsOf because a NaN compares unequal to everything, itself included.
    EXPECT_EQ(L0(fLog2(V1(8.0f))), 3.0f);
    EXPECT_EQ(BitsOf(L0(fLog2(V1(0.0f)))), kMathNaNLog2OfZero);
    EXPECT_EQ(BitsOf(L0(fLog2(V1(-0.0f)))), kMathNaNLog2OfZero);
    EXPECT_EQ(BitsOf(L0(fLog2(V1(-1.0f)))), kMathNaNDomain);
    EXPECT_EQ(BitsOf(L0(fLog2(V1(INFINITY)))), kMathNaNDomain);
    EXPECT_EQ(BitsOf(L0(fLog2(V1(-INFINITY)))), kMathNaNDomain);
    EXPECT_EQ(BitsOf(L0(fLog2(V1(NAN)))), kMathNaNDomain);

    EXPECT_EQ(L0(fExp2(V1(3.0f))), 8.0f);
    // The limit is 127 and not the float maximum: 2^127.5 would still fit in a float, yet it
    // reports overflow.
    EXPECT_EQ(BitsOf(L0(fExp2(V1(127.5f)))), kMathNaNOverflow);
    EXPECT_EQ(BitsOf(L0(fExp2(V1(-127.5f)))), BitsOf(0.0f));
    // -127 is not below the lower limit, but it gives zero as well, although a denormal could hold
    // 2^-127. RefExp2 shows how its scale factor becomes 0.
    EXPECT_EQ(BitsOf(L0(fExp2(V1(-127.0f)))), BitsOf(0.0f));
    EXPECT_TRUE(std::isnan(L0(fExp2(V1(NAN)))));
}

TEST(MathApprox, RoundHalfEven)
{
    // Ties go to the even neighbour, so 1.5 and 2.5 both give 2, while 2.4999 and 3.7 round to the
    // nearest integer as usual.
    struct Case { float in, out; } cases[] = {
        {0.5f, 0.0f}, {1.5f, 2.0f}, {2.5f, 2.0f}, {-2.5f, -2.0f}, {2.4999f, 2.0f}, {3.7f, 4.0f}, {-3.5f, -4.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fRoundHalfEvenF(c.in), c.out) << c.in;
    // A negative input that rounds to zero keeps its sign.
    EXPECT_EQ(BitsOf(fRoundHalfEvenF(-0.3f)), BitsOf(-0.0f));
}

// Sweeps compare with libm (in double) over the useful domain of each routine. The bounds are
// what these polynomial approximations achieve: a few ulp of the result's magnitude.
struct SweepCase
{
    const char* name;
    std::function<float(float)> approx;
    std::function<double(double)> reference;
    // A positive lo also selects logarithmic spacing of the samples, so it is more than a bound.
    float lo, hi;
    // The allowed error is absTol + relTol * |reference|. With absTol = 0 the reference must not
    // be zero anywhere in the range, or nothing but an exact result would pass.
    double absTol, relTol;
};

TEST(MathApprox, SweepsAgreeWithLibm)
{
    // The ranges keep clear of special results: tan stops at 1.5, before the pole, and exp2 stays
    // between -126 and 126.9, inside its limits of -127 and 127.
    SweepCase cases[] = {
        {"sin", [](float x) { return L0(fSin(V1(x))); }, [](double x) { return std::sin(x); }, -1000.0f, 1000.0f, 2e-6, 0},
        {"cos", [](float x) { return L0(fCos(V1(x))); }, [](double x) { return std::cos(x); }, -1000.0f, 1000.0f, 2e-6, 0},
        {"tan", [](float x) { return L0(fTan(V1(x))); }, [](double x) { return std::tan(x); }, -1.5f, 1.5f, 1e-6, 2e-6},
        {"atan", [](float x) { return L0(fAtan(V1(x))); }, [](double x) { return std::atan(x); }, -1e4f, 1e4f, 4e-7, 0},
        {"log2", [](float x) { return L0(fLog2(V1(x))); }, [](double x) { return std::log2(x); }, 1e-30f, 1e30f, 1e-6, 2e-7},
        {"exp2", [](float x) { return L0(fExp2(V1(x))); }, [](double x) { return std::exp2(x); }, -126.0f, 126.9f, 0, 4e-7},
        {"asin", [](float x) { return L0(fAsin(V1(x))); }, [](double x) { return std::asin(x); }, -1.0f, 1.0f, 1e-6, 0},
        {"acos", [](float x) { return L0(fAcos(V1(x))); }, [](double x) { return std::acos(x); }, -1.0f, 1.0f, 1e-6, 0},
    };
    const int steps = 200000;
    for (const SweepCase& c : cases)
    {
        double worst = 0;
        bool logScale = c.lo > 0;
        for (int i = 0; i <= steps; ++i)
        {
            double f = double(i) / steps;
            // With log spacing the samples are even in the exponent: for log2 the halfway sample
            // is 1e-30 * (1e60)^0.5 = 1. Linear steps would be 5e24 wide and would miss all small
            // inputs.
            float x = logScale ? float(c.lo * std::pow(double(c.hi) / c.lo, f)) : float(c.lo + (c.hi - c.lo) * f);
            // The reference is taken at the rounded float x, so rounding of the sample position
            // does not count as an error of the routine.
            double ref = c.reference(x);
            double err = std::fabs(double(c.approx(x)) - ref);
            double allowed = c.absTol + c.relTol * std::fabs(ref);
            worst = std::max(worst, err / allowed);
            ASSERT_LE(err, allowed) << c.name << "(" << x << ")";
        }
        (void)worst;
    }
}

TEST(MathApprox, Atan2SweepAgreesWithLibm)
{
    for (int i = 0; i < 360 * 50; ++i)
    {
        // The steps are 0.02 degrees, from -pi to one step short of pi. The three radii show that
        // the result depends on the ratio and not on the size of the arguments.
        double angle = -M_PI + (2 * M_PI) * i / (360 * 50);
        for (float radius : {1e-3f, 1.0f, 1e3f})
        {
            float y = float(radius * std::sin(angle)), x = float(radius * std::cos(angle));
            ASSERT_NEAR(L0(fAtan2(V1(y), V1(x))), std::atan2(double(y), double(x)), 1e-6) << y << "," << x;
        }
    }
}

TEST(MathApprox, FourLaneFormsEqualOneLaneFormsLaneByLane)
{
    uint32_t state = 12345;
    // Unsigned arithmetic wraps, so the sequence is well defined, and the fixed start value makes
    // a failing input come back on the next run.
    auto next = [&] { state = state * 1664525u + 1013904223u; return state; };
    for (int i = 0; i < 20000; ++i)
    {
        float in[4], in2[4];
        for (int k = 0; k < 4; ++k)
        {
            // Mix ordinary values with raw bit patterns (NaNs, infinities, zeros, denormals).
            in[k] = (i & 1) ? FloatFromBits(next()) : (float(int32_t(next())) * 1e-7f);
            in2[k] = (i & 2) ? FloatFromBits(next()) : (float(int32_t(next())) * 1e-7f);
        }
        fVector4 v(in[0], in[1], in[2], in[3]), w(in2[0], in2[1], in2[2], in2[3]);
        fVector4 cosV;
        fVector4 sinV = fSinCosV(cosV, v);
        // The exp2 input is scaled by the same float factor as in the one-lane call below. Another
        // factor or order of operations could change the last bit of the input and break the
        // comparison.
        fVector4 sinOnly = fSinV(v), atan2V = fAtan2V(v, w), log2V = fLog2V(v), exp2V = fExp2V(fVector4(v.m * fLane::Splat(1e-7f)));
        for (int k = 0; k < 4; ++k)
        {
            // Bits are compared for NaN results too, so both forms must produce the same NaN
            // payload from the same input.
            EXPECT_EQ(BitsOf(sinV[k]), BitsOf(L0(fSin(V1(in[k])))));
            EXPECT_EQ(BitsOf(sinOnly[k]), BitsOf(sinV[k]));
            EXPECT_EQ(BitsOf(cosV[k]), BitsOf(L0(fCos(V1(in[k])))));
            EXPECT_EQ(BitsOf(atan2V[k]), BitsOf(L0(fAtan2(V1(in[k]), V1(in2[k])))));
            EXPECT_EQ(BitsOf(log2V[k]), BitsOf(L0(fLog2(V1(in[k])))));
            EXPECT_EQ(BitsOf(exp2V[k]), BitsOf(L0(fExp2(V1(in[k] * 1e-7f)))));
        }
    }
}

// Step-by-step scalar forms of sine, cosine, exp2 and log2 as the algorithms are written down;
// the lane kernels are shaped for speed and must still give these results bit for bit. A result
// that is a NaN from arithmetic only has to be a NaN (its payload depends on operand order);
// the error patterns are exact.
namespace
{
struct RefResult
{
    float value;
    // When true, the bits must match even if the value is a NaN. When false, a NaN in value
    // accepts any NaN.
    bool exactPattern;
};

// Flipping the top bit also works on zeros and NaNs and involves no rounding.
float FlipSign(float v, bool flip) { return flip ? FloatFromBits(BitsOf(v) ^ 0x80000000u) : v; }

// Reduces |x| by the nearest multiple q of pi/2 and picks polynomial and sign from q. For x = 2, q
// = 1 and r = 0.429, which is negated because q is odd. The sine is then c = 0.909 and the cosine
// is s = -0.416.
void RefSinCos(float x, float& sine, float& cosine)
{
    float a = FloatFromBits(BitsOf(x) & 0x7FFFFFFFu);
    // Adding 2^23 pushes the fraction out of the mantissa, so the sum is rounded to an integer
    // whose low bits can be read directly from j. Subtracting it again gives the same integer as a
    // float.
    float j = a * 0.636619747f + 8388608.0f;
    float q = j - 8388608.0f;
    bool odd = (BitsOf(j) & 0x4B000001u) == 0x4B000001u;
    bool bit1 = (BitsOf(j) & 0x4B000002u) == 0x4B000002u;
    // pi/2 is subtracted in three parts, largest first. The first part has few mantissa bits, so
    // its product with a small q is exact and little precision is lost. Merging the parts or
    // changing the order changes the result bits.
    float r = ((a - q * 1.5703125f) - q * 4.83751297e-4f) - q * 7.54979013e-8f;
    r = FlipSign(r, odd);
    float z = r * r;
    float s = ((-1.95152956e-4f * z + 8.33216123e-3f) * z - 0.166666552f) * (z * r) + r;
    float c = (((2.44331568e-5f * z - 1.38873165e-3f) * z + 4.16666456e-2f) * z - 0.5f) * z + 1.0f;
    // Sine is odd, so it takes the sign of x, while cosine is even and ignores it. Bit 1 of q
    // marks the half turn in which both change sign.
    sine = FlipSign(FlipSign(odd ? c : s, (BitsOf(x) >> 31) != 0), bit1);
    cosine = FlipSign(odd ? s : c, bit1);
}

RefResult RefExp2(float x)
{
    // A NaN fails both range checks and runs through the arithmetic below, which is why the final
    // result is not marked as an exact pattern.
    if (x > 127.0f)
        return {FloatFromBits(kMathNaNOverflow), true};
    if (x < -127.0f)
        return {0.0f, true};
    // Rounds |x| half to even by the 2^23 addition, then puts back the sign of x. The trick needs
    // a non-negative operand, hence the fabs.
    float n = FloatFromBits(BitsOf((std::fabs(x) + 8388608.0f) - 8388608.0f) | (BitsOf(x) & 0x80000000u));
    float f = x - n;
    if (f > 0.5f)
    {
        f = f - 1.0f;
        n = n + 1.0f;
    }
    // The addend is 2^23 + 127, so the low bits of the sum hold n + 127, and the shift moves them
    // into the exponent field. n = 3 gives 130 << 23, the bits of 8.0. n = -127 gives 0, so the
    // whole result is zero.
    float scale = FloatFromBits(BitsOf(n + 8388735.0f) << 23);
    float f2 = f * f;
    float f3 = f2 * f;
    float p = f3 * ((0.00015353362f * f + 0.00133988739f) * f2 + (0.00961843692f * f + 0.0555033237f))
              + (0.240226477f * f2 + (0.693147182f * f + 1.0f));
    return {scale * p, false};
}

RefResult RefLog2(float x)
{
    // This comparison is also true for -0, so both zeros get their own pattern before the domain
    // test.
    if (x == 0.0f)
        return {FloatFromBits(kMathNaNLog2OfZero), true};
    if (x < 0.0f || x != x || std::isinf(x))
        return {FloatFromBits(kMathNaNDomain), true};
    // Keeps the mantissa and forces the exponent so that m lies in [0.5, 1), with x = m * 2^e for
    // normal numbers. Denormals are not renormalised, so their results fall between -127 and -126.
    float m = FloatFromBits((BitsOf(x) & 0x007FFFFFu) | 0x3F000000u);
    int e = int(BitsOf(x) >> 23) - 126;
    float f;
    // Doubling a small m keeps f close to zero, roughly -0.29 to 0.41, where the polynomial is
    // accurate. For x = 8, m = 0.5 and e = 4 become f = 0 and e = 3, so the result is exactly 3.
    if (m < 0.707106769f)
    {
        f = (m + m) - 1.0f;
        e = e - 1;
    }
    else
        f = m - 1.0f;
    float z = f * f;
    float z2 = z * z;
    float p = 7.03768134e-2f * (z2 * z2) + ((-0.115146101f * f + 0.116769969f) * z + (-0.124201357f * f + 0.142493188f)) * z2
              + (-0.166680574f * f + 0.200007141f) * z + (-0.249999881f * f + 0.333333254f);
    float lnm = (f * z) * p + (f - 0.5f * z);
    // The polynomial yields a natural logarithm; the factor 1 / ln 2 converts it before the
    // exponent is added.
    return {1.44269502f * lnm + float(e), true};
}

void ExpectMatches(float got, RefResult want, const char* name, float x)
{
    // value == value is false only for a NaN, so a loose comparison is used just for NaNs that are
    // not marked exact.
    if (want.exactPattern || want.value == want.value)
        EXPECT_EQ(BitsOf(got), BitsOf(want.value)) << name << " of " << x << " (bits " << std::hex << BitsOf(x) << ")";
    else
        EXPECT_TRUE(got != got) << name << " of " << x;
}
} // namespace

TEST(MathApprox, LaneKernelsGiveTheWrittenAlgorithmsBitForBit)
{
    // Lanes mix ordinary values, boundaries and raw bit patterns, so that a vector with one special
    // lane also checks that its ordinary lanes keep their values.
    const float edges[] = {0.0f, -0.0f, 127.0f, -127.0f, 127.5f, -127.5f, 126.99999f, -127.00001f, 8.0f, 1.0f, 0.5f,
                           0.70710677f, 0.70710683f, 1.57079637f, 3.14159274f, 1e-40f, -1e-40f, INFINITY, -INFINITY,
                           NAN, FloatFromBits(0x7F800001u), FloatFromBits(0xFFBD30E1u), 8388608.0f, 3e7f, -1e38f};
    uint32_t state = 987654321u;
    auto next = [&] { state = state * 1664525u + 1013904223u; return state; };
    for (int i = 0; i < 200000; ++i)
    {
        float in[4];
        for (float& v : in)
        {
            uint32_t pick = next();
            switch (pick % 4)
            {
            // The index comes from higher bits than the selector. Taking both from the low bits
            // would tie the choice of edge to pick % 4.
            case 0: v = edges[(pick >> 8) % (sizeof(edges) / sizeof(edges[0]))]; break;
            case 1: v = FloatFromBits(next()); break;
            case 2: v = float(int32_t(next())) * 1e-8f; break;
            // This scale reaches about 150 on either side of zero, so it crosses both exp2 limits.
            // The case above stays within about 21.
            default: v = float(int32_t(next())) * 7e-8f; break;
            }
        }
        fVector4 x(in[0], in[1], in[2], in[3]);
        fVector4 cosV;
        fVector4 sinV = fSinCosV(cosV, x);
        fVector4 sinOnly = fSinV(x), exp2V = fExp2V(x), log2V = fLog2V(x);
        for (int k = 0; k < 4; ++k)
        {
            float s, c;
            RefSinCos(in[k], s, c);
            ExpectMatches(sinV[k], {s, false}, "sin", in[k]);
            ExpectMatches(sinOnly[k], {s, false}, "sin", in[k]);
            ExpectMatches(cosV[k], {c, false}, "cos", in[k]);
            ExpectMatches(exp2V[k], RefExp2(in[k]), "exp2", in[k]);
            ExpectMatches(log2V[k], RefLog2(in[k]), "log2", in[k]);
        }
        // EXPECT failures do not stop a test, so this ends the run after the first bad round
        // instead of logging up to 200000 of them.
        if (HasFailure())
            return;
    }
}
