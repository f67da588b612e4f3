/*
 * Checks the per-thread context: its starting values, and the heap and resource context stacks
 * that hang off it. Each test runs in a new thread, so it starts from an untouched context and
 * leaves the runner's own stacks alone. Both stacks hold 64 entries, and pushes past that must be
 * balanced by an equal number of pops before a stored entry comes off.
 */
#include "kestro/src/core/threads/ThreadContext.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// The pointers are only compared and never dereferenced. Counting from 1 keeps them distinct and
// non-null, so none can be mistaken for the nullptr of an empty stack.
fHeap* FakeHeap(uintptr_t n) { return reinterpret_cast<fHeap*>(n * 16); }
ResourceContext* FakeContext(uintptr_t n) { return reinterpret_cast<ResourceContext*>(n * 16); }
} // namespace

TEST(ThreadContext, NewThreadStartsWithTheDocumentedInitialValues)
{
    std::thread([] {
        const ThreadContext& ctx = fGetThreadContext();
        EXPECT_EQ(ctx.engineThreadNumber, -1);
        EXPECT_EQ(ctx.threadSlot, -1);
        EXPECT_EQ(ctx.threadTableEntry, -1);
        EXPECT_EQ(ctx.asyncWorkerIndex, -1);
        EXPECT_EQ(ctx.taskThreadIndex, -1);
        EXPECT_EQ(ctx.heapStackCount, 0u);
        EXPECT_EQ(ctx.resourceContextStackCount, 0u);
        EXPECT_EQ(ctx.currentGraphicsContext, nullptr);
        EXPECT_EQ(ctx.formatScratch[0], '\0');
        EXPECT_EQ(&fGetThreadContext(), &ctx);
    }).join();
}

TEST(ThreadContext, FullHeapStackIgnoresPushesAndTheirMatchingPops)
{
    std::thread([] {
        for (uintptr_t i = 1; i <= 70; ++i)
            fPushHeap(FakeHeap(i));
        EXPECT_EQ(fGetThreadContext().heapStackCount, 64u);
        EXPECT_EQ(fCurrentHeap(), FakeHeap(64));
        // The six pops that match ignored pushes remove nothing.
        for (int i = 0; i < 6; ++i)
            fPopHeap();
        EXPECT_EQ(fCurrentHeap(), FakeHeap(64));
        fPopHeap();
        EXPECT_EQ(fCurrentHeap(), FakeHeap(63));
        // 63 entries remain here, so 37 of the 100 pops hit an empty stack and must leave the
        // count at 0 instead of wrapping.
        for (int i = 0; i < 100; ++i)
            fPopHeap();
        EXPECT_EQ(fGetThreadContext().heapStackCount, 0u);
        EXPECT_EQ(fCurrentHeap(), nullptr);
        // A push after surplus pops must take effect at once, since pops on an empty stack are not
        // owed back.
        fPushHeap(FakeHeap(7));
        EXPECT_EQ(fCurrentHeap(), FakeHeap(7));
    }).join();
}

TEST(ThreadContext, FullResourceContextStackIgnoresPushesAndTheirMatchingPops)
{
    std::thread([] {
        for (uintptr_t i = 1; i <= 65; ++i)
            fPushResourceContext(FakeContext(i));
        EXPECT_EQ(fGetThreadContext().resourceContextStackCount, 64u);
        EXPECT_EQ(fCurrentResourceContext(), FakeContext(64));
        fPopResourceContext();
        EXPECT_EQ(fCurrentResourceContext(), FakeContext(64));
        fPopResourceContext();
        EXPECT_EQ(fCurrentResourceContext(), FakeContext(63));
        for (int i = 0; i < 100; ++i)
            fPopResourceContext();
        EXPECT_EQ(fGetThreadContext().resourceContextStackCount, 0u);
        EXPECT_EQ(fCurrentResourceContext(), nullptr);
    }).join();
}
