// Terrains with a "voxelskirt" height source: which resources become a source (square, with an
// edge the skirt can halve), and the scenery they place around and, when new, on the terrain.
#include "Src/Game/Terrain/VoxelLODDistanceTable.h"
#include "Src/Game/Terrain/VoxelTerrainSkirt.h"
#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "Src/Game/Terrain/World/VoxelTerrainMeshManager.h"
#include "Src/Game/Terrain/World/VoxelTerrainScenery.h"
#include "TerrainWorldTestSupport.h"
#include "kestro/src/core/memory/fMemory.h"
#include "kestro/src/core/resource/VoxelSkirtResourceType.h"
#include "tools/kestro_archive/VoxelSkirtWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace TerrainWorldTest;

namespace
{
struct SkirtResource
{
    VoxelSkirtRecord record{};
    explicit SkirtResource(const VoxelSkirtDescription& d)
    {
        VoxelSkirtImage image;
        EXPECT_TRUE(WriteVoxelSkirt(d, image));
        std::memcpy(&record, image.resident.data(), sizeof(record));
        record.request.buffer = MemAllocAligned(16, image.block.size() + 16);
        std::memcpy(record.request.buffer, image.block.data(), image.block.size());
        EXPECT_TRUE(VoxelSkirtFixUp(record));
    }
    ~SkirtResource() { VoxelSkirtFreeBlock(record); }
};

VoxelSkirtDescription Skirt(uint64_t width, uint64_t depth, float cell)
{
    VoxelSkirtDescription d;
    d.width = width;
    d.depth = depth;
    d.cellSize = cell;
    d.heights.assign(width * depth, 10.0f);
    d.colours.assign(width * depth * 4, 200);
    d.names = {"Tree", "Bush", "Rock", "Pond"};
    // Outside (x = 200) and inside (x = 0) points; the second list's prefab is unknown.
    d.lists.push_back({{{200, 99, 0, 0.5f}, {0, 99, 0, 0.25f}, {-150, 99, 20, 0}}, 0, 1});
    d.lists.push_back({{{250, 0, 250, 0}}, 2, -1});
    d.radiusLists.push_back({{{300, 4, 300, 6.0f}}, 3});
    return d;
}

struct OneSkirt final : VoxelSkirtResolver
{
    const VoxelSkirtRecord* record;
    std::string asked;
    const VoxelSkirtRecord* FindSkirt(EntityID, const char* name) override
    {
        asked = name;
        return record;
    }
};

struct Placed
{
    std::string prefab;
    EntityID parent;
    float x, y, z, rotation;
    bool hasRadius;
    float radius;
};

struct RecordingScenery final : VoxelTerrainSceneryQueue
{
    std::set<std::string> known{"Tree", "Bush", "Pond"};
    std::vector<Placed> placed;
    bool HasPrefab(const char* name) override { return known.count(name) != 0; }
    void QueueScenery(const char* prefab, EntityID parent, const fVector3& p, float rotationY, bool hasRadius,
                      float radius) override
    {
        placed.push_back(Placed{prefab, parent, p.X(), p.Y(), p.Z(), rotationY, hasRadius, radius});
    }
};

// A terrain manager that finds one skirt resource and records the scenery it places.
struct SkirtTerrains
{
    OneSkirt resolver;
    RecordingScenery scenery;
    VoxelTerrainComponentManager m;
    explicit SkirtTerrains(const VoxelSkirtRecord* record)
    {
        resolver.record = record;
        m.SetSkirtResolver(&resolver);
        m.SetSceneryQueue(&scenery);
    }
};

VoxelTerrainSpec SkirtSpec()
{
    VoxelTerrainSpec s = Spec(0, 0, nullptr, 2);
    s.skirtResourceName = "ParkSkirt";
    return s;
}
} // namespace

TEST(VoxelTerrainScenery, ANewTerrainPlacesOutsideInsideAndRadiusSceneryFromItsSkirt)
{
    SkirtResource skirt(Skirt(64, 64, 2.0f));
    SkirtTerrains t(&skirt.record);
    auto& m = t.m;
    auto& scenery = t.scenery;
    const VoxelTerrainSpec spec = SkirtSpec();
    ASSERT_TRUE(m.AddTerrain(4, &spec, nullptr));
    EXPECT_EQ(t.resolver.asked, "ParkSkirt");
    EXPECT_EQ(m.GetVoxelTerrain(4)->SkirtSettings().size, 128.0f);

    ASSERT_EQ(scenery.placed.size(), 4u);
    // Within A = 300 of the centre the source's ground is flat at 0, whatever the resource says.
    EXPECT_EQ(scenery.placed[0].prefab, "Tree");
    EXPECT_EQ(scenery.placed[0].x, 200.0f);
    EXPECT_EQ(scenery.placed[0].y, 0.0f);
    EXPECT_EQ(scenery.placed[0].rotation, 0.5f);
    EXPECT_EQ(scenery.placed[0].parent, 4u);
    EXPECT_EQ(scenery.placed[1].prefab, "Tree");
    EXPECT_EQ(scenery.placed[1].x, -150.0f);
    EXPECT_EQ(scenery.placed[2].prefab, "Bush");
    EXPECT_EQ(scenery.placed[2].x, 0.0f);
    EXPECT_EQ(scenery.placed[3].prefab, "Pond");
    EXPECT_TRUE(scenery.placed[3].hasRadius);
    EXPECT_EQ(scenery.placed[3].radius, 6.0f);
    EXPECT_EQ(scenery.placed[3].y, 4.0f);

    // A restored terrain re-creates only the scenery outside it.
    SkirtTerrains restored(&skirt.record);
    restored.m.StorePendingLoad(4, VoxelGrid::Create(VoxelTerrainObject::GridDescOf(0), &restored.m.CornerTable()), 5);
    ASSERT_TRUE(restored.m.AddTerrain(4, &spec, nullptr));
    std::vector<std::string> names;
    for (const Placed& p : restored.scenery.placed)
        names.push_back(p.prefab);
    EXPECT_EQ(names, (std::vector<std::string>{"Tree", "Tree", "Pond"}));
}

TEST(VoxelTerrainScenery, OnlySquareSkirtsWithAnEdgeThatHalvesDownBecomeASource)
{
    const struct
    {
        uint64_t width, depth;
        float cell;
        bool source;
        float size;
    } cases[] = {
        {64, 64, 2.0f, true, 128.0f},   {128, 128, 64.0f, true, 8192.0f}, {64, 32, 2.0f, false, 64.0f},
        {50, 50, 2.0f, false, 64.0f},   {32, 32, 2.0f, false, 64.0f},     {128, 128, 128.0f, false, 64.0f},
        {63, 63, 2.031746f, true, 128.0f},     {63, 63, 2.0322581f, false, 64.0f},
    };
    for (const auto& c : cases)
    {
        SkirtResource skirt(Skirt(c.width, c.depth, c.cell));
        SkirtTerrains t(&skirt.record);
        const VoxelTerrainSpec spec = SkirtSpec();
        ASSERT_TRUE(t.m.AddTerrain(1, &spec, nullptr));
        EXPECT_EQ(!t.scenery.placed.empty(), c.source) << c.width << "x" << c.depth << " of " << c.cell;
        EXPECT_EQ(t.m.GetVoxelTerrain(1)->SkirtSettings().size, c.size) << c.width << " of " << c.cell;
    }
    // W = 0 is refused however its (unused) cell size reads.
    VoxelSkirtDescription none = Skirt(0, 0, 1.0f);
    SkirtResource empty(none);
    SkirtTerrains t(&empty.record);
    const VoxelTerrainSpec spec = SkirtSpec();
    ASSERT_TRUE(t.m.AddTerrain(1, &spec, nullptr));
    EXPECT_TRUE(t.scenery.placed.empty());

    // initialFill 3 without any height source leaves the grid empty instead of sampling nothing.
    VoxelTerrainComponentManager plain;
    const VoxelTerrainSpec sampled = Spec(0, 3);
    ASSERT_TRUE(plain.AddTerrain(2, &sampled, nullptr));
    const int32_t p[3] = {0, -100, 0};
    EXPECT_GT(plain.GetVoxelTerrain(2)->Grid()->ReadSample(p), 0);
    // With the noise source it samples the source: flat ground at 0 this close to the centre.
    const VoxelTerrainSpec noise = Spec(0, 3, nullptr, 1);
    ASSERT_TRUE(plain.AddTerrain(3, &noise, nullptr));
    const int32_t below[3] = {5, -1, 5}, above[3] = {5, 1, 5};
    EXPECT_LE(plain.GetVoxelTerrain(3)->Grid()->ReadSample(below), 0);
    EXPECT_GT(plain.GetVoxelTerrain(3)->Grid()->ReadSample(above), 0);
    EXPECT_EQ(plain.GetVoxelTerrain(3)->SkirtSettings().size, 8192.0f);
}

// A skirt resource whose settings can carry the grid gives the terrain a skirt and border strips:
// the frame step meshes the skirt's tiles and the borders that join the grid's sides to it, on the
// source's flat centre at the grid's own ground height. Settings that cannot carry the grid (the
// fallback of a resource that is no source) leave the terrain without either.
TEST(VoxelTerrainScenery, ASkirtResourceGivesTheTerrainASkirtMeshedAroundTheGrid)
{
    const struct
    {
        uint64_t edge;
        float cell;
        bool skirt;
    } cases[] = {{128, 64.0f, true}, {64, 2.0f, false}, {50, 2.0f, false}};
    for (const auto& c : cases)
    {
        SkirtResource resource(Skirt(c.edge, c.edge, c.cell));
        SkirtTerrains t(&resource.record);
        const VoxelTerrainSpec spec = SkirtSpec();
        ASSERT_TRUE(t.m.AddTerrain(6, &spec, nullptr));
        VoxelTerrainObject& terrain = *t.m.GetVoxelTerrain(6);
        VoxelTerrainRenderRecorder render(true);
        terrain.MeshManager()->SetSink(&render);
        // The terrain's frame step around a focus above the centre, until both trees settle.
        const fVector4 focus(0.0f, 5.0f, 0.0f, 0.0f);
        for (int frame = 0; frame < 40; ++frame)
            terrain.UpdateMeshes(&focus, 1);
        EXPECT_EQ(terrain.Skirt() != nullptr, c.skirt) << c.edge;
        EXPECT_EQ(terrain.BorderStrips() != nullptr, c.skirt) << c.edge;
        const auto totals = render.Totals(terrain.RenderHandle(), kVoxelTerrainMeshSkirt);
        if (!c.skirt)
        {
            EXPECT_EQ(totals.meshes, 0u) << c.edge;
            continue;
        }
        ASSERT_GT(totals.meshes, 0u);
        ASSERT_GT(totals.triangles, 0u);
        EXPECT_GE(terrain.LODTree()->Distances()->levelCount, terrain.Skirt()->LevelCount());

        // Vertices within the source's flat centre (A = 300) lie on the ground at 0, and a border
        // reaches each of the grid's sides (x = -128 and 127, z = -128 and 127).
        bool side[4] = {false, false, false, false};
        uint64_t centre = 0;
        render.ForEachMesh(terrain.RenderHandle(), [&](uint64_t, const VoxelTerrainRenderRecorder::Mesh& m) {
            if (m.kind != kVoxelTerrainMeshSkirt)
                return;
            for (uint64_t i = 0; i + 2 < m.positions.Count(); i += 3)
            {
                const float x = m.positions[i], y = m.positions[i + 1], z = m.positions[i + 2];
                ASSERT_TRUE(std::isfinite(y));
                if (std::fabs(x) < 250.0f && std::fabs(z) < 250.0f)
                {
                    ++centre;
                    EXPECT_NEAR(y, 0.0f, 0.05f) << x << " " << z;
                }
                const bool alongZ = z > -128.0f && z < 127.0f, alongX = x > -128.0f && x < 127.0f;
                side[0] |= x == -128.0f && alongZ;
                side[1] |= z == -128.0f && alongX;
                side[2] |= x == 127.0f && alongZ;
                side[3] |= z == 127.0f && alongX;
            }
        });
        EXPECT_GT(centre, 0u);
        for (int s = 0; s < 4; ++s)
            EXPECT_TRUE(side[s]) << "side " << s;
        terrain.MeshManager()->SetSink(nullptr);
    }
}
