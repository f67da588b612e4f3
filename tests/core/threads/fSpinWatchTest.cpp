/*
 * Tests fSpinWatch, which repeats a condition until it holds or a time in microseconds runs out,
 * and returns whether it held.
 */
#include "kestro/src/core/threads/fSpinWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(fSpinWatch, AnswersTrueOnceTheConditionHoldsAndStopsTestingIt)
{
    // 1 holds on the very first test and 200 only after repeated ones. The equal count afterwards
    // shows that testing stops at the first success.
    for (uint32_t holdsAt : {1u, 200u})
    {
        uint32_t tests = 0;
        EXPECT_TRUE(fSpinWatch(5'000'000, [&] { return ++tests >= holdsAt; })) << holdsAt;
        EXPECT_EQ(tests, holdsAt);
    }
}

TEST(fSpinWatch, ConcurrentStoreEndsTheWatch)
{
    // A watch long enough that only a lost store could end it false.
    std::atomic<bool> set{false};
    std::thread setter([&] { set.store(true, std::memory_order_release); });
    EXPECT_TRUE(fSpinWatch(60'000'000, [&] { return set.load(std::memory_order_acquire); }));
    setter.join();
}

TEST(fSpinWatch, AnswersFalseWhenTheConditionNeverHolds)
{
    for (uint32_t microseconds : {0u, 50u})
    {
        uint32_t tests = 0;
        EXPECT_FALSE(fSpinWatch(microseconds, [&] { return ++tests == 0; })) << microseconds;
        // Even a watch of 0 microseconds makes at least 64 tests before giving up.
        EXPECT_GE(tests, 64u);
    }
}
