// Record stack: records follow the tail at the alignment, the tail moves back when the tail
// record goes, and a push that does not fit is refused.
#include "kestro/src/core/memory/fRecordStack.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
uintptr_t StackAddr(const void* p) { return reinterpret_cast<uintptr_t>(p); }

struct RecordStackTest : ::testing::Test
{
    alignas(64) unsigned char buffer[1024];
};
}

TEST_F(RecordStackTest, RecordsFollowTheTailAtTheAlignment)
{
    struct Case
    {
        size_t alignment, header;
    } cases[] = {{8, 24}, {16, 32}, {64, 64}, {1, 24}, {12, 32}};
    for (const Case& c : cases)
    {
        fRecordStack stack(buffer, sizeof(buffer), c.alignment);
        EXPECT_EQ(stack.HeaderBytes(), c.header) << c.alignment;
        EXPECT_EQ(stack.Available(), sizeof(buffer) - c.header);
        void* a = stack.Push(20);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(StackAddr(a), StackAddr(buffer) + c.header);
        void* b = stack.Push(16);
        const size_t align = stack.Alignment();
        const uintptr_t expected = ((StackAddr(a) + 20 + align - 1) & ~uintptr_t(align - 1)) + c.header;
        EXPECT_EQ(StackAddr(b), expected) << c.alignment;
        EXPECT_EQ(StackAddr(b) % align, 0u);
        EXPECT_EQ(stack.Count(), 2u);
        EXPECT_EQ(stack.Tail(), stack.RecordOf(b));
        EXPECT_EQ(stack.RecordOf(b)->previous, stack.RecordOf(a));
        EXPECT_EQ(stack.RecordOf(a)->next, stack.RecordOf(b));
    }
}

TEST_F(RecordStackTest, UnlinkingTheTailGivesItsRoomBackButAMiddleRecordKeepsIt)
{
    fRecordStack stack(buffer, sizeof(buffer), 16);
    void* a = stack.Push(32);
    void* b = stack.Push(32);
    void* c = stack.Push(32);
    const size_t afterC = stack.Available();

    stack.Unlink(b);  // joins a and c; the tail still bounds the next push
    EXPECT_EQ(stack.Count(), 2u);
    EXPECT_EQ(stack.RecordOf(a)->next, stack.RecordOf(c));
    EXPECT_EQ(stack.RecordOf(c)->previous, stack.RecordOf(a));
    EXPECT_EQ(stack.Available(), afterC);

    stack.Unlink(c);  // the tail moves back to a, over b's room as well
    EXPECT_EQ(stack.Tail(), stack.RecordOf(a));
    EXPECT_EQ(stack.Push(8), b);

    stack.Unlink(b);
    stack.Unlink(a);
    EXPECT_EQ(stack.Tail(), nullptr);
    EXPECT_EQ(stack.Count(), 0u);
    EXPECT_EQ(stack.Push(8), a);  // an empty stack starts at the buffer again
}

TEST_F(RecordStackTest, PushThatDoesNotFitIsRefusedAndChangesNothing)
{
    fRecordStack stack(buffer, 256, 16);
    void* a = stack.Push(stack.Available() - 64);
    ASSERT_NE(a, nullptr);
    const size_t left = stack.Available();
    EXPECT_EQ(stack.Push(left + 1), nullptr);
    EXPECT_EQ(stack.Count(), 1u);
    EXPECT_EQ(stack.Tail(), stack.RecordOf(a));
    void* last = stack.Push(left);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(StackAddr(last) + left, StackAddr(buffer) + 256);
    EXPECT_EQ(stack.Available(), 0u);
    EXPECT_EQ(stack.Push(1), nullptr);
}
