// The interface's mesh cache: its start-up buffers and granules, growth below the limit without
// eviction, the eviction of emptied buffers, frame trimming, and random workloads checked against
// a brute-force recount of every total after each step.
#include "interface/movies/render/MeshCache.h"

#include "render/device/DeviceTestSupport.h"
#include "render/device/f3dBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace movies
{
namespace
{
// Recounts the cache from its buffers and items and holds it to its invariants: the totals are
// the buffers' sizes, a buffer's used bytes its items' ranges, and free plus used ranges tile it.
void CheckMeshCacheTotals(const MeshCache& cache, uint64_t limitSlack)
{
    uint64_t vertexBytes = 0, indexBytes = 0;
    std::map<const MeshCache::Buffer*, uint64_t> usedBy;
    for (const MeshCache::Buffer* b : cache.VertexBuffers())
        vertexBytes += b->size, usedBy[b] = 0;
    for (const MeshCache::Buffer* b : cache.IndexBuffers())
        indexBytes += b->size, usedBy[b] = 0;
    ASSERT_EQ(cache.VertexBytes(), vertexBytes);
    ASSERT_EQ(cache.IndexBytes(), indexBytes);
    for (uint32_t l = 0; l < MeshCache::kListCount; ++l)
    {
        uint64_t bytes = 0;
        uint32_t count = 0;
        for (const MeshCache::Item* i = cache.ListFirst(MeshCache::List(l)); i; i = i->next)
        {
            ASSERT_EQ(i->list, l);
            ASSERT_TRUE(usedBy.count(i->vertexBuffer) && usedBy.count(i->indexBuffer)) << "an item in a destroyed buffer";
            usedBy[i->vertexBuffer] += i->vertexBytes;
            usedBy[i->indexBuffer] += i->indexBytes;
            bytes += i->Size();
            ++count;
        }
        ASSERT_EQ(cache.ListBytes(MeshCache::List(l)), bytes) << "list " << l;
        ASSERT_EQ(cache.ListCount(MeshCache::List(l)), count) << "list " << l;
    }
    for (const auto& [b, used] : usedBy)
    {
        ASSERT_EQ(b->used, used);
        uint64_t free = 0, end = 0;
        for (const MeshCache::Buffer::Range& r : b->free)
        {
            ASSERT_GE(r.offset, end) << "free ranges in order and apart";
            free += r.size, end = r.offset + r.size;
        }
        ASSERT_LE(end, b->size);
        ASSERT_EQ(free + used, b->size);
    }
    ASSERT_LE(vertexBytes + indexBytes, cache.Params().limit + limitSlack);
}
}  // namespace

TEST(MeshCache, StartsWithTheReservesBuffersAndAdjustsItsParameters)
{
    MeshCacheParams params;
    params.batchInstances = 30;
    params.evictionAllowance = 1;
    params.stagingSize = 1;
    MeshCache cache(nullptr, params);
    EXPECT_EQ(cache.VertexGranule(), 436896u);
    EXPECT_EQ(cache.IndexGranule(), 349536u);
    ASSERT_EQ(cache.VertexBuffers().size(), 1u);
    ASSERT_EQ(cache.IndexBuffers().size(), 1u);
    EXPECT_EQ(cache.VertexBuffers()[0]->size, 436896u);
    EXPECT_EQ(cache.IndexBuffers()[0]->size, 349536u);
    EXPECT_EQ(cache.Params().batchInstances, 24u);
    EXPECT_EQ(cache.Params().evictionAllowance, 0x40000u);
    EXPECT_EQ(cache.Params().stagingSize, 57344u);
    // Values above the minimums stay.
    EXPECT_EQ(MeshCache(nullptr, MeshCacheParams()).Params().stagingSize, 65536u);
    EXPECT_EQ(MeshCache(nullptr, MeshCacheParams{0}).VertexBuffers().size(), 0u) << "no reserve, no buffers";
}

TEST(MeshCache, GrowsAGranuleAtATimeBelowTheLimitWithoutEvicting)
{
    MeshCache cache(nullptr, MeshCacheParams());
    std::vector<MeshCache::Item*> items;
    // 100 KB of vertices and 20,000 indices an item: four fill the first vertex buffer, eight the
    // first index buffer.
    for (int i = 0; i < 12; ++i)
    {
        MeshCache::Item* item = nullptr;
        ASSERT_EQ(cache.AllocCacheItem(&item, uint64_t(i), 100000, 20000), MeshCache::kMade) << i;
        items.push_back(item);
        CheckMeshCacheTotals(cache, 0);
    }
    EXPECT_EQ(cache.ItemCount(), 12u);
    EXPECT_EQ(cache.EvictedBytes(), 0u);
    EXPECT_EQ(cache.VertexBuffers().size(), 3u);
    EXPECT_EQ(cache.IndexBuffers().size(), 2u);
    for (const MeshCache::Buffer* b : cache.VertexBuffers())
        EXPECT_EQ(b->size, 436896u);
    for (const MeshCache::Buffer* b : cache.IndexBuffers())
        EXPECT_EQ(b->size, 349536u);
    // Items share a buffer's copy without overlapping.
    EXPECT_EQ(items[1]->vertexOffset, items[0]->vertexOffset + items[0]->vertexBytes);
    EXPECT_EQ(items[4]->vertexBuffer, cache.VertexBuffers()[1]);
    EXPECT_TRUE(cache.AreBuffersLocked());
    cache.UnlockBuffers();
    EXPECT_FALSE(cache.AreBuffersLocked());
}

TEST(MeshCache, EmptiedBuffersGoAtTheLimitExceptTheInitialOnes)
{
    // A limit of the reserve and one more granule of each kind.
    MeshCacheParams params;
    params.limit = params.reserve + params.granularity / 16 * 16;
    MeshCache cache(nullptr, params);
    MeshCache::Item* first = nullptr;
    MeshCache::Item* second = nullptr;
    ASSERT_EQ(cache.AllocCacheItem(&first, 1, 400000, 170000), MeshCache::kMade);
    ASSERT_EQ(cache.AllocCacheItem(&second, 2, 400000, 170000), MeshCache::kMade);
    ASSERT_EQ(cache.VertexBuffers().size(), 2u);
    ASSERT_EQ(cache.VertexBytes() + cache.IndexBytes(), params.limit);
    // The second vertex buffer empties at the limit: it goes (and is what the eviction freed);
    // the initial one stays though it empties too.
    EXPECT_EQ(cache.EvictItem(second), 436896u);
    EXPECT_EQ(cache.VertexBuffers().size(), 1u);
    // Its index buffer emptied too, but the vertex buffer's going took the totals below the
    // limit first: it stays, as everything does below the limit.
    EXPECT_EQ(cache.IndexBuffers().size(), 2u);
    EXPECT_EQ(cache.EvictItem(first), 0u);
    EXPECT_EQ(cache.VertexBuffers().size(), 1u);
    EXPECT_TRUE(cache.VertexBuffers()[0]->initial);
    EXPECT_EQ(cache.EvictedBytes(), 2u * (400000u + 340000u));
    CheckMeshCacheTotals(cache, 0);
}

TEST(MeshCache, AtTheLimitTheLeastRecentItemsMakeRoomAndTrimmingStopsWhenTheyAreGone)
{
    MeshCacheParams params;
    params.limit = params.reserve + 2 * (params.granularity / 16 * 16);
    MeshCache cache(nullptr, params);
    std::vector<MeshCache::Item*> items;
    for (int i = 0; i < 12; ++i)
    {
        MeshCache::Item* item = nullptr;
        ASSERT_EQ(cache.AllocCacheItem(&item, uint64_t(i), 100000, 10000), MeshCache::kMade) << i;
        items.push_back(item);
    }
    EXPECT_EQ(cache.VertexBuffers().size(), 3u);
    // Every item drawn this frame: after the frame they are the previous frame's, the working set.
    for (MeshCache::Item* item : items)
        cache.MarkDrawn(item);
    cache.UnlockBuffers();
    cache.EndFrame();
    EXPECT_EQ(cache.ListCount(MeshCache::kListPreviousFrame), 12u);
    EXPECT_EQ(cache.ItemCount(), 12u) << "nothing least recent to trim";
    // Two frames undrawn: the items reach the least recent list and the frame's trimming takes
    // them back to the working set.
    cache.EndFrame();
    cache.EndFrame();
    EXPECT_EQ(cache.ListCount(MeshCache::kListLeastRecent), cache.ItemCount());
    CheckMeshCacheTotals(cache, 0);
    // The cache at its limit: a new item's buffer comes from evicting the least recent.
    while (cache.VertexBytes() + cache.IndexBytes() < params.limit)
    {
        MeshCache::Item* item = nullptr;
        ASSERT_EQ(cache.AllocCacheItem(&item, 99, 100000, 10000), MeshCache::kMade);
        cache.MarkDrawn(item);
    }
    const uint32_t before = cache.ItemCount();
    MeshCache::Item* more = nullptr;
    for (int i = 0; i < 8; ++i)
        ASSERT_EQ(cache.AllocCacheItem(&more, 100 + uint64_t(i), 100000, 10000), MeshCache::kMade) << i;
    EXPECT_GT(cache.EvictedBytes(), 0u);
    EXPECT_LT(cache.ItemCount(), before + 8);
    CheckMeshCacheTotals(cache, cache.VertexGranule());
}

TEST(MeshCache, RandomWorkloadsKeepEveryTotalWithinTheLimitAndAGranule)
{
    MeshCacheParams params;
    params.limit = 4 * params.granularity;
    for (uint32_t seed = 1; seed <= 6; ++seed)
    {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        // Odd seeds draw more each frame than the limit holds: the eviction stages run and some
        // requests are refused. Even ones stay within it: the frames' trimming keeps the cache.
        const bool heavy = seed % 2 == 1;
        MeshCache cache(nullptr, params);
        std::vector<MeshCache::Item*> live;
        const uint64_t slack = std::max(cache.VertexGranule(), cache.IndexGranule());
        uint32_t made = 0, refused = 0;
        uint64_t highest = 0;
        bool evictedForRoom = false;
        for (int frame = 0; frame < 60; ++frame)
        {
            // What the previous frames kept: items may have been evicted, so the live list is
            // rebuilt from the cache's lists.
            live.clear();
            for (uint32_t l = 0; l < MeshCache::kListCount; ++l)
                for (MeshCache::Item* i = cache.ListFirst(MeshCache::List(l)); i; i = i->next)
                    live.push_back(i);
            for (MeshCache::Item* item : live)
                if (random() % (heavy ? 3 : 5) == 0)
                    cache.MarkDrawn(item);
            const int news = int(random() % (heavy ? 12 : 7));
            for (int n = 0; n < news; ++n)
            {
                MeshCache::Item* item = nullptr;
                const uint32_t vertexBytes = 16 + random() % (heavy ? 120000 : 40000), indices = 3 + random() % (heavy ? 40000 : 10000);
                MeshCache::Result r = cache.AllocCacheItem(&item, made, vertexBytes, indices);
                // The kit retries a refusal once: the eviction stages may have freed ranges the
                // first search did not look at again.
                if (r != MeshCache::kMade)
                    r = cache.AllocCacheItem(&item, made, vertexBytes, indices);
                ASSERT_TRUE(r == MeshCache::kMade || r == MeshCache::kNoBuffer || r == MeshCache::kNoRange);
                if (r == MeshCache::kMade)
                {
                    ++made;
                    cache.MarkDrawn(item);
                }
                else
                    ++refused;
                CheckMeshCacheTotals(cache, slack);
                highest = std::max(highest, cache.VertexBytes() + cache.IndexBytes());
                evictedForRoom = evictedForRoom || cache.EvictedBytes() > 0;
            }
            cache.UnlockBuffers();
            cache.EndFrame();
            CheckMeshCacheTotals(cache, slack);
        }
        EXPECT_GT(made, 100u);
        if (heavy)
        {
            EXPECT_GE(highest + cache.VertexGranule(), params.limit) << "the totals reached the limit";
            EXPECT_TRUE(evictedForRoom) << "items evicted to make room";
        }
        else
        {
            EXPECT_LT(refused * 20, made) << "refusals are the kit's to retry; nearly all are served";
        }
    }
}

class MeshCacheDeviceTest : public RecordingDeviceFixture
{
};

TEST_F(MeshCacheDeviceTest, BuffersHaveDynamicDeviceBuffersThatTakeTheirCopiesWhenUnlocked)
{
    MeshCache cache(device, MeshCacheParams());
    const MeshCache::Buffer* ib = cache.IndexBuffers()[0];
    const MeshCache::Buffer* vb = cache.VertexBuffers()[0];
    ASSERT_NE(ib->device, nullptr);
    ASSERT_NE(vb->device, nullptr);
    EXPECT_EQ(ib->device->Format(), 49u);
    EXPECT_EQ(ib->device->ElementCount(), 349536u / 2);
    EXPECT_TRUE(ib->device->Flags() & kf3dBuffer_Index);
    EXPECT_TRUE(vb->device->Flags() & kf3dBuffer_Vertex);
    EXPECT_EQ(uint64_t(vb->device->ElementCount()) * vb->device->Stride(), 436896u);
    MeshCache::Item* item = nullptr;
    ASSERT_EQ(cache.AllocCacheItem(&item, 7, 64, 6), MeshCache::kMade);
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    std::copy(indices, indices + 6, cache.IndexData(*item));
    platform.ClearLog();
    cache.UnlockBuffers();
    // One write-discard map of each written buffer.
    const std::vector<std::string> log = platform.Log();
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& call) { return call.rfind("Map", 0) == 0; }), 2);
}
}  // namespace movies
