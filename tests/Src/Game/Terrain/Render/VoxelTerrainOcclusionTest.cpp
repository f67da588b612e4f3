// Occlusion heights against a brute-force scan of every column, the region queue's order and
// limits, and the manager's refusals.
#include "Src/Game/Terrain/TerrainHalfFloat.h"
#include "Src/Game/Terrain/Render/VoxelTerrainOcclusion.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "render/views/OcclusionMessage.h"
#include "tests/Src/Game/Terrain/TerrainTestSupport.h"
#include "tests/core/tasks/TaskTestSupport.h"
#include "tests/core/world/MessagingTestSupport.h"
#include "kestro/src/core/world/MessagingManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

namespace
{
using namespace Game::Terrain;
using TerrainTest::MakeGrid;

const MessageTypeInfo g_occlusionTestType{fMessageCode("sgou"), 0, "OcclusionMessage", sizeof(OcclusionMessage), nullptr};

// Ground up to height(x, z) over the whole grid, at world columns x and z.
template <typename H>
void FillGround(VoxelGrid& g, H&& height)
{
    const VoxelBox& b = g.Bounds();
    TerrainTest::FillColumns(g, [&](uint64_t x, uint64_t z) { return height(int32_t(x) + b.min[0], int32_t(z) + b.min[2]); });
}

// The texels of one tile by scanning every sample of every column, in double precision.
std::vector<float> BruteTile(const VoxelGrid& g, const VoxelBox& tile, int32_t texelW, int32_t texelD, std::vector<float>* means2)
{
    const VoxelBox& b = g.Bounds();
    const double v = g.VoxelSize();
    const double lo = double(b.min[1]) * v, hi = double(b.max[1] - 1) * v;
    std::vector<float> means;
    for (int32_t i = 0; i < 8; ++i)
        for (int32_t j = 0; j < 8; ++j)
        {
            double sum = 0, squares = 0;
            for (int32_t dz = 0; dz < texelD; ++dz)
                for (int32_t dx = 0; dx < texelW; ++dx)
                {
                    const int32_t x = tile.min[0] + j * texelW + dx, z = tile.min[2] + i * texelD + dz;
                    double h = 0;
                    if (x >= b.min[0] && x < b.max[0] && z >= b.min[2] && z < b.max[2])
                        for (int32_t y = b.min[1]; y < b.max[1]; ++y)
                        {
                            const int32_t p[3] = {x, y, z};
                            if (g.ReadSample(p) <= 0)
                                h = std::max(h, (double(y) * v - lo) / (hi - lo));
                        }
                    sum += h;
                    squares += h * h;
                }
            means.push_back(float(sum / (texelW * texelD)));
            means2->push_back(float(squares / (texelW * texelD)));
        }
    return means;
}

void ExpectTileMatches(const VoxelGrid& g, const VoxelTerrainOcclusion& o, const OcclusionTile& t)
{
    const VoxelBox& b = g.Bounds();
    // Invert the tile index: tile x = (extent / 2 + min x) / tile width.
    VoxelBox tile;
    tile.min[0] = t.tileX * o.TileWidth() - (b.max[0] - b.min[0]) / 2;
    tile.min[2] = t.tileZ * o.TileDepth() - (b.max[2] - b.min[2]) / 2;
    tile.min[1] = b.min[1];
    std::vector<float> squares;
    const std::vector<float> means = BruteTile(g, tile, o.TileWidth() / 8, o.TileDepth() / 8, &squares);
    for (int k = 0; k < 64; ++k)
    {
        const float m = TerrainHalfToFloat(uint16_t(t.data[k] & 0xFFFF));
        const float s = TerrainHalfToFloat(uint16_t(t.data[k] >> 16));
        ASSERT_NEAR(m, means[size_t(k)], 1e-3f + means[size_t(k)] * 1e-3f) << "tile " << t.tileX << "," << t.tileZ << " texel " << k;
        ASSERT_NEAR(s, squares[size_t(k)], 1e-3f + squares[size_t(k)] * 1e-3f) << "tile " << t.tileX << "," << t.tileZ << " texel " << k;
    }
}

fVector4 WorldOf(const VoxelGrid& g, const int32_t p[3])
{
    const float v = g.VoxelSize();
    return fVector4(float(p[0]) * v, float(p[1]) * v, float(p[2]) * v, 0.0f);
}

// Marks a changed voxel box the way the terrain reports it: its first and last voxel in metres.
void MarkBox(VoxelTerrainOcclusion& o, const VoxelGrid& g, const VoxelBox& box)
{
    const int32_t last[3] = {box.max[0] - 1, box.max[1] - 1, box.max[2] - 1};
    o.MarkDirty(WorldOf(g, box.min), WorldOf(g, last));
}
} // namespace

TEST(TerrainHalfFloat, RoundsToNearestEvenAndFlushesBelowTheSmallestNormal)
{
    const struct
    {
        float in;
        uint16_t out;
    } cases[] = {
        {0.0f, 0x0000},      {1.0f, 0x3C00},        {0.5f, 0x3800},          {-2.0f, 0xC000},
        {65504.0f, 0x7BFF},  {65520.0f, 0x7C00},    {1.0f + 1.0f / 2048.0f, 0x3C00},  // a tie goes to even
        {1.0f + 3.0f / 2048.0f, 0x3C02},            {std::ldexp(1.0f, -14), 0x0400}, {std::ldexp(1.0f, -15), 0x0000},
        {-std::ldexp(1.0f, -20), 0x8000},           {INFINITY, 0x7C00},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TerrainFloatToHalf(c.in), c.out) << c.in;
    for (float f : {0.25f, 0.333f, 0.9999f, 1e-4f})
        EXPECT_NEAR(TerrainHalfToFloat(TerrainFloatToHalf(f)), f, f * 1e-3f);
}

TEST(VoxelTerrainOcclusion, AWideTerrainSendsEveryTileOfItsGroundPlanFirst)
{
    // 1024 x 16 x 1024: texels of 8 x 8 columns, tiles of 64 x 64, 256 tiles in the first message.
    auto g = MakeGrid(64, 1, 64, 16);
    FillGround(*g, [](int32_t x, int32_t z) { return -8.0f + 6.0f * std::sin(float(x) * 0.01f) * std::cos(float(z) * 0.013f); });
    OcclusionTilePool pool;
    VoxelTerrainOcclusion* o = VoxelTerrainOcclusion::Create(g.get(), &pool, {});
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->TileWidth(), 64);
    EXPECT_EQ(o->TileDepth(), 64);
    o->Start(nullptr);
    EXPECT_EQ(o->DirtyRegionCount(), 1u);
    {
        OcclusionMessage m(g_occlusionTestType, OcclusionMessage::kTileUpdates);
        EXPECT_EQ(o->Update(nullptr, &m), 256u);
        ASSERT_EQ(m.tiles.Count(), 256u);
        std::map<std::pair<int32_t, int32_t>, int> seen;
        for (const OcclusionTile* t : m.tiles)
            ++seen[{t->tileX, t->tileZ}];
        EXPECT_EQ(seen.size(), 256u);
        EXPECT_EQ(seen.begin()->first, std::make_pair(0, 0));
        EXPECT_EQ(seen.rbegin()->first, std::make_pair(15, 15));
        for (uint64_t i = 0; i < m.tiles.Count(); i += 37)
            ExpectTileMatches(*g, *o, *m.tiles[i]);
        EXPECT_EQ(o->DirtyRegionCount(), 0u);
        EXPECT_EQ(pool.Outstanding(), 256);
    }
    EXPECT_EQ(pool.Outstanding(), 0);  // the message gave its tiles back
    delete o;
}

TEST(VoxelTerrainOcclusion, TilesAfterRandomEditsEqualABruteForceScan)
{
    // 256 x 32 x 256: texels of 2 x 2 columns, tiles of 16 x 16.
    auto g = MakeGrid(8, 1, 8, 32);
    FillGround(*g, [](int32_t x, int32_t z) { return float((x * 7 + z * 3) % 11) - 6.0f; });
    OcclusionTilePool pool;
    VoxelTerrainOcclusion* o = VoxelTerrainOcclusion::Create(g.get(), &pool, {});
    ASSERT_NE(o, nullptr);
    o->Start(nullptr);
    {
        OcclusionMessage first(g_occlusionTestType, OcclusionMessage::kTileUpdates);
        EXPECT_EQ(o->Update(nullptr, &first), 256u);
        for (uint64_t i = 0; i < first.tiles.Count(); i += 17)
            ExpectTileMatches(*g, *o, *first.tiles[i]);
    }
    std::mt19937 rng(7);
    const VoxelBox& b = g->Bounds();
    for (int frame = 0; frame < 12; ++frame)
    {
        // A few box edits (ground raised or dug, some of them off the grid's edge), as the terrain reports them.
        std::vector<VoxelBox> boxes;
        const int edits = 1 + int(rng() % 12);
        for (int e = 0; e < edits; ++e)
        {
            const int32_t x = b.min[0] - 8 + int32_t(rng() % 272), z = b.min[2] - 8 + int32_t(rng() % 272);
            const int32_t w = 1 + int32_t(rng() % 20), d = 1 + int32_t(rng() % 20), top = b.min[1] + int32_t(rng() % 32);
            const VoxelBox box = VoxelBox::Intersect(VoxelBox::Make(x, b.min[1], z, x + w, top + 1, z + d), b);
            if (box.IsEmpty())
                continue;
            g->FillBox(box, 0, 0, rng() % 2 ? VoxelSample(-127) : VoxelSample(127));
            MarkBox(*o, *g, box);
            boxes.push_back(box);
        }
        const uint64_t queued = o->DirtyRegionCount();
        OcclusionMessage m(g_occlusionTestType, OcclusionMessage::kTileUpdates);
        o->Update(nullptr, &m);
        // At most 8 regions leave the queue a frame.
        EXPECT_EQ(o->DirtyRegionCount(), queued > 8 ? queued - 8 : 0);
        for (const OcclusionTile* t : m.tiles)
            ExpectTileMatches(*g, *o, *t);
        // Whatever is left goes out on the next frames, still equal to the grid.
        while (o->DirtyRegionCount())
        {
            OcclusionMessage rest(g_occlusionTestType, OcclusionMessage::kTileUpdates);
            o->Update(nullptr, &rest);
            for (const OcclusionTile* t : rest.tiles)
                ExpectTileMatches(*g, *o, *t);
        }
    }
    delete o;
}

TEST(VoxelTerrainOcclusion, RegionsAreMergedServedNewestFirstAndReachTheTileBeyondAnEdge)
{
    auto g = MakeGrid(4, 1, 4, 64);  // 256 x 64 x 256, tiles of 16
    FillGround(*g, [](int32_t, int32_t) { return -10.0f; });
    OcclusionTilePool pool;
    VoxelTerrainOcclusion* o = VoxelTerrainOcclusion::Create(g.get(), &pool, {});
    ASSERT_NE(o, nullptr);
    const VoxelBox& b = g->Bounds();
    // Two edits inside one tile: one region, one tile.
    MarkBox(*o, *g, VoxelBox::Make(b.min[0] + 1, 0, b.min[2] + 1, b.min[0] + 3, 2, b.min[2] + 3));
    MarkBox(*o, *g, VoxelBox::Make(b.min[0] + 5, 0, b.min[2] + 7, b.min[0] + 9, 2, b.min[2] + 9));
    EXPECT_EQ(o->DirtyRegionCount(), 1u);
    {
        OcclusionMessage m(g_occlusionTestType, OcclusionMessage::kTileUpdates);
        EXPECT_EQ(o->Update(nullptr, &m), 1u);
    }
    // Nine edits in nine tiles: the last eight added first, then the first one.
    for (int i = 0; i < 9; ++i)
        MarkBox(*o, *g, VoxelBox::Make(b.min[0] + 16 * i + 2, 0, b.min[2] + 2, b.min[0] + 16 * i + 3, 1, b.min[2] + 3));
    {
        OcclusionMessage m(g_occlusionTestType, OcclusionMessage::kTileUpdates);
        EXPECT_EQ(o->Update(nullptr, &m), 8u);
        ASSERT_EQ(m.tiles.Count(), 8u);
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(m.tiles[uint64_t(k)]->tileX, 8 - k);
    }
    {
        OcclusionMessage m(g_occlusionTestType, OcclusionMessage::kTileUpdates);
        EXPECT_EQ(o->Update(nullptr, &m), 1u);
        EXPECT_EQ(m.tiles[0]->tileX, 0);
    }
    // A single changed voxel on the first column of tile 1 is reported as {x, x}: tile 1 is sent.
    const int32_t x = b.min[0] + 16;
    MarkBox(*o, *g, VoxelBox::Make(x, 0, b.min[2], x + 1, 1, b.min[2] + 1));
    {
        OcclusionMessage m(g_occlusionTestType, OcclusionMessage::kTileUpdates);
        EXPECT_EQ(o->Update(nullptr, &m), 1u);
        ASSERT_EQ(m.tiles.Count(), 1u);
        EXPECT_EQ(m.tiles[0]->tileX, 1);
    }
    // Columns: no solid sample gives 0, a solid top layer gives 1.
    g->FillBox(VoxelBox::Make(b.min[0], b.min[1], b.min[2], b.min[0] + 16, b.max[1], b.min[2] + 16), 0, 0, VoxelSample(127));
    g->FillBox(VoxelBox::Make(b.min[0] + 16, b.min[1], b.min[2], b.min[0] + 32, b.max[1], b.min[2] + 16), 0, 0, VoxelSample(-127));
    uint32_t texels[64];
    o->ComputeTile(VoxelBox::Make(b.min[0], b.min[1], b.min[2], b.min[0] + 16, b.max[1], b.min[2] + 16), texels);
    for (uint32_t t : texels)
        EXPECT_EQ(t, 0u);
    o->ComputeTile(VoxelBox::Make(b.min[0] + 16, b.min[1], b.min[2], b.min[0] + 32, b.max[1], b.min[2] + 16), texels);
    for (uint32_t t : texels)
        EXPECT_EQ(t, 0x3C003C00u);
    // A tile off the grid is still sent, all zero.
    o->ComputeTile(VoxelBox::Make(b.max[0], b.min[1], b.min[2], b.max[0] + 16, b.max[1], b.min[2] + 16), texels);
    for (uint32_t t : texels)
        EXPECT_EQ(t, 0u);
    // So is a change wholly past the grid's edge: its one tile goes out, all zero.
    MarkBox(*o, *g, VoxelBox::Make(b.max[0] + 18, 0, b.min[2] + 2, b.max[0] + 19, 1, b.min[2] + 3));
    {
        OcclusionMessage m(g_occlusionTestType, OcclusionMessage::kTileUpdates);
        EXPECT_EQ(o->Update(nullptr, &m), 1u);
        ASSERT_EQ(m.tiles.Count(), 1u);
        EXPECT_EQ(m.tiles[0]->tileX, 17);
        for (uint32_t i = 0; i < 64; ++i)
            EXPECT_EQ(m.tiles[0]->data[i], 0u) << i;
    }
    delete o;
}

TEST(VoxelTerrainOcclusionComponentManager, PostsBoundsAndTilesAndRefusesWhatItCannotServe)
{
    // Deliveries run as tasks.
    RunAsMainTask(2, false, [] {
    PrivateMessageTypes types;
    Messaging::Manager messaging(nullptr, types.registry);
    messaging.Init();
    VoxelTerrainComponentManager terrains;
    terrains.SetServices(&messaging, nullptr, nullptr);
    VoxelTerrainOcclusionComponentManager m;
    m.SetServices(&messaging, &terrains);

    std::vector<int32_t> kinds;
    uint64_t tiles = 0;
    auto* receiver = Messaging::MakeReceiver([&](const Messaging::MessageBatch& batch) {
        for (Messaging::Message* msg : batch)
        {
            const auto* o = static_cast<const OcclusionMessage*>(msg);
            kinds.push_back(o->kind);
            tiles += o->tiles.Count();
        }
    });
    const MessageTypeInfo* type = messaging.FindType(OcclusionMessage::kCode);
    ASSERT_NE(type, nullptr);
    messaging.GetQueue(type->typeIndex).AddReceiver(&receiver, Messaging::ReceiverKind::Main);

    fStringA error;
    EXPECT_FALSE(m.AddComponent(4, &error));  // no terrain
    EXPECT_FALSE(error.IsEmpty());

    const VoxelTerrainSpec spec{};
    ASSERT_TRUE(terrains.AddTerrain(4, &spec, nullptr));
    ASSERT_TRUE(m.AddComponent(4, &error));
    EXPECT_FALSE(m.AddComponent(4, &error));
    EXPECT_EQ(error, fStringA("Entity already has a VoxelTerrainOcclusion component."));
    EXPECT_EQ(m.Count(), 1u);

    // A saved grid narrower than the map: refused, the terrain itself stays.
    terrains.StorePendingLoad(6, VoxelGrid::Create(VoxelGridDesc{2, 1, 2, 32, 1.0f}, &terrains.CornerTable()), 1);
    ASSERT_TRUE(terrains.AddTerrain(6, &spec, nullptr));
    ASSERT_NE(terrains.GetVoxelTerrain(6)->Grid(), nullptr);
    EXPECT_FALSE(m.AddComponent(6, &error));
    EXPECT_EQ(m.Count(), 1u);

    m.UpdateAll();
    messaging.DeliverRemainingMessages();
    ASSERT_EQ(kinds.size(), 2u);
    EXPECT_EQ(kinds[0], OcclusionMessage::kTerrainBounds);
    EXPECT_EQ(kinds[1], OcclusionMessage::kTileUpdates);
    EXPECT_EQ(tiles, 256u);
    EXPECT_EQ(m.TilesSent(), 256u);

    // Spatial-database changes (kind 0) are not terrain edits.
    m.OnSpatialVolumeChanged(fVector4(0, 0, 0, 0), fVector4(1, 1, 1, 0), 0);
    EXPECT_EQ(m.Find(4)->DirtyRegionCount(), 0u);
    m.OnSpatialVolumeChanged(fVector4(0, 0, 0, 0), fVector4(1, 1, 1, 0), 1);
    EXPECT_EQ(m.Find(4)->DirtyRegionCount(), 1u);
    m.UpdateAll();
    messaging.DeliverRemainingMessages();
    EXPECT_EQ(tiles, 257u);
    EXPECT_EQ(m.TilePool().Outstanding(), 0);

    messaging.GetQueue(type->typeIndex).RemoveReceiver(&receiver);
    receiver->Release();
    m.Shutdown();
    terrains.Shutdown();
    });
}
