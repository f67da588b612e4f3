// Fibers: switching, data and stack bounds, resuming on another thread, and the guard page
// that turns a stack overflow into a crash instead of corruption.
#include "kestro/src/platform/Fiber.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>

namespace
{
struct PingPong
{
    fFiber* back = nullptr;
    int steps = 0;
};

void PingPongBody(void* data)
{
    auto* p = static_cast<PingPong*>(data);
    for (;;)
    {
        ++p->steps;
        fFiberSwitch(p->back);
    }
}

volatile int g_depthLimit = 1 << 30;  // far beyond any stack: the guard page ends it first

__attribute__((noinline)) int Recurse(volatile char* previous, int depth)
{
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    frame[4095] = previous ? previous[0] : 0;
    if (depth >= g_depthLimit)
        return frame[0];
    return Recurse(frame, depth + 1) + frame[4095];
}

void OverflowBody(void*)
{
    Recurse(nullptr, 0);
}
}

TEST(Fiber, SwitchesBackAndForthWithDataAndStackBounds)
{
    EXPECT_FALSE(fFiberIsThreadAFiber());
    fFiber* self = fFiberConvertThread(reinterpret_cast<void*>(0x1234));
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(fFiberConvertThread(nullptr), nullptr);  // already a fiber
    EXPECT_EQ(fFiberCurrent(), self);
    EXPECT_EQ(fFiberData(self), reinterpret_cast<void*>(0x1234));

    PingPong state{self, 0};
    fFiber* other = fFiberCreate(0, &PingPongBody, &state);
    ASSERT_NE(other, nullptr);
    void* limit = nullptr;
    void* base = nullptr;
    fFiberStackBounds(other, &limit, &base);
    EXPECT_GE(static_cast<char*>(base) - static_cast<char*>(limit), static_cast<ptrdiff_t>(kFiberStackReserve) - 4096);
    for (int i = 1; i <= 1000; ++i)
    {
        fFiberSwitch(other);
        EXPECT_EQ(state.steps, i);
        EXPECT_EQ(fFiberCurrent(), self);
    }
    fFiberDestroy(other);
    fFiberConvertBack();
    EXPECT_FALSE(fFiberIsThreadAFiber());
}

TEST(Fiber, AFiberResumesOnAnotherThread)
{
    struct Shared
    {
        fFiber* back = nullptr;
        std::thread::id ranOn[2];
    } shared;
    fFiber* fiber = fFiberCreate(64 * 1024, [](void* p) {
        auto* s = static_cast<Shared*>(p);
        for (int i = 0;; ++i)
        {
            s->ranOn[i & 1] = std::this_thread::get_id();
            fFiberSwitch(s->back);
        }
    }, &shared);
    ASSERT_NE(fiber, nullptr);
    std::thread::id ids[2];
    for (int t = 0; t < 2; ++t)
    {
        std::thread runner([&, t] {
            shared.back = fFiberConvertThread(nullptr);
            fFiberSwitch(fiber);
            ids[t] = std::this_thread::get_id();
            fFiberConvertBack();
        });
        runner.join();
    }
    EXPECT_EQ(shared.ranOn[0], ids[0]);
    EXPECT_EQ(shared.ranOn[1], ids[1]);
    fFiberDestroy(fiber);
}

TEST(FiberDeathTest, AStackOverflowHitsTheGuardPage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            fFiberConvertThread(nullptr);
            fFiber* f = fFiberCreate(64 * 1024, &OverflowBody, nullptr);
            fFiberSwitch(f);
        },
        "");
}
