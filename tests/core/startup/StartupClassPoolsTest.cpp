// Start-up class pools and global locks: the tables' sizes and growth rules (64 blocks a chunk,
// 1023 and 31 for the pools that leave no room for the chunk header), set-up in table order
// onto the static-pool list, and a counted teardown.
#include "kestro/src/core/startup/StartupClassPools.h"

#include "kestro/src/core/memory/fStaticPool.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

namespace
{
// Blocks one chunk of a fresh pool with these parameters holds.
size_t BlocksPerChunk(size_t blockSize, fClassPoolGrowth growth)
{
    // The pool is private to this call, so the chunk count depends only on the allocations made
    // below. The loop condition accepts a count of 0 as well as 1, so it works whether or not a
    // fresh pool already owns a chunk.
    fLockFreePool pool(&fDefaultParentAllocator(), blockSize, fClassPoolGrowthBytes(blockSize, growth));
    size_t blocks = 0;
    while (pool.ChunkCount() <= 1)
    {
        // A failed allocation gives 0, which matches no expected count in the test's table, so the
        // caller fails instead of looping forever.
        if (!pool.Alloc())
            return 0;
        ++blocks;
    }
    // With 64 blocks to a chunk, the 65th allocation raises ChunkCount to 2 and ends the loop with
    // blocks at 65, so 64 is returned.
    return blocks - 1;  // the last one came from the second chunk
}

// Walks the linked list from its head and compares addresses only. The argument is never
// dereferenced, so it can also be asked about a pool that has been torn down.
bool ClassPoolIsOnStaticList(const fStaticPool* pool)
{
    for (const fStaticPool* p = fStaticPoolListHead(); p; p = p->StaticLink())
        if (p == pool)
            return true;
    return false;
}
}  // namespace

// Checks the byte formula and a running pool against the same rows. 64 blocks of 48 bytes plus 16
// make 3088 bytes, and all 64 fit. 32 blocks of 32 bytes make 1024 with nothing added; taking 16
// off for the header leaves 1008, which is room for 31 whole blocks.
TEST(StartupClassPools, ChunksHold64Blocks_Or1023And31WhenTheHeaderHasNoRoom)
{
    const struct
    {
        size_t block;
        fClassPoolGrowth growth;
        size_t bytes;
        size_t blocks;
    } cases[] = {
        {48, fClassPoolGrowth::kBlocks64, 64 * 48 + 16, 64},
        {112, fClassPoolGrowth::kBlocks64, 64 * 112 + 16, 64},
        {64, fClassPoolGrowth::kBlocks1024, 1024 * 64, 1023},
        {32, fClassPoolGrowth::kBlocks32, 32 * 32, 31},
        {96, fClassPoolGrowth::kBlocks32, 32 * 96, 31},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(fClassPoolGrowthBytes(c.block, c.growth), c.bytes);
        EXPECT_EQ(BlocksPerChunk(c.block, c.growth), c.blocks) << "block " << c.block;
    }
}

// Pins the tables' contents, so adding or removing a row means changing the matching count here.
TEST(StartupClassPools, TablesHoldThePoolsAndLocksOfTheStartUp)
{
    uint32_t big = 0, small = 0;
    for (uint32_t i = 0; i < StartupClassPools::kLockFreePoolCount; ++i)
    {
        const fLockFreeClassPoolDesc& d = StartupClassPools::LockFreeDesc(i);
        EXPECT_EQ(d.blockSize % 16, 0u) << i;
        // The comparison adds 1 for a match and 0 otherwise, so big and small end as counts of the
        // rows with those growth rules.
        big += d.growth == fClassPoolGrowth::kBlocks1024;
        small += d.growth == fClassPoolGrowth::kBlocks32;
    }
    EXPECT_EQ(big, 2u);
    EXPECT_EQ(small, 2u);
    uint32_t limited = 0;
    for (uint32_t i = 0; i < StartupClassPools::kPagedPoolCount; ++i)
        limited += StartupClassPools::PagedDesc(i).chunkLimit == 0x7fffffffu;
    EXPECT_EQ(StartupClassPools::kPagedPoolCount, 34u);
    EXPECT_GE(limited, 1u);
    // Looks at the last row, so a paged pool appended after it breaks this line as well as the
    // count of 34.
    EXPECT_STREQ(StartupClassPools::PagedDesc(StartupClassPools::kPagedPoolCount - 1).owner, "interface kit integration");
    EXPECT_EQ(StartupClassPools::kLockedPoolCount, 4u);
    EXPECT_EQ(StartupClassPools::kGlobalLockCount, 19u);
}

// Setup and Teardown are counted: two set-ups need two teardowns before anything is destroyed. The
// test begins and ends with nothing set up, so a test that runs earlier in the same process must
// balance its own calls.
TEST(StartupClassPools, SetupBuildsEnlistedPoolsAndLocksAndTheLastTeardownDestroysThem)
{
    ASSERT_FALSE(StartupClassPools::IsSetUp());
    StartupClassPools::Setup();
    StartupClassPools::Setup();  // a second use builds nothing new
    ASSERT_TRUE(StartupClassPools::IsSetUp());

    for (uint32_t i = 0; i < StartupClassPools::kLockFreePoolCount; ++i)
    {
        fLockFreePool& pool = StartupClassPools::LockFreePool(i);
        // Pool and description are read with the same index, so this fails if the pools are built
        // in another order than the table's.
        const fLockFreeClassPoolDesc& d = StartupClassPools::LockFreeDesc(i);
        EXPECT_EQ(pool.BlockSize(), d.blockSize);
        EXPECT_EQ(pool.GrowthBytes(), fClassPoolGrowthBytes(d.blockSize, d.growth));
        EXPECT_TRUE(ClassPoolIsOnStaticList(&pool)) << i;
    }
    for (uint32_t i = 0; i < StartupClassPools::kPagedPoolCount; ++i)
        EXPECT_TRUE(ClassPoolIsOnStaticList(&StartupClassPools::PagedPool(i))) << i;
    for (uint32_t i = 0; i < StartupClassPools::kLockedPoolCount; ++i)
        EXPECT_TRUE(ClassPoolIsOnStaticList(&StartupClassPools::LockedPool(i).pool)) << i;

    // The pools serve distinct blocks of their size and take them back.
    fLockFreePool& pool = StartupClassPools::LockFreePool(4);
    std::set<void*> blocks;
    // All 200 blocks are held at once. Giving one back inside the loop would let the pool hand it
    // out again rightly, and the set would then hold fewer than 200 entries.
    for (int i = 0; i < 200; ++i)
        blocks.insert(pool.Pop());
    EXPECT_EQ(blocks.size(), 200u);
    EXPECT_EQ(blocks.count(nullptr), 0u);
    for (void* b : blocks)
        pool.Push(b);
    fChunkPool& paged = StartupClassPools::PagedPool(0);
    void* block = paged.Alloc();
    ASSERT_NE(block, nullptr);
    paged.Free(block);

    // A global lock excludes other threads while held.
    fCriticalSection& lock = StartupClassPools::GlobalLock(StartupClassPools::kGlobalLockCount - 1);
    lock.Lock();
    // Starts as true, so the check below passes only if the other thread really wrote false. The
    // join comes before the read, so the two threads do not race on it.
    bool otherGotIt = true;
    std::thread([&] { otherGotIt = lock.TryLock(); }).join();
    EXPECT_FALSE(otherGotIt);
    lock.Unlock();

    // Matches the second Setup, so the pools must outlive this call; the next Teardown brings the
    // count to zero.
    StartupClassPools::Teardown();
    EXPECT_TRUE(StartupClassPools::IsSetUp());
    StartupClassPools::Teardown();
    EXPECT_FALSE(StartupClassPools::IsSetUp());
    EXPECT_FALSE(ClassPoolIsOnStaticList(&StartupClassPools::LockFreePool(0)));
    StartupClassPools::Teardown();  // unbalanced: ignored
    EXPECT_FALSE(StartupClassPools::IsSetUp());
}
