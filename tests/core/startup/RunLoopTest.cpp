// Window thread: posted calls run there in order, calls on the window thread run at once, and
// an undeliverable post reports failure instead of passing for a call that ran.
#include "kestro/src/core/startup/RunLoop.h"
#include "kestro/src/core/memory/fMemorySystem.h"
#include "kestro/src/core/threads/ThreadContext.h"
#include "kestro/src/platform/ThreadMessageQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <new>
#include <pthread.h>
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

namespace
{
// Records every hook of the factory and its application, with the thread each ran on. Fixed
// storage: the memory system comes and goes inside RunLoop.
struct HookLog
{
    static constexpr int kMax = 32;
    const char* hooks[kMax] = {};
    bool onFirstThread[kMax] = {};
    std::atomic<int> count{0};
    pthread_t firstThread{};
    void Add(const char* hook)
    {
        const int i = count.fetch_add(1);
        if (i < kMax)
        {
            hooks[i] = hook;
            onFirstThread[i] = pthread_equal(pthread_self(), firstThread) != 0;
        }
    }
};
HookLog g_hookLog;

class RecordingApplication final : public Application
{
public:
    void OnCreate() override { g_hookLog.Add("OnCreate"); }
    void OnDestroy() override { g_hookLog.Add("OnDestroy"); }
    void OnThreadStart(Thread*) override { g_hookLog.Add("OnThreadStart"); }
    void OnThreadInit() override { g_hookLog.Add("OnThreadInit"); }
    int32_t OnThreadExit() override
    {
        g_hookLog.Add("OnThreadExit");
        return 99;  // not the process's exit code
    }
    void Run() override { g_hookLog.Add("Run"); }
    void Notify1(uint64_t, uint64_t) override { g_hookLog.Add("Notify1"); }
    void Notify2(uint64_t, uint64_t) override { g_hookLog.Add("Notify2"); }
    void Notify3(uint64_t, uint64_t) override { g_hookLog.Add("Notify3"); }
    void Notify4(uint64_t, uint64_t) override { g_hookLog.Add("Notify4"); }
    void Notify5(uint64_t, uint64_t) override { g_hookLog.Add("Notify5"); }
    void Notify6(uint64_t, uint64_t) override { g_hookLog.Add("Notify6"); }
    void Notify7(uint64_t, uint64_t) override { g_hookLog.Add("Notify7"); }
    alignas(64) char payload[40];
};

class RecordingFactory final : public ApplicationFactory
{
public:
    void OnStart() override { g_hookLog.Add("OnStart"); }
    uint64_t GetApplicationSize() override
    {
        g_hookLog.Add("GetApplicationSize");
        return sizeof(RecordingApplication);
    }
    uint64_t GetApplicationAlignment() override
    {
        g_hookLog.Add("GetApplicationAlignment");
        return alignof(RecordingApplication);
    }
    Application* ConstructApplication(void* storage, uint64_t size) override
    {
        g_hookLog.Add("ConstructApplication");
        aligned = reinterpret_cast<uintptr_t>(storage) % alignof(RecordingApplication) == 0 &&
                  size >= sizeof(RecordingApplication);
        return new (storage) RecordingApplication;
    }
    void DestroyApplication(Application* application) override
    {
        g_hookLog.Add("DestroyApplication");
        application->~Application();
    }
    Application* NewApplication() override { return nullptr; }
    void DeleteApplication(Application*) override {}
    void GetExitCode(int32_t* code) override
    {
        g_hookLog.Add("GetExitCode");
        if (*code == 0)  // RunLoop hands over a 0 to be replaced
            *code = 37;
    }
    bool aligned = false;
};
}

// In a child process: RunLoop starts and ends the platform core. The child prints the hooks it saw
// ("name@first" for the thread that called RunLoop, which becomes the window thread, or
// "name@game") and ends with RunLoop's result.
TEST(RunLoop, RunsTheHooksInOrderOnTheirThreadsAndReturnsTheFactorysExitCode)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            g_hookLog.firstThread = pthread_self();
            RecordingFactory factory;
            const int32_t code = RunLoop(factory);
            if (!factory.aligned)
                _exit(2);
            const int n = g_hookLog.count.load();
            for (int i = 0; i < n && i < HookLog::kMax; ++i)
                fprintf(stderr, "%s@%s ", g_hookLog.hooks[i], g_hookLog.onFirstThread[i] ? "first" : "game");
            fprintf(stderr, "end\n");
            _exit(code);
        },
        ::testing::ExitedWithCode(37),
        "^OnStart@first GetApplicationSize@first GetApplicationAlignment@first ConstructApplication@first "
        "OnCreate@first OnThreadStart@game OnThreadInit@game Run@game OnThreadExit@game Notify1@first "
        "OnDestroy@first DestroyApplication@first GetExitCode@first end");
}
