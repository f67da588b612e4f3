// Shared node pools: containers alive when the engine shutdown closes the pools keep valid nodes,
// nodes freed or made after the close go to their chunk or the heap, and empty chunks go back.
#include "kestro/src/core/containers/PooledList.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/containers/fSharedNodePool.h"
#include "kestro/src/core/memory/fStaticPool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace
{
bool OnStaticPoolList(const fStaticPool* pool)
{
    for (const fStaticPool* p = fStaticPoolListHead(); p; p = p->StaticLink())
        if (p == pool)
            return true;
    return false;
}

// A pooled-list source over a pool of the test's own, so chunk counts are the test's alone.
struct LocalSource
{
    fSharedNodePool* pool;
    void* Alloc(size_t size) { return size <= pool->BlockSize() ? pool->AllocNode() : nullptr; }
    void Free(void* node) { pool->FreeNode(node); }
};
}

TEST(SharedNodePool, MapAliveAcrossTheShutdownStepKeepsItsNodes)
{
    using Map = fHashMap<uint64_t, uint64_t>;
    auto& pool = fHashDetail::NodePool<fHashDetail::NodeBlockBytes<fHashDetail::MapNode<uint64_t, uint64_t>>()>();
    Map map;
    for (uint64_t i = 0; i < 300; ++i)
        map.Insert(i, i * 7);
    // The engine shutdown reaches the pool through the static-pool list.
    EXPECT_TRUE(OnStaticPoolList(&pool));
    pool.ClearForShutdown();
    for (uint64_t i = 0; i < 300; ++i)
    {
        const uint64_t* v = map.Find(i);
        ASSERT_NE(v, nullptr) << i;
        EXPECT_EQ(*v, i * 7);
    }
    // Late inserts and erases: nodes of old chunks and new heap nodes side by side.
    for (uint64_t i = 300; i < 400; ++i)
        map.Insert(i, i * 7);
    for (uint64_t i = 0; i < 400; i += 2)
        EXPECT_EQ(map.Erase(i), 1u);
    for (uint64_t i = 1; i < 400; i += 2)
        EXPECT_EQ(*map.Find(i), i * 7);
}

TEST(SharedNodePool, ChunksLeaveWhenTheirLastNodeComesBackAfterTheClose)
{
    fSharedNodePool pool(24);
    EXPECT_TRUE(OnStaticPoolList(&pool));
    {
        PooledList<uintptr_t, LocalSource> keep{LocalSource{&pool}};
        PooledList<uintptr_t, LocalSource> drop{LocalSource{&pool}};
        for (uintptr_t i = 0; i < 64; ++i)
            keep.PushBack(i);
        for (uintptr_t i = 0; i < 64; ++i)
            drop.PushBack(i);
        drop.Clear();
        // The pools' own trim gives a wholly free chunk back while the pool is open.
        EXPECT_GE(fTrimSharedNodePools(), 1u);
        EXPECT_EQ(pool.NormalChunkCount(), 1);
        for (uintptr_t i = 0; i < 64; ++i)
            drop.PushBack(i);
        ASSERT_EQ(pool.NormalChunkCount(), 2);
        drop.Clear();
        pool.ClearForShutdown();
        EXPECT_TRUE(pool.IsClosed());
        EXPECT_EQ(pool.NormalChunkCount(), 1);  // only the chunk that still holds nodes
        keep.PushBack(1000);                    // from the heap
        EXPECT_EQ(pool.AllocationCount(), 64);
        uintptr_t expect = 0;
        for (uintptr_t v : keep)
            EXPECT_EQ(v, expect < 64 ? expect++ : 1000);
    }
    EXPECT_EQ(pool.NormalChunkCount(), 0);
    EXPECT_EQ(pool.AllocationCount(), 0);
}

TEST(SharedNodePool, ChunksFillTheSpanTheyAreAlignedTo)
{
    // A big map's nodes should take about their own bytes of pages, not twice as many: chunks
    // aligned to a power of two carry as many nodes as fit in it.
    for (size_t nodeBytes : {size_t(16), size_t(32), size_t(48), size_t(64)})
    {
        fSharedNodePool pool(nodeBytes);
        std::vector<void*> nodes;
        for (int i = 0; i < 1000; ++i)
            nodes.push_back(pool.AllocNode());
        const double spanBytes = double(pool.NormalChunkCount()) * double(pool.ChunkAlignment());
        EXPECT_LE(spanBytes, 1000.0 * double(nodeBytes) * 1.2 + double(pool.ChunkAlignment()))
            << nodeBytes << "-byte nodes: " << pool.NormalChunkCount() << " chunks of " << pool.ChunkAlignment();
        for (void* n : nodes)
            pool.FreeNode(n);
    }
}
