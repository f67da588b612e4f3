#include "kestro/src/core/time/fRandom.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
// The first outputs of KISS from the fixed seeds (z 12346, w 65436, jcong 12346, jsr 34222).
constexpr uint32_t kFirstOutputs[] = {0xffe02443u, 0x4514b5cbu, 0x88298b75u, 0x34e3349cu, 0x25e20d4bu, 0xf41746b0u};

class Random : public ::testing::Test
{
protected:
    void SetUp() override { g_fRandomState.Reset(); }
    void TearDown() override { g_fRandomState.Reset(); }
};
} // namespace

TEST_F(Random, FixedSeedsGiveTheSameSequenceEveryRun)
{
    for (uint32_t expected : kFirstOutputs)
        EXPECT_EQ(fRandom32(), expected);
}

TEST_F(Random, DerivedDrawsFollowTheRawOutputs)
{
    EXPECT_EQ(fRandom64(), (uint64_t{kFirstOutputs[1]} << 32) | kFirstOutputs[0]);
    EXPECT_EQ(fRandomBool(), kFirstOutputs[2] < 0x80000000u);
    EXPECT_EQ(fRandomRange(0, 0xFFFFFFFFu), kFirstOutputs[3]);
    EXPECT_EQ(fRandomRange(10, 19), kFirstOutputs[4] % 10 + 10);
    EXPECT_EQ(fRandomFloat(), static_cast<float>(kFirstOutputs[5]) * 2.3283064365386963e-10f);
}

TEST_F(Random, BoundaryDrawsDoNotStepOrEscapeTheirRange)
{
    EXPECT_FALSE(fRandomChance(0.0f));
    EXPECT_TRUE(fRandomChance(1.0f));
    EXPECT_EQ(fRandom32(), kFirstOutputs[0]);  // chance 0 and 1 took no step
    EXPECT_EQ(fRandomChance(0.5f), kFirstOutputs[1] < 0x80000000u);
    for (int i = 0; i < 100000; ++i)
    {
        EXPECT_EQ(fRandomRange(5, 5), 5u);
        const float f = fRandomFloat();
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 1.0f);
        const uint32_t r = fRandomRange(0xFFFFFFF0u, 0xFFFFFFFFu);
        ASSERT_GE(r, 0xFFFFFFF0u);
    }
}

// Many threads draw at once: no data race (tsan), and a single thread afterwards still sees
// the exact KISS sequence once the state is reset.
TEST_F(Random, ConcurrentDrawsAreRaceFreeAndSingleThreadSequenceIsExact)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([] {
            uint32_t sink = 0;
            for (int i = 0; i < 20000; ++i)
                sink ^= fRandom32() + (fRandomChance(0.25f) ? 1u : 0u);
            EXPECT_NE(sink, 0xDEADBEEFu);
        });
    for (auto& t : threads)
        t.join();
    g_fRandomState.Reset();
    for (uint32_t expected : kFirstOutputs)
        EXPECT_EQ(g_fRandomState.Next(), expected);
}

// A generator of a system's own draws the same sequence the global one starts with, and draws
// from either leave the other where it was.
TEST_F(Random, AnOwnGeneratorDrawsItsSequenceWhateverTheGlobalOneDraws)
{
    fRandomState own;
    EXPECT_EQ(fRandomBool(own), kFirstOutputs[0] < 0x80000000u);
    EXPECT_EQ(fRandom32(), kFirstOutputs[0]);
    EXPECT_FALSE(fRandomChance(own, 0.0f));
    EXPECT_TRUE(fRandomChance(own, 1.0f));
    EXPECT_EQ(fRandomChance(own, 0.5f), kFirstOutputs[1] < 0x80000000u);
    EXPECT_EQ(fRandomChance(own, 0.25f), kFirstOutputs[2] < 0x40000000u);
    EXPECT_EQ(fRandomRange(own, 10, 19), kFirstOutputs[3] % 10 + 10);
    EXPECT_EQ(fRandom32(), kFirstOutputs[1]);
}
