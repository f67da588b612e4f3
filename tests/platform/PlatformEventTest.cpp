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

TEST(PlatformEvent, ManualResetStaysSignalledForEveryWaiterUntilReset)
{
    PlatformEvent event(PlatformEvent::ManualReset);
    EXPECT_FALSE(event.WaitFor(0));
    event.Signal();
    event.Wait();
    EXPECT_TRUE(event.WaitFor(0));
    EXPECT_TRUE(event.IsSignalled());
    event.Reset();
    EXPECT_FALSE(event.IsSignalled());
    EXPECT_FALSE(event.WaitFor(1));
}

// Many threads block on one manual-reset event; a single signal must release all of them.
TEST(PlatformEvent, ManualResetSignalReleasesAllBlockedWaiters)
{
    for (int round = 0; round < 20; ++round)
    {
        PlatformEvent event(PlatformEvent::ManualReset);
        std::atomic<int> released{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 6; ++i)
            waiters.emplace_back([&] {
                event.Wait();
                released.fetch_add(1);
            });
        event.Signal();
        for (std::thread& t : waiters)
            t.join();
        EXPECT_EQ(released.load(), 6);
    }
}

// The waiter owns the event and destroys it as soon as its wait returns; the signalling thread
// must not touch the event after the waiter can have seen the signal.
TEST(PlatformEvent, WaiterMayDestroyTheEventRightAfterItsWaitReturns)
{
    for (int round = 0; round < 200; ++round)
    {
        auto* event = new PlatformEvent(PlatformEvent::ManualReset);
        std::thread signaller([event] { event->Signal(); });
        event->Wait();
        delete event;
        signaller.join();
    }
}
