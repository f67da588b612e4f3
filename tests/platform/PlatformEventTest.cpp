/*
 * Checks on one thread that a successful wait uses up the signal, while IsSignalled only looks at
 * it.
 */
#include "kestro/src/platform/PlatformSync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(PlatformEvent, AutoResetLetsOneWaitThroughPerSignal)
{
    PlatformEvent event;
    EXPECT_FALSE(event.WaitFor(0));
    event.Signal();
    EXPECT_TRUE(event.IsSignalled());
    EXPECT_TRUE(event.WaitFor(0));
    EXPECT_FALSE(event.IsSignalled());
    EXPECT_FALSE(event.WaitFor(0));
}
