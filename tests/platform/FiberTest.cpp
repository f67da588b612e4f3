// Fibers: switching, data and stack bounds, resuming on another thread, and the guard page
// that turns a stack overflow into a crash instead of corruption.
#include "kestro/src/platform/Fiber.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace
{
// Tests fibers by switching into bodies that count or record a step and switch straight back, so
// that each switch from a test makes one visible change. The state lives in structs on the test's
// stack, reached through the fiber's data pointer, and holds the fiber to return to. A thread must
// be converted to a fiber before it switches and is converted back at the end. The last test lets
// a fiber overrun its stack in a separate process.
struct PingPong
{
    fFiber* back = nullptr;
    int steps = 0;
};

void PingPongBody(void* data)
{
    auto* p = static_cast<PingPong*>(data);
    // The body does not return; each later switch goes on after fFiberSwitch and starts the next
    // turn, so the tests destroy the fiber while it is suspended here.
    for (;;)
    {
        ++p->steps;
        fFiberSwitch(p->back);
    }
}

volatile int g_depthLimit = 1 << 30;  // far beyond any stack: the guard page ends it first

// Each level touches both ends of a 4096-byte frame, so the stack can't step over the guard page
// unnoticed. The addition after the inner call keeps the frame in use and prevents a tail call.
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
    // The value is only compared and not followed as a pointer, so any recognisable number will
    // do.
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

// A group's stacks lie side by side in one mapping: each fiber still runs its own data on its own
// stack, and below every stack lies a guard page of its own (a write from it fails with EFAULT
// instead of reading the neighbour's stack).
TEST(Fiber, AGroupsFibersRunTheirOwnDataAndEachStackHasItsGuard)
{
    constexpr uint32_t kCount = 3;
    fFiber* self = fFiberConvertThread(nullptr);
    ASSERT_NE(self, nullptr);
    PingPong states[kCount];
    void* data[kCount];
    for (uint32_t i = 0; i < kCount; ++i)
    {
        states[i].back = self;
        data[i] = &states[i];
    }
    fFiber* fibers[kCount] = {};
    ASSERT_EQ(fFiberCreateGroup(64 * 1024, &PingPongBody, data, kCount, fibers), kCount);
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    for (uint32_t i = 0; i < kCount; ++i)
    {
        EXPECT_EQ(fFiberData(fibers[i]), &states[i]);
        void* limit = nullptr;
        void* base = nullptr;
        fFiberStackBounds(fibers[i], &limit, &base);
        EXPECT_GE(static_cast<char*>(base) - static_cast<char*>(limit), 64 * 1024 - 4096) << i;
        errno = 0;
        // The kernel reads the byte just below the stack on the test's behalf, so a guarded page
        // shows up as an error code and not as a signal that would end the test.
        EXPECT_EQ(write(pipeEnds[1], static_cast<char*>(limit) - 1, 1), -1) << i;
        EXPECT_EQ(errno, EFAULT) << i;
        for (uint32_t j = 0; j < i; ++j)
        {
            void* otherLimit = nullptr;
            void* otherBase = nullptr;
            fFiberStackBounds(fibers[j], &otherLimit, &otherBase);
            // Two ranges are apart when one ends at or before the start of the other; touching
            // ends are allowed.
            EXPECT_TRUE(base <= otherLimit || limit >= otherBase) << i << " overlaps " << j;
        }
    }
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    for (int round = 1; round <= 3; ++round)
        for (uint32_t i = 0; i < kCount; ++i)
        {
            fFiberSwitch(fibers[i]);
            EXPECT_EQ(states[i].steps, round) << i;
        }
    fFiberDestroyGroup(fibers[0]);
    fFiberConvertBack();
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
            // The counter lives on the fiber's own stack and survives the change of thread: the
            // first run fills slot 0, the second slot 1.
            s->ranOn[i & 1] = std::this_thread::get_id();
            fFiberSwitch(s->back);
        }
    }, &shared);
    ASSERT_NE(fiber, nullptr);
    std::thread::id ids[2];
    for (int t = 0; t < 2; ++t)
    {
        std::thread runner([&, t] {
            // The way back is set anew on each thread, because the fiber has to return to the
            // thread that resumed it.
            shared.back = fFiberConvertThread(nullptr);
            fFiberSwitch(fiber);
            ids[t] = std::this_thread::get_id();
            fFiberConvertBack();
        });
        // Joining before the next round keeps the fiber on one thread at a time.
        runner.join();
    }
    EXPECT_EQ(shared.ranOn[0], ids[0]);
    EXPECT_EQ(shared.ranOn[1], ids[1]);
    fFiberDestroy(fiber);
}

TEST(FiberDeathTest, AStackOverflowHitsTheGuardPage)
{
    // This style starts the test program afresh for the child, so the crash does not depend on
    // threads left from earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            fFiberConvertThread(nullptr);
            fFiber* f = fFiberCreate(64 * 1024, &OverflowBody, nullptr);
            fFiberSwitch(f);
        },
        "");
}
