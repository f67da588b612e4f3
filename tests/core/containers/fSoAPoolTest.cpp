/*
 * Checks slot allocation, free-list order, growth and row removal for pools that keep each element
 * field in its own stream. Layout supplies the stream sizes, Recorder logs the listener calls, and
 * FreeList exposes the order of the free slots. The free-list pool keeps slot numbers fixed and
 * reuses freed ones, while the dense pool fills a hole with its last row.
 */
#include "kestro/src/core/containers/fSoAPool.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct Layout : fSoALayout
{
    uint16_t StreamCount() const override { return 3; }
    void StreamElement(uint16_t i, uint16_t* size, uint16_t* align) const override
    {
        static const uint16_t sizes[] = {4, 16, 1};
        static const uint16_t aligns[] = {4, 16, 1};
        *size = sizes[i];
        *align = aligns[i];
    }
};

// Puts all kinds of events into one vector, so a test can check their order relative to each
// other. An entry "m1>0" records a move from slot 1 to slot 0.
struct Recorder : fSoAListener
{
    std::vector<std::string> events;
    void SlotAllocated(uint32_t i) override { events.push_back("a" + std::to_string(i)); }
    void SlotFreed(uint32_t i) override { events.push_back("f" + std::to_string(i)); }
    void SlotMoved(uint32_t a, uint32_t b) override { events.push_back("m" + std::to_string(a) + ">" + std::to_string(b)); }
    void CapacityGrown(uint32_t n) override { events.push_back("g" + std::to_string(n)); }
};

std::vector<uint32_t> FreeList(const fSoAFreeListPool& p)
{
    std::vector<uint32_t> v;
    for (uint32_t s = p.FreeHead(); s != fSoAPool::kNone; s = p.Link(s))
        v.push_back(s);
    return v;
}

} // namespace

TEST(fSoAPool, FirstAllocationsGrowToOneThenTwo)
{
    Layout layout;
    fSoAFreeListPool p(layout, 0, fSoAFreeListPool::Kind::Sorted);
    EXPECT_EQ(p.Allocate(), 0u);
    EXPECT_EQ(p.Capacity(), 1u);
    EXPECT_EQ(p.Allocate(), 1u);
    EXPECT_EQ(p.Capacity(), 2u);
    // Stream 1 has 16-byte elements with 16-byte alignment, which must still hold after growth.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p.Stream(1)) % 16, 0u);
}

TEST(fSoAPool, RunsAreFoundInListOrder)
{
    Layout layout;
    fSoAFreeListPool p(layout, 0, fSoAFreeListPool::Kind::Sorted);
    p.Grow(8, nullptr);
    for (int i = 0; i < 8; ++i)
        p.Allocate();
    // Freed from high to low because each slot goes in at the head; that leaves the list
    // ascending.
    for (uint32_t s : {7u, 6u, 5u, 3u, 2u})
        p.Free(s);
    // Free puts slots at the head; rebuild ascending with FreeSorted semantics.
    EXPECT_EQ(FreeList(p), (std::vector<uint32_t>{2, 3, 5, 6, 7}));
    // Slots 2 and 3 are adjacent but too few, so the first run of three starts at 5.
    EXPECT_EQ(p.AllocateRun(3), 5u);
    EXPECT_EQ(FreeList(p), (std::vector<uint32_t>{2, 3}));
    // The two slots left cannot hold a run of four, so the pool grows from 8 to 16 and the run
    // lies in the new slots.
    uint32_t run = p.AllocateRun(4);
    EXPECT_GE(run, 8u);
    EXPECT_EQ(p.Capacity(), 16u);
}

TEST(fSoAPool, FreeSortedAndGrowthHooksOrderTheFreeList)
{
    Layout layout;
    fSoAFreeListPool sorted(layout, 0, fSoAFreeListPool::Kind::Sorted);
    sorted.Grow(8, nullptr);
    for (int i = 0; i < 8; ++i)
        sorted.Allocate();
    sorted.Free(5);
    sorted.Free(3);
    sorted.Free(2);
    *reinterpret_cast<uint32_t*>(static_cast<char*>(sorted.Stream(0)) + 4 * 4) = fSoAPool::kNone;
    // Slot 4 must be linked between 3 and 5 instead of going to the head as Free would put it.
    sorted.FreeSorted(4);
    EXPECT_EQ(FreeList(sorted), (std::vector<uint32_t>{2, 3, 4, 5}));

    for (auto kind : {fSoAFreeListPool::Kind::Prepended, fSoAFreeListPool::Kind::Sorted})
    {
        fSoAFreeListPool p(layout, 1, kind);
        p.Grow(8, nullptr);
        for (int i = 0; i < 8; ++i)
            p.Allocate();
        p.Free(3);
        p.Free(1);
        p.Grow(16, nullptr);
        // Growth adds slots 8 to 15. Prepended places them ahead of the freed 1 and 3, Sorted
        // behind them.
        std::vector<uint32_t> expected = kind == fSoAFreeListPool::Kind::Prepended
                                             ? std::vector<uint32_t>{8, 9, 10, 11, 12, 13, 14, 15, 1, 3}
                                             : std::vector<uint32_t>{1, 3, 8, 9, 10, 11, 12, 13, 14, 15};
        EXPECT_EQ(FreeList(p), expected);
    }
}

TEST(fSoAPool, DenseRemovalAndRelocationCallback)
{
    Layout layout;
    Recorder rec;
    fSoADensePool d(layout, &rec);
    for (int i = 0; i < 3; ++i)
    {
        uint32_t row = d.AddRow();
        d.StreamAs<uint32_t>(0)[row] = 100 + row;
    }
    EXPECT_EQ(d.Capacity(), 4u);
    // Drops the events from adding rows and growing, so that the log holds just the removals.
    rec.events.clear();
    // Row 2 is the last one, so there is nothing to move and a single free event is expected.
    d.RemoveSwapLast(2);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"f2"}));
    // Row 1 is now the last: its value 101 moves into row 0, and then slot 1 is reported free.
    d.RemoveSwapLast(0);
    EXPECT_EQ(d.StreamAs<uint32_t>(0)[0], 101u);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"f2", "m1>0", "f1"}));

    struct Seen
    {
        uint32_t oldCap = 0, newCap = 0;
        void* oldBase = nullptr;
        void* newBase = nullptr;
    } seen;
    fSoADensePool g(layout);
    for (int i = 0; i < 3; ++i)
        g.AddRow();
    // The capacity is 4 already, so asking for 3 must not change it.
    g.Grow(3, nullptr);
    void* before = g.Stream(0);
    ASSERT_EQ(g.Capacity(), 4u);
    fSoARelocation r;
    r.object = &seen;
    // The lambda captures nothing; its results go through the object pointer, which here is seen.
    r.function = [](void* o, void* const* ob, uint32_t oc, void* const* nb, uint32_t nc) {
        auto* s = static_cast<Seen*>(o);
        s->oldCap = oc;
        s->newCap = nc;
        s->oldBase = ob[0];
        s->newBase = nb[0];
    };
    g.SetRelocation(r);
    // A request for 5 takes the capacity from 4 to 8, and the callback gets the stream bases from
    // before and after the change.
    g.Grow(5, nullptr);
    EXPECT_EQ(seen.oldCap, 4u);
    EXPECT_EQ(seen.newCap, 8u);
    EXPECT_EQ(seen.oldBase, before);
    EXPECT_EQ(seen.newBase, g.Stream(0));
}
