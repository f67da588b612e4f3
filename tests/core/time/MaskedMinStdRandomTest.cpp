/*
 * Checks the masked generator against a plain 64-bit reference, draw by draw, and then checks that
 * the shared state behaves like a local one. The seeds include the mask itself and values around
 * the sign bit.
 */
#include "kestro/src/core/time/MaskedMinStdRandom.h"

#include <gtest/gtest.h>

#include <cstdint>

// The formula evaluated in 64 bits, without Schrage's decomposition.
TEST(MaskedMinStdRandom, EqualsTheSixtyFourBitFormulaOverAMillionDraws)
{
    for (uint32_t seed : {1u, 0u, MaskedMinStdRandom::kMask, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 987654321u})
    {
        uint32_t state = seed, reference = seed;
        for (int i = 0; i < 1000000; ++i)
        {
            const int64_t x = int32_t(reference ^ MaskedMinStdRandom::kMask);
            int64_t v = (x * 48271) % 2147483647;
            // The remainder takes the sign of x, so a negative v is lifted back below the modulus:
            // -5 becomes 2147483642.
            if (v < 0)
                v += 2147483647;
            reference = uint32_t(v) ^ MaskedMinStdRandom::kMask;
            // Twenty-three bits fit a float exactly, so the draws can be compared without a
            // tolerance.
            const float expected = float(uint32_t(v) & 0x7FFFFFu) / 8388608.0f;
            const float drawn = MaskedMinStdRandom::Step(state);
            ASSERT_EQ(state, reference) << "seed " << seed << " draw " << i;
            ASSERT_EQ(drawn, expected);
            ASSERT_GE(drawn, 0.0f);
            ASSERT_LT(drawn, 1.0f);
        }
    }
}

TEST(MaskedMinStdRandom, TheSharedStateAdvancesByOneStepPerDraw)
{
    const uint32_t saved = MaskedMinStdRandom::State();
    MaskedMinStdRandom::SetState(42);
    uint32_t local = 42;
    const float expected = MaskedMinStdRandom::Step(local);
    EXPECT_EQ(MaskedMinStdRandom::Next(), expected);
    EXPECT_EQ(MaskedMinStdRandom::State(), local);
    MaskedMinStdRandom::SetState(saved);
}
