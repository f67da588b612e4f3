// Approximations: fixed values and NaN patterns, error bounds against libm over the domains,
// and four-lane results equal to one-lane results lane by lane.
#include "kestro/src/core/kestromath/fMathApprox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace
{
uint32_t BitsOf(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
float FromBits(uint32_t u)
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
    float nearHalfPi = L0(fTan(V1(1.57079637f)));
    EXPECT_TRUE(std::isfinite(nearHalfPi));
    EXPECT_LT(nearHalfPi, -1e6f);
}

TEST(MathApprox, Atan2Quadrants)
{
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
    EXPECT_EQ(L0(fLog2(V1(8.0f))), 3.0f);
    EXPECT_EQ(BitsOf(L0(fLog2(V1(0.0f)))), kMathNaNLog2OfZero);
    EXPECT_EQ(BitsOf(L0(fLog2(V1(-0.0f)))), kMathNaNLog2OfZero);
    EXPECT_EQ(BitsOf(L0(fLog2(V1(-1.0f)))), kMathNaNDomain);
    EXPECT_EQ(BitsOf(L0(fLog2(V1(INFINITY)))), kMathNaNDomain);
    EXPECT_EQ(BitsOf(L0(fLog2(V1(-INFINITY)))), kMathNaNDomain);
    EXPECT_EQ(BitsOf(L0(fLog2(V1(NAN)))), kMathNaNDomain);

    EXPECT_EQ(L0(fExp2(V1(3.0f))), 8.0f);
    EXPECT_EQ(BitsOf(L0(fExp2(V1(127.5f)))), kMathNaNOverflow);
    EXPECT_EQ(BitsOf(L0(fExp2(V1(-127.5f)))), BitsOf(0.0f));
    EXPECT_EQ(BitsOf(L0(fExp2(V1(-127.0f)))), BitsOf(0.0f));
    EXPECT_TRUE(std::isnan(L0(fExp2(V1(NAN)))));
}

TEST(MathApprox, RoundHalfEven)
{
    struct Case { float in, out; } cases[] = {
        {0.5f, 0.0f}, {1.5f, 2.0f}, {2.5f, 2.0f}, {-2.5f, -2.0f}, {2.4999f, 2.0f}, {3.7f, 4.0f}, {-3.5f, -4.0f},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fRoundHalfEvenF(c.in), c.out) << c.in;
    EXPECT_EQ(BitsOf(fRoundHalfEvenF(-0.3f)), BitsOf(-0.0f));
}

// Sweeps compare with libm (in double) over the useful domain of each routine. The bounds are
// what these polynomial approximations achieve: a few ulp of the result's magnitude.
struct SweepCase
{
    const char* name;
    std::function<float(float)> approx;
    std::function<double(double)> reference;
    float lo, hi;
    double absTol, relTol;
};

TEST(MathApprox, SweepsAgreeWithLibm)
{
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
            float x = logScale ? float(c.lo * std::pow(double(c.hi) / c.lo, f)) : float(c.lo + (c.hi - c.lo) * f);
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
    auto next = [&] { state = state * 1664525u + 1013904223u; return state; };
    for (int i = 0; i < 20000; ++i)
    {
        float in[4], in2[4];
        for (int k = 0; k < 4; ++k)
        {
            // Mix ordinary values with raw bit patterns (NaNs, infinities, zeros, denormals).
            in[k] = (i & 1) ? FromBits(next()) : (float(int32_t(next())) * 1e-7f);
            in2[k] = (i & 2) ? FromBits(next()) : (float(int32_t(next())) * 1e-7f);
        }
        fVector4 v(in[0], in[1], in[2], in[3]), w(in2[0], in2[1], in2[2], in2[3]);
        fVector4 cosV;
        fVector4 sinV = fSinCosV(cosV, v);
        fVector4 sinOnly = fSinV(v), atan2V = fAtan2V(v, w), log2V = fLog2V(v), exp2V = fExp2V(fVector4(v.m * fLane::Splat(1e-7f)));
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(BitsOf(sinV[k]), BitsOf(L0(fSin(V1(in[k])))));
            EXPECT_EQ(BitsOf(sinOnly[k]), BitsOf(sinV[k]));
            EXPECT_EQ(BitsOf(cosV[k]), BitsOf(L0(fCos(V1(in[k])))));
            EXPECT_EQ(BitsOf(atan2V[k]), BitsOf(L0(fAtan2(V1(in[k]), V1(in2[k])))));
            EXPECT_EQ(BitsOf(log2V[k]), BitsOf(L0(fLog2(V1(in[k])))));
            EXPECT_EQ(BitsOf(exp2V[k]), BitsOf(L0(fExp2(V1(in[k] * 1e-7f)))));
        }
    }
}
