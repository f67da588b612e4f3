// Record ring: placement after the newest record, one wrap to the buffer start, the largest free
// payload in both states, refusal beyond it, and room coming back as the oldest records go.
#include "kestro/src/core/memory/fRecordRing.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
uintptr_t RingAddr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

struct RecordRingTest : ::testing::Test
{
    static constexpr size_t kBytes = 512;
    alignas(64) unsigned char buffer[kBytes];
    fRecordRing ring{buffer, kBytes, 16};  // header 32 bytes
};
}

TEST_F(RecordRingTest, EmptyRingOffersTheBufferLessOneHeader)
{
    EXPECT_EQ(ring.HeaderBytes(), 32u);
    EXPECT_EQ(ring.LargestFree(), kBytes - 32);
    fRecordRing wide(buffer, kBytes, 64);
    EXPECT_EQ(wide.HeaderBytes(), 64u);
    EXPECT_EQ(wide.LargestFree(), kBytes - 64);
    fRecordRing tiny(buffer, 16, 16);
    EXPECT_EQ(tiny.LargestFree(), 0u);
    EXPECT_EQ(tiny.Push(1), nullptr);
}

TEST_F(RecordRingTest, RecordsFollowTheNewestAndStartClearedAndLinked)
{
    void* a = ring.Push(40);
    ring.RecordOf(a)->userWord = 7;
    void* b = ring.Push(16);
    EXPECT_EQ(RingAddr(a), RingAddr(buffer) + 32);
    EXPECT_EQ(RingAddr(b), RingAddr(buffer) + 32 + 48 + 32);  // 40 rounded to 48, then b's header
    EXPECT_EQ(ring.RecordOf(b)->userWord, 0u);
    EXPECT_EQ(ring.Oldest(), ring.RecordOf(a));
    EXPECT_EQ(ring.Newest(), ring.RecordOf(b));
    EXPECT_EQ(ring.RecordOf(a)->next, ring.RecordOf(b));
    EXPECT_EQ(ring.RecordOf(b)->previous, ring.RecordOf(a));
    EXPECT_EQ(ring.Count(), 2u);
}

TEST_F(RecordRingTest, WrapsToTheStartWhenThePayloadDoesNotFitBeforeTheEnd)
{
    void* a = ring.Push(96);   // [0, 128)
    void* b = ring.Push(96);   // [128, 256)
    void* c = ring.Push(160);  // [256, 448); 64 bytes remain at the end
    ring.Unlink(a);
    ring.Unlink(b);            // the oldest is now c at 256
    // Not wrapped: the larger of 32 after c and 224 before it.
    EXPECT_EQ(ring.LargestFree(), 256u - 32);
    void* d = ring.Push(64);   // does not fit after c: goes to the start
    EXPECT_EQ(RingAddr(d), RingAddr(buffer) + 32);
    EXPECT_LT(ring.Newest(), ring.Oldest());
    // Wrapped: only the room between d's end and c.
    EXPECT_EQ(ring.LargestFree(), 256u - 96 - 32);
    EXPECT_EQ(ring.Push(ring.LargestFree() + 1), nullptr);
    void* e = ring.Push(ring.LargestFree());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(RingAddr(e), RingAddr(d) + 64 + 32);
    EXPECT_EQ(ring.LargestFree(), 0u);
    // The oldest goes: no longer wrapped, room after e up to the end.
    ring.Unlink(c);
    EXPECT_EQ(ring.Oldest(), ring.RecordOf(d));
    EXPECT_EQ(ring.LargestFree(), kBytes - 256 - 32);
    ring.Unlink(d);
    ring.Unlink(e);
    EXPECT_EQ(ring.Count(), 0u);
    EXPECT_EQ(ring.Push(8), a);  // an empty ring starts at the buffer again
}

TEST_F(RecordRingTest, UnlinkingTheNewestMovesItBack)
{
    void* a = ring.Push(16);
    void* b = ring.Push(16);
    void* c = ring.Push(16);
    ring.Unlink(c);
    EXPECT_EQ(ring.Newest(), ring.RecordOf(b));
    EXPECT_EQ(ring.Push(16), c);
    ring.Unlink(b);
    EXPECT_EQ(ring.RecordOf(a)->next, ring.RecordOf(c));
    EXPECT_EQ(ring.Count(), 2u);
}
