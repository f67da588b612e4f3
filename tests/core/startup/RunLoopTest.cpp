// Window thread: posted calls run there in order, calls on the window thread run at once, and
// an undeliverable post reports failure instead of passing for a call that ran.
#include "kestro/src/core/startup/RunLoop.h"
#include "kestro/src/core/memory/fMemorySystem.h"
#include "kestro/src/core/threads/ThreadContext.h"
#include "kestro/src/platform/ThreadMessageQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <unistd.h>
#include <thread>
#include <vector>

namespace
{
// Serves posted calls on a thread of its own that plays the window thread.
class WindowThreadFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::atomic<bool> registered{false};
        m_thread = std::thread([this, &registered] {
            RegisterWindowThread();
            registered = true;
            while (!m_stop.load())
                if (!PumpWindowMessagesOnce())
                    fThreadMessages::Wait(5);
            PumpWindowMessagesOnce();
            fThreadMessages::DestroyQueue();
        });
        while (!registered.load())
            std::this_thread::yield();
    }
    void TearDown() override
    {
        m_stop = true;
        m_thread.join();
    }

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};
}

TEST_F(WindowThreadFixture, CallsFromManyThreadsRunOnTheWindowThreadAndReturnTheirValue)
{
    std::atomic<int> wrongThread{0};
    std::vector<std::thread> callers;
    std::atomic<uint64_t> sum{0};
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&, t] {
            for (int i = 0; i < 100; ++i)
            {
                bool ran = false;
                const uint64_t v = CallOnWindowThread(fMakeDelegate([&, t, i]() -> uint64_t {
                                                          if (!IsWindowThread())
                                                              wrongThread++;
                                                          return uint64_t(t * 1000 + i);
                                                      }),
                                                      &ran);
                EXPECT_TRUE(ran);
                sum += v;
            }
        });
    for (auto& c : callers)
        c.join();
    EXPECT_EQ(wrongThread.load(), 0);
    EXPECT_EQ(sum.load(), uint64_t(4 * 4950 + 100 * (0 + 1000 + 2000 + 3000)));
}

TEST_F(WindowThreadFixture, PostedCallsRunInPostingOrder)
{
    std::vector<int> order;
    std::vector<WindowThreadCallHandle> handles;
    for (int i = 0; i < 50; ++i)
    {
        auto d = fMakeDelegate([&order, i] { order.push_back(i); });
        handles.push_back(RunOnWindowThread(&d));
    }
    for (auto& h : handles)
        EXPECT_TRUE(h.Wait());
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
}

namespace
{
// A call whose copy for the window thread cannot be made (out of memory).
class UncloneableDelegate final : public fDelegate
{
public:
    uint64_t Invoke() override
    {
        ++invoked;
        return 1;
    }
    fDelegate* Clone() const override { return nullptr; }
    void DestroyAndFree() override {}
    std::atomic<int> invoked{0};
};
}

TEST_F(WindowThreadFixture, ACallThatCannotBeCopiedIsReportedAsNotRun)
{
    UncloneableDelegate call;
    WindowThreadCallHandle h = RunOnWindowThread(&call);
    EXPECT_FALSE(h.Wait());
    // A later call still runs: nothing was left in the window thread's way.
    int ran = 0;
    auto later = fMakeDelegate([&ran] { ++ran; });
    WindowThreadCallHandle next = RunOnWindowThread(&later);
    EXPECT_TRUE(next.Wait());
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(call.invoked.load(), 0);
}

TEST(RunOnWindowThread, OnTheWindowThreadTheCallRunsAtOnceWithAnEmptyHandle)
{
    std::thread t([] {
        RegisterWindowThread();
        int ran = 0;
        auto d = fMakeDelegate([&ran] { ++ran; });
        WindowThreadCallHandle h = RunOnWindowThread(&d);
        EXPECT_TRUE(h.Empty());
        EXPECT_EQ(ran, 1);
        EXPECT_TRUE(h.Wait());
        fThreadMessages::DestroyQueue();
    });
    t.join();
}

TEST(RunOnWindowThread, AnUndeliverablePostIsReportedAsNotRun)
{
    // The registered window thread has gone and its queue with it: the post cannot be made.
    std::thread t([] {
        RegisterWindowThread();
        fThreadMessages::DestroyQueue();
    });
    t.join();
    int ran = 0;
    auto d = fMakeDelegate([&ran]() -> uint64_t { ++ran; return 7; });
    WindowThreadCallHandle h = RunOnWindowThread(&d);
    EXPECT_FALSE(h.Empty());
    EXPECT_FALSE(h.Wait());  // returns instead of waiting forever
    bool called = true;
    EXPECT_EQ(CallOnWindowThread(d, &called), 0u);
    EXPECT_FALSE(called);
    EXPECT_EQ(ran, 0);
}

// In a child process: the last use shuts the memory system down, heaps of the test run included.
TEST(PlatformCore, TheFirstUseInitialisesAndTheLastShutsTheMemorySystemDown)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            auto check = [](bool ok, int code) {
                if (!ok)
                    _exit(code);
            };
            check(PlatformCore::UseCount() == 0, 1);
            check(PlatformCore::AddUse() == 1, 2);
            check(PlatformCore::PageSize() > 0 && PlatformCore::CounterFrequency() > 0, 3);
            check(fGetThreadContext().threadTableEntry >= 0, 4);
            check(fMemorySystem::IsStarted(), 5);
            check(PlatformCore::AddUse() == 2, 6);
            PlatformCore::Shutdown();
            check(fMemorySystem::Get() != nullptr && fGetThreadContext().threadTableEntry >= 0, 7);
            PlatformCore::Shutdown();
            check(PlatformCore::UseCount() == 0, 8);
            check(fMemorySystem::Get() == nullptr, 9);
            check(fGetThreadContext().threadTableEntry == -1, 10);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
