// Level-of-detail pools: fallback to the default pool, last-in first-out reuse, and the update's
// chunking and fan-out over consumer tasks.
#include "kestro/src/core/lod/LODManager.h"
#include "kestro/src/core/symbols/SymbolTable.h"

#include "../tasks/TaskTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace
{
// Brings up the global symbol table around each test. The managers and symbol handles are locals
// of the test bodies, so they are gone before TearDown releases the table.
class LODManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { SymbolTable::CreateGlobal(); }
    void TearDown() override { SymbolTable::ReleaseGlobal(); }

    static LODManager::Params MakeParams(uint32_t defaultCapacity, const LODManager::GroupParams* groups, uint32_t n)
    {
        // Static, so the thresholds still exist when a manager is built from the returned Params.
        static const int32_t kDefaultThresholds[] = {10, 20, 40};
        return LODManager::Params{defaultCapacity, kDefaultThresholds, 3, groups, n};
    }
};
}

TEST_F(LODManagerTest, AFullGroupFallsBackToTheDefaultPoolThenNull)
{
    const int32_t thresholds[] = {5};
    const LODManager::GroupParams groups[] = {{"Trees", 2, thresholds, 1}};
    // Trees holds two entries and the default pool one. So a and b come from the group, c from the
    // default pool, and a fourth request finds both full.
    LODManager manager(MakeParams(1, groups, 1));
    SymbolHandle trees("Trees");
    ASSERT_NE(manager.GroupPool(trees), nullptr);
    EXPECT_EQ(manager.GroupPool(trees)->thresholds.Count(), 1u);
    EXPECT_EQ(manager.DefaultPool().thresholds.Count(), 3u);
    LODEntry* a = manager.AllocateEntry(trees);
    LODEntry* b = manager.AllocateEntry(trees);
    LODEntry* c = manager.AllocateEntry(trees);
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(manager.GroupPool(trees)->Owns(a));
    EXPECT_TRUE(manager.DefaultPool().Owns(c));
    EXPECT_EQ(manager.AllocateEntry(trees), nullptr);
    EXPECT_EQ(manager.AllocateEntry(SymbolHandle()), nullptr);  // the empty name uses the default pool
    // State of an entry that has not been handed out before; flags[0] is 1 while allocated and
    // becomes 0 when freed.
    EXPECT_EQ(c->distance, FLT_MAX);
    EXPECT_EQ(c->index, -1);
    EXPECT_EQ(c->flags[0], 1);
}

TEST_F(LODManagerTest, AFreedEntryIsHandedOutNextAndTheHighWaterMarkStays)
{
    LODManager manager(MakeParams(8, nullptr, 0));
    LODEntry* e[4];
    for (auto& x : e)
        x = manager.AllocateEntry(SymbolHandle());
    EXPECT_EQ(manager.DefaultPool().highWaterMark, 4);
    // A marker to recognise this entry's contents after it has been freed and handed out again.
    e[1]->index = 77;
    manager.FreeEntry(e[1]);
    EXPECT_EQ(e[1]->flags[0], 0);
    // Freed after e[1], so it must come back before it.
    manager.FreeEntry(e[3]);
    EXPECT_EQ(manager.AllocateEntry(SymbolHandle()), e[3]);
    LODEntry* again = manager.AllocateEntry(SymbolHandle());
    EXPECT_EQ(again, e[1]);
    // Reuse does not reset the index to -1, so a caller cannot rely on fresh values in a recycled
    // entry.
    EXPECT_EQ(again->index, 77);  // kept from before
    EXPECT_EQ(manager.DefaultPool().highWaterMark, 4);
    // Had this entry joined the free list, the next allocation would return it. Instead it yields
    // the fifth slot, four places after e[0], as the first four are in use again.
    LODEntry foreign{};
    manager.FreeEntry(&foreign);  // ignored
    EXPECT_EQ(manager.AllocateEntry(SymbolHandle()) - e[0], 4);
}

TEST_F(LODManagerTest, UpdateCutsUsedEntriesIntoChunksForEveryConsumer)
{
    EXPECT_EQ(LODManager::ChunkSizeFor(100), 8u);
    EXPECT_EQ(LODManager::ChunkSizeFor(1600), 100u);
    EXPECT_FLOAT_EQ(LODManager::ZoomFactor(nullptr), 1.0f);
    LODCameraInfo camera{0.5f};
    EXPECT_NEAR(LODManager::ZoomFactor(&camera), std::tan(0.5f) / std::tan(0.75f), 1e-4f);

    const int32_t thresholds[] = {1};
    const LODManager::GroupParams groups[] = {{"Rides", 2000, thresholds, 1}};
    LODManager manager(MakeParams(200, groups, 1));
    for (int i = 0; i < 100; ++i)
        manager.AllocateEntry(SymbolHandle());
    // Must come before the first Update; the matching shutdown follows the last one.
    LODManager::InitialiseSharedBuffer();
    // The same counts are expected without workers and with two, so spreading the work must
    // neither lose nor repeat a chunk.
    for (uint32_t workers : {0u, 2u})
    {
        RunAsMainTask(workers, false, [&] {
            LODViewInfo v1{1}, v2{4};
            const LODViewInfo* views[] = {&v1, &v2};
            manager.Update(nullptr, views, 2);
        });
        const LODManager::UpdateStats& s = manager.LastUpdate();
        EXPECT_EQ(s.chunkSize, 8u);
        // 100 / 8 is 12.5, so the thirteenth chunk carries the remaining 4 entries.
        EXPECT_EQ(s.chunksSent, 13u);  // 100 entries in chunks of 8
        EXPECT_EQ(s.chunksReceived, s.chunksSent);
        // The two view values 1 and 4 combine into 5.
        EXPECT_EQ(s.viewMask, 5u);
    }
    SymbolHandle rides("Rides");
    for (int i = 0; i < 1500; ++i)
        manager.AllocateEntry(rides);
    RunAsMainTask(2, false, [&] { manager.Update(nullptr, nullptr, 0); });
    EXPECT_EQ(manager.LastUpdate().chunkSize, 100u);
    // Pools are cut separately: with 1600 entries in all and chunks of 100, the default pool's 100
    // make one chunk and the 1500 rides make fifteen.
    EXPECT_EQ(manager.LastUpdate().chunksSent, 1u + 15u);
    EXPECT_EQ(manager.LastUpdate().chunksReceived, 16u);
    LODManager::ShutdownSharedBuffer();
}
