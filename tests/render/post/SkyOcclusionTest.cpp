// The sky-occlusion node without a device: its tile queue (8 tiles a frame, the 3 x 3 dirty
// neighbourhoods without duplicates, tiles dropped while it has no targets; the queue keeps copies,
// so every tile goes back to its pool with the caller's reference and may outlive neither), its
// globals and the binders it gives the views.
#include "kestro/src/core/symbols/SymbolTable.h"
#include "render/post/SkyOcclusion/fRenderSkyOcclusionNode.h"
#include "render/views/OcclusionMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace
{
class SkyOcclusion : public ::testing::Test
{
protected:
    void SetUp() override { SymbolTable::CreateGlobal(); }
    void TearDown() override { SymbolTable::ReleaseGlobal(); }
    // Queues tiles at the given tile coordinates and lets go of the caller's references.
    void Queue(fRenderSkyOcclusionNode& node, std::initializer_list<std::pair<int32_t, int32_t>> at)
    {
        for (auto [x, z] : at)
        {
            OcclusionTile* tile = tiles.Take(x, z);
            ASSERT_NE(tile, nullptr);
            node.QueueTiles(&tile, 1);
            tile->Release();
        }
    }
    OcclusionTilePool tiles;
};
}  // namespace

// 20 tiles queued at once are consumed over three frames, 8, 8 and 4; the tiles went back to their
// pool when queued, and the queue outlives it.
TEST_F(SkyOcclusion, TwentyTilesTakeThreeFrames)
{
    fRenderSkyOcclusionNode node(nullptr, nullptr);
    node.AttachTargets();
    ASSERT_TRUE(node.Created());
    {
        OcclusionTilePool shortLived;
        for (int32_t i = 0; i < 20; ++i)
        {
            OcclusionTile* tile = shortLived.Take(i % 16, i / 16);
            ASSERT_NE(tile, nullptr);
            node.QueueTiles(&tile, 1);
            tile->Release();
        }
        EXPECT_EQ(shortLived.Outstanding(), 0);
    }
    EXPECT_EQ(node.tilesQueued.load(), 20u);
    for (uint64_t consumed : {8u, 16u, 20u, 20u})
    {
        node.Execute(nullptr);
        EXPECT_EQ(node.tilesConsumed.load(), consumed);
        EXPECT_EQ(node.tilesQueued.load(), 20u - consumed);
    }
}

// A corner tile dirties 4 tiles, an inner one 9, two neighbours 12 distinct ones; the origins are
// texel origins and the texels travel in queue order.
TEST_F(SkyOcclusion, EachTileDirtiesItsNeighbourhoodOnce)
{
    fRenderSkyOcclusionNode node(nullptr, nullptr);
    node.AttachTargets();
    struct Case
    {
        std::initializer_list<std::pair<int32_t, int32_t>> at;
        size_t dirty;
    };
    for (const Case& c : {Case{{{0, 0}}, 4}, Case{{{5, 7}}, 9}, Case{{{5, 7}, {6, 7}}, 12}, Case{{{15, 15}, {15, 14}}, 6}})
    {
        Queue(node, c.at);
        fRenderSkyOcclusionNode::Batch batch;
        node.TakeTiles(&batch);
        ASSERT_EQ(batch.tiles, c.at.size());
        EXPECT_EQ(batch.dirty.size() / 2, c.dirty);
        std::set<std::pair<int32_t, int32_t>> distinct;
        for (size_t k = 0; k < batch.dirty.size(); k += 2)
        {
            distinct.insert({batch.dirty[k], batch.dirty[k + 1]});
            EXPECT_EQ(batch.dirty[k] % 8, 0);
            EXPECT_GE(batch.dirty[k], 0);
            EXPECT_LT(batch.dirty[k + 1], 128);
        }
        EXPECT_EQ(distinct.size(), c.dirty);
        EXPECT_EQ(batch.origins[0][0], c.at.begin()->first * 8);
        EXPECT_EQ(batch.origins[0][1], c.at.begin()->second * 8);
    }
    EXPECT_EQ(tiles.Outstanding(), 0);
}

// Tiles before attachment and after detachment are dropped; detaching empties the queue.
TEST_F(SkyOcclusion, TilesWithoutTargetsAreDroppedAndReturned)
{
    fRenderSkyOcclusionNode node(nullptr, nullptr);
    Queue(node, {{1, 1}, {2, 2}});
    EXPECT_EQ(node.tilesDropped.load(), 2u);
    EXPECT_EQ(tiles.Outstanding(), 0);
    node.AttachTargets();
    Queue(node, {{3, 3}});
    EXPECT_EQ(node.tilesQueued.load(), 1u);
    node.DetachTargets();
    EXPECT_FALSE(node.Created());
    EXPECT_EQ(node.tilesQueued.load(), 0u) << "the queue is emptied";
    Queue(node, {{4, 4}});
    EXPECT_EQ(node.tilesDropped.load(), 3u);
    node.Execute(nullptr);
    EXPECT_EQ(node.tilesConsumed.load(), 0u);
}

// Before any region the rescale comes from the empty box and the span is 0; a region gives the
// span (1 / dx, 1 / dz, 1 / dy, 1 / dw) and the rescale (dx / 2, dz / 2, dy / 2, 1 / dy); the
// ambient minimum is kept below 1. The views take six binders in their order.
TEST_F(SkyOcclusion, TheGlobalsFollowTheRegionAndParameters)
{
    fRenderSkyOcclusionNode node(nullptr, nullptr);
    node.AttachTargets();
    EXPECT_TRUE(std::isinf(node.RescaleInfo()[0]) && node.RescaleInfo()[0] < 0.0f);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(node.TexelSpanRcp()[i], 0.0f);
    const float minimum[4] = {0.0f, -2.0f, 10.0f, 0.0f}, maximum[4] = {4.0f, 6.0f, 20.0f, 1.0f};
    node.SetRegion(minimum, maximum);
    const float span[4] = {1.0f / 4.0f, 1.0f / 10.0f, 1.0f / 8.0f, 1.0f};
    const float rescale[4] = {2.0f, 5.0f, 4.0f, 1.0f / 8.0f};
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_FLOAT_EQ(node.TexelSpanRcp()[i], span[i]);
        EXPECT_FLOAT_EQ(node.RescaleInfo()[i], rescale[i]);
    }
    EXPECT_FLOAT_EQ(node.AmbientInfo()[0], 0.1f);
    EXPECT_FLOAT_EQ(node.HeightBias(), 0.005f);
    node.FindParameter(fRenderSkyOcclusionNode::kAmbientMin)->CopyFrom(fRenderParameterFloat("x", 1.0f, 0.0f, 1.0f, true));
    EXPECT_FLOAT_EQ(node.AmbientInfo()[0], 0.9999f);
    EXPECT_NEAR(node.AmbientInfo()[1], 0.0001f, 1e-6f);

    fShaderParameterBinder* binders[SkyOcclusionReceiver::kViewBinders] = {};
    ASSERT_EQ(node.ViewBinders(binders), 6u);
    const char* order[6] = {"gSkyOcclusionEnabled", "gSkyOcclusionTexture", "gSkyOcclusionRescaleInfo",
                            "gSkyOcclusionTexelSpanRcp", "gSkyOcclusionHeightBias", "gSkyOcclusionAmbientInfo"};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_STREQ(static_cast<fParameterBinderBase*>(binders[i])->Name(), order[i]);
    node.Execute(nullptr);
    auto* enabled = static_cast<fBoolParameterBinder*>(binders[0]);
    EXPECT_EQ(enabled->value, 1u);
    EXPECT_FLOAT_EQ(static_cast<fFloat4ParameterBinder*>(binders[2])->value.y, 5.0f);
    node.DetachTargets();
    EXPECT_EQ(node.ViewBinders(binders), 0u);
}
