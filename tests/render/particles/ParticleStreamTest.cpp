// The particle block pool and a stream's block reserve.
#include "render/particles/ParticleBlockPool.h"
#include "render/particles/ParticleRecord.h"
#include "render/particles/ParticleStream.h"

#include <gtest/gtest.h>

namespace
{
// Each test gets a newly created pool, so InUse starts from zero and shows exactly which blocks a
// stream holds. Streams take blocks in ReserveBlocks, hand them out through TakeSpareBlock and
// give them back in ReleaseFreeBlocks or Destroy. All blocks must be returned before TearDown
// destroys the pool.
class ParticleStreamBlocks : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(ParticleBlockPool::Create()); }
    void TearDown() override { ParticleBlockPool::Destroy(); }
};

TEST_F(ParticleStreamBlocks, ReserveCoversTheRequestAndNoMore)
{
    const struct
    {
        // A block holds 8 particles and live ones count too: 14 live plus 5 requested is 19, which
        // needs 3 blocks, while 14 plus 2 is 16 and fits the 2 already there.
        uint32_t request, live, blocks, expectBlocks;
    } cases[] = {{20, 0, 2, 3}, {0, 0, 0, 0}, {8, 0, 0, 1}, {9, 0, 0, 2}, {5, 14, 2, 3}, {2, 14, 2, 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.request);
        const uint32_t before = ParticleBlockPool::InUse();
        ParticleStream stream;
        stream.blockCount = c.blocks;  // counted as active blocks that are not in the list
        stream.liveCount = c.live;
        stream.spawnRequest = c.request;
        stream.ReserveBlocks();
        EXPECT_EQ(stream.blockCount, c.expectBlocks);
        // The preset blocks were never taken from the pool, so only the difference shows up in
        // InUse.
        EXPECT_EQ(ParticleBlockPool::InUse(), before + c.expectBlocks - c.blocks);
        for (ParticleBlock* b = stream.firstFree; b; b = b->freeLink)
            EXPECT_EQ(b->liveCount, 0u);
        stream.Destroy();
        EXPECT_EQ(ParticleBlockPool::InUse(), before);
    }
}

TEST_F(ParticleStreamBlocks, ReleasingSpareBlocksUnlinksThemFromTheActiveList)
{
    ParticleStream stream;
    stream.spawnRequest = 24;
    stream.ReserveBlocks();
    ASSERT_EQ(stream.blockCount, 3u);
    // Two spares become active blocks as the emit step takes them; the third stays spare.
    ParticleBlock* a = stream.TakeSpareBlock();
    ParticleBlock* b = stream.TakeSpareBlock();
    stream.firstActive = a;
    a->next = b;
    b->previous = a;
    // Taking a spare removes it from the free list but leaves blockCount alone, so this releases
    // just the third block and the count drops from 3 to 2.
    stream.ReleaseFreeBlocks();
    EXPECT_EQ(stream.blockCount, 2u);
    EXPECT_EQ(stream.firstFree, nullptr);
    EXPECT_EQ(ParticleBlockPool::InUse(), 2u);
    // A spare that sits in the active list (its neighbours linked) leaves it cleanly.
    b->freeLink = nullptr;
    // The head of the active list is now also the only spare; releasing it must move firstActive
    // to b and clear b's link back to the returned block.
    stream.firstFree = a;
    stream.ReleaseFreeBlocks();
    EXPECT_EQ(stream.firstActive, b);
    EXPECT_EQ(b->previous, nullptr);
    EXPECT_EQ(stream.blockCount, 1u);
    stream.Destroy();
    EXPECT_EQ(ParticleBlockPool::InUse(), 0u);
}

TEST_F(ParticleStreamBlocks, PoolGrowsPastItsReserveByChunks)
{
    std::vector<ParticleBlock*> blocks;
    for (uint32_t i = 0; i < ParticleBlockPool::kReservedBlocks + 70; ++i)
    {
        ParticleBlock* b = ParticleBlockPool::Take();
        ASSERT_NE(b, nullptr);
        blocks.push_back(b);
    }
    // The count covers blocks handed out, not the capacity added by growing, so it is exactly 70
    // above the reserve.
    EXPECT_EQ(ParticleBlockPool::InUse(), ParticleBlockPool::kReservedBlocks + 70);
    for (ParticleBlock* b : blocks)
        ParticleBlockPool::Give(b);
    EXPECT_EQ(ParticleBlockPool::InUse(), 0u);
}
} // namespace
