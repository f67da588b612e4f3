// The shared xorshift state: its fixed sequence, the float range and the vector draws.
#include "kestro/src/core/kestromath/fMathsRandom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

namespace
{
// Sets the shared seed for one test and puts the old value back at scope end, also when an ASSERT
// returns early. Later tests then do not depend on this one.
struct SeedReset
{
    uint32_t saved;
    // The old seed is read in the initialiser list, which runs before the body overwrites it.
    explicit SeedReset(uint32_t value) : saved(fMathsRandomSeed.load()) { fMathsRandomSeed.store(value); }
    ~SeedReset() { fMathsRandomSeed.store(saved); }
};
} // namespace

TEST(MathsRandom, SequenceFromStartValue)
{
    SeedReset reset(1);
    EXPECT_EQ(fMathsRandomNext(), 270369u);
    EXPECT_EQ(fMathsRandomNext(), 67634689u);
    // The value returned is the new state itself, so the seed equals the last draw.
    EXPECT_EQ(fMathsRandomSeed.load(), 67634689u);
}

TEST(MathsRandom, FloatNeverReachesOne)
{
    // The result is the largest float below 1. Converting these integers to float directly would
    // round up to 2^32 and give exactly 1 after scaling.
    EXPECT_EQ(fMathsRandomToFloat(0xFFFFFFFFu), 0.99999994f);
    EXPECT_EQ(fMathsRandomToFloat(0xFFFFFFFEu), 0.99999994f);
    EXPECT_EQ(fMathsRandomToFloat(0u), 0.0f);
    SeedReset reset(7);
    for (int i = 0; i < 100000; ++i)
    {
        float u = fMathsRandomFloat();
        ASSERT_GE(u, 0.0f);
        ASSERT_LT(u, 1.0f);
    }
}

TEST(MathsRandom, VectorInRangeWithEqualBoundsIsExactAndTakesThreeSteps)
{
    SeedReset reset(99);
    // Callers that rely on a repeatable sequence depend on the number of steps per call: three for
    // a range draw, though it fills four lanes.
    uint32_t expected = fMathsRandomStep(fMathsRandomStep(fMathsRandomStep(99)));
    fVector4 lo(1.5f, -2.0f, 3.25f, 7.0f), out;
    fRandomVectorInRange(out, lo, lo);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(out[k], lo[k]);
    EXPECT_EQ(fMathsRandomSeed.load(), expected);

    fVector4 hi(2.5f, 2.0f, 4.25f, 8.0f);
    for (int i = 0; i < 1000; ++i)
    {
        fRandomVectorInRange(out, lo, hi);
        for (int k = 0; k < 4; ++k)
        {
            ASSERT_GE(out[k], lo[k]);
            ASSERT_LE(out[k], hi[k]);
        }
    }
}

TEST(MathsRandom, UnitVectorsHaveUnitLengthAndCoverTheSphereEvenly)
{
    SeedReset reset(2024);
    uint32_t expected = fMathsRandomStep(fMathsRandomStep(2024));
    fVector4 v;
    fRandomUnitVector(v);
    EXPECT_EQ(fMathsRandomSeed.load(), expected);
    int octants[8] = {};
    const int n = 80000;
    for (int i = 0; i < n; ++i)
    {
        fRandomUnitVector(v);
        float len = std::sqrt(v.X() * v.X() + v.Y() * v.Y() + v.Z() * v.Z());
        ASSERT_NEAR(len, 1.0f, 1e-6f);
        // Each sign contributes one bit, so (+, -, +) counts in octant 5.
        octants[(v.X() > 0) * 4 + (v.Y() > 0) * 2 + (v.Z() > 0)]++;
    }
    // An even spread puts 10000 vectors in each octant; 1000 either way is accepted.
    for (int count : octants)
        EXPECT_NEAR(count, n / 8, n / 8 / 10);
}

// Draws from many threads at once: the state stays some xorshift output (never torn or zero).
TEST(MathsRandom, ConcurrentDrawsKeepAValidState)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 20000; ++i)
            {
                fMathsRandomFloat();
                // Load and store are separate steps, so threads can overwrite each other's updates
                // and no exact sequence can be expected. Zero must still not appear: a xorshift
                // step maps zero to itself and would be stuck there.
                uint32_t x = fMathsRandomSeed.load(std::memory_order_relaxed);
                fMathsRandomSeed.store(fMathsRandomStep(x), std::memory_order_relaxed);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_NE(fMathsRandomSeed.load(), 0u);
}
