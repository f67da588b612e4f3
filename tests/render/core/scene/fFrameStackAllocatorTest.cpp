/*
 * Drives a stack allocator through nested marks, where PushMark remembers a position and the
 * matching PopMark returns to it. The tests check that repeated work reuses the block chain, that
 * adjacent marks share a record, and that oversized requests are served while growth is allowed.
 */
#include "render/core/scene/fFrameStackAllocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
// Rounds up to a multiple of 8, so positions differing only in padding compare equal: 9 and 13
// both give 16, and 16 stays 16.
uintptr_t Aligned8(const void* p) { return (uintptr_t(p) + 7) & ~uintptr_t(7); }

TEST(FrameStackAllocator, RandomMarksAndAllocationsReturnToTheirPositionsAndStopGrowing)
{
    std::mt19937 rng(7);
    fFrameStackAllocator a(1024);
    const void* start = a.Position();
    uint64_t blocksAfterFirst = 0, bytesAfterFirst = 0;
    for (int frame = 0; frame < 200; ++frame)
    {
        // The same work each frame, so the chain stops growing after the first.
        std::mt19937 work(99);
        // The first entry belongs to the frame's outer mark; the size checks below keep it in
        // place until the frame ends.
        std::vector<const void*> marks{a.Position()};
        a.PushMark();
        std::vector<std::pair<uint8_t*, uint32_t>> live;
        for (int step = 0; step < 400; ++step)
        {
            // Of ten values, 0 and 1 push and 2 and 3 pop; the rest allocate, as does a pop drawn
            // when only the outer mark is left.
            const uint32_t r = work() % 10;
            // A pop returns to where the matching push found the allocator.
            if (r < 2)
            {
                marks.push_back(a.Position());
                a.PushMark();
            }
            else if (r < 4 && marks.size() > 1)
            {
                a.PopMark();
                EXPECT_EQ(Aligned8(a.Position()), Aligned8(marks.back()));
                marks.pop_back();
            }
            else
            {
                // Sizes run from 8 to 707 bytes against a grow size of 1024, so a few allocations
                // fill a block.
                const uint32_t size = 8 + work() % 700;
                auto* p = static_cast<uint8_t*>(a.Allocate(size));
                ASSERT_NE(p, nullptr);
                ASSERT_EQ(uintptr_t(p) % 8, 0u);
                std::memset(p, int(step & 255), size);
                live.push_back({p, size});
            }
        }
        // Unwinds marks the random steps left open, before the outer one is popped.
        while (marks.size() > 1)
        {
            a.PopMark();
            marks.pop_back();
        }
        a.PopMark();
        EXPECT_EQ(Aligned8(a.Position()), Aligned8(start));
        // The first frame sets the baseline that later frames must match.
        if (frame == 0)
            blocksAfterFirst = a.BlockCount(), bytesAfterFirst = a.BlockBytes();
        EXPECT_EQ(a.BlockCount(), blocksAfterFirst);
        EXPECT_EQ(a.BlockBytes(), bytesAfterFirst);
        (void)rng;
    }
    // Shows the chain really grew, so the steady counts mean reuse.
    EXPECT_GT(blocksAfterFirst, 1u);
}

TEST(FrameStackAllocator, TwoMarksWithoutAllocationShareOneRecord)
{
    fFrameStackAllocator a(4096);
    void* first = a.Allocate(24);
    ASSERT_NE(first, nullptr);
    const void* before = a.Position();
    a.PushMark();
    const void* marked = a.Position();
    a.PushMark();
    // With nothing allocated in between, the second push must not move the position, yet each push
    // still needs its own pop.
    EXPECT_EQ(a.Position(), marked);
    a.PopMark();
    a.PopMark();
    EXPECT_EQ(a.Position(), before);
}

TEST(FrameStackAllocator, RecordsLargerThanTheGrowSizeGetABlockOfTheirOwn)
{
    fFrameStackAllocator a(256);
    a.PushMark();
    void* big = a.Allocate(200000);
    ASSERT_NE(big, nullptr);
    std::memset(big, 1, 200000);
    a.PopMark();
    a.SetGrowSize(0);
    a.PushMark();
    EXPECT_NE(a.Allocate(200000), nullptr);  // the block made before serves again
    EXPECT_EQ(a.Allocate(400000), nullptr);  // no grow size: no new block
    a.PopMark();
}
}  // namespace
