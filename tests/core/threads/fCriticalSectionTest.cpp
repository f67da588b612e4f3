#include "kestro/src/core/threads/fCriticalSection.h"

#include <gtest/gtest.h>

#include <thread>

TEST(fCriticalSection, NestedHoldIsReleasedByTheOutermostUnlockOnly)
{
    fCriticalSection cs;
    cs.Lock();
    cs.Lock();
    EXPECT_EQ(cs.RecursionCount(), 2u);
    bool otherGotIt = true;
    std::thread([&] { otherGotIt = cs.TryLock(); }).join();
    EXPECT_FALSE(otherGotIt);
    cs.Unlock();
    std::thread([&] { otherGotIt = cs.TryLock(); if (otherGotIt) cs.Unlock(); }).join();
    EXPECT_FALSE(otherGotIt);
    cs.Unlock();
    EXPECT_EQ(cs.Owner(), -1);
    EXPECT_EQ(cs.RecursionCount(), 0u);
    std::thread([&] { otherGotIt = cs.TryLock(); if (otherGotIt) cs.Unlock(); }).join();
    EXPECT_TRUE(otherGotIt);
}

TEST(fCriticalSection, ThreadsGetDistinctEngineNumbers)
{
    int64_t a = 0, b = 0;
    std::thread t1([&] { a = fGetUniqueThreadNumber(); });
    std::thread t2([&] { b = fGetUniqueThreadNumber(); });
    t1.join();
    t2.join();
    EXPECT_NE(a, b);
    EXPECT_GT(a, 0);
    EXPECT_EQ(fGetUniqueThreadNumber(), fGetUniqueThreadNumber());
}
