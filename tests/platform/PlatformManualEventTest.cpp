// The futex manual-reset event: Set lets every waiter through until Reset, time-outs end waits.
#include "kestro/src/platform/PlatformManualEvent.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(PlatformManualEvent, StaysSetForEveryWaiterUntilReset)
{
    PlatformManualEvent e;
    EXPECT_FALSE(e.IsSet());
    e.Set();
    e.Wait();
    e.Wait();
    EXPECT_TRUE(e.WaitFor(0));
    e.Reset();
    EXPECT_FALSE(e.IsSet());
    EXPECT_FALSE(e.WaitFor(5));
}

TEST(PlatformManualEvent, SetWakesAllSleepingWaiters)
{
    // Rounds of sleepers released by one Set each; a lost wake-up would hang the test.
    for (int round = 0; round < 200; ++round)
    {
        PlatformManualEvent e;
        std::atomic<int> through{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 3; ++i)
            waiters.emplace_back([&, i] {
                if (i == 2)
                    while (!e.WaitFor(1))
                    {
                    }
                else
                    e.Wait();
                through.fetch_add(1);
            });
        e.Set();
        for (std::thread& t : waiters)
            t.join();
        EXPECT_EQ(through.load(), 3);
    }
}

TEST(PlatformManualEvent, ResetWhileWaitersSleepKeepsThemAsleepUntilTheNextSet)
{
    PlatformManualEvent gate, started;
    std::atomic<bool> released{false};
    std::thread waiter([&] {
        started.Set();
        gate.Wait();
        released.store(true);
    });
    started.Wait();
    gate.Reset();  // nothing set yet: the sleeper keeps sleeping
    EXPECT_FALSE(gate.WaitFor(10));
    EXPECT_FALSE(released.load());
    gate.Set();
    waiter.join();
    EXPECT_TRUE(released.load());
}

// The waiter owns the event and destroys it as soon as its wait returns; the setting thread
// must not depend on the event after the waiter can have seen it set.
TEST(PlatformManualEvent, WaiterMayDestroyTheEventRightAfterItsWaitReturns)
{
    for (int round = 0; round < 200; ++round)
    {
        auto* event = new PlatformManualEvent;
        std::thread setter([event] { event->Set(); });
        event->Wait();
        delete event;
        setter.join();
    }
}
