/*
 * Checks the two containers behind component change records: a byte buffer that hands out aligned
 * payload offsets, and a list that keeps a handle, kind, flags and payload offset for each record.
 * Readers walk the list run by run, each run ending where the kind or flags change.
 */
#include "render/views/ComponentChangeList.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
TEST(ComponentChangeList, PayloadOffsetsAlignAndTheBlockGrowsWithSlack)
{
    fByteBuffer b;
    EXPECT_EQ(b.Data(), nullptr);
    EXPECT_EQ(b.AllocAligned(5, 1), 0u);
    EXPECT_EQ(b.Capacity(), 4112u);  // 5 + 4096 rounded up to 16
    EXPECT_EQ(b.Size(), 5u);
    b.Data()[0] = 0x5A;
    EXPECT_EQ(b.AllocAligned(4, 16), 16u);  // skipped bytes stay unwritten
    EXPECT_EQ(b.Size(), 20u);
    EXPECT_EQ(b.AllocAligned(8, 8), 24u);   // already a multiple: no skip beyond rounding
    // Past the capacity: end + slack, rounded; contents kept.
    const uint64_t big = b.AllocAligned(5000, 16);
    EXPECT_EQ(big, 32u);
    // 32 + 5000 + 4096 = 9128, rounded up to 9136.
    EXPECT_EQ(b.Capacity(), (32u + 5000u + 4096u + 15u) / 16u * 16u);
    EXPECT_EQ(b.Data()[0], 0x5A);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.Data()) % 16u, 0u);
}

TEST(ComponentChangeList, RecordsAreReadInRunsOfEqualKindAndFlags)
{
    ComponentChangeList list;
    const uint32_t h[5] = {0, 1, 2, 3, 4};
    const uint32_t k3 = 3, k5 = 5;
    list.AddRecord(h[0], k3, 0, true);
    list.AddRecord(h[1], k3, 16, true);
    list.AddRecord(h[2], k3, 32, false);
    list.AddRemovalRecord(h[3], k5, false);
    list.AddRecord(h[4], k3, 48, true);
    std::vector<uint64_t> runs;
    for (uint64_t s = 0; s < list.Count(); s = list.RunEnd(s))
        runs.push_back(list.RunEnd(s) - s);
    // Record 4 matches the first two but not its neighbour, so it starts a run of its own.
    EXPECT_EQ(runs, (std::vector<uint64_t>{2, 1, 1, 1}));
    // A removal has no payload and stores all ones as its offset.
    EXPECT_EQ(list.PayloadOffsets()[3], 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(list.Flags()[0], 0x10);
    EXPECT_EQ(list.Flags()[2], 0x00);
    EXPECT_EQ(list.Flags()[3], 0x01);
    list.AddRemovalRecord(h[4], k3, true);
    // Both flag bits combine: 0x10 from the true argument, 0x01 from the removal.
    EXPECT_EQ(list.Flags()[5], 0x11);
}

TEST(ComponentChangeList, GrowingPastThirtyTwoRecordsKeepsTheFirst)
{
    ComponentChangeList list;
    for (uint32_t i = 0; i < 33; ++i)
        list.AddRecord(i, i % 3, i * 16ull, i % 2 == 0);
    ASSERT_EQ(list.Count(), 33u);
    for (uint32_t i = 0; i < 33; ++i)
    {
        EXPECT_EQ(list.Handles()[i], i);
        EXPECT_EQ(list.Kinds()[i], i % 3);
        EXPECT_EQ(list.PayloadOffsets()[i], i * 16ull);
    }
}
} // namespace
