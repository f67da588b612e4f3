// The park boundary drawn on a real terrain decal set: four straight-edged strips become four
// decals of one convex quad each, their pieces ring the box, and the material's binder lives
// exactly as long as a piece type keys on it.
#include "Src/Game/Terrain/World/ParkTerrainDecalAdapter.h"
#include "Src/Game/Park/ParkTestFakes.h"
#include "Src/Game/Terrain/VoxelLODDistanceTable.h"
#include "Src/Game/Terrain/VoxelLODTree.h"
#include "Src/Game/Terrain/VoxelTerrainDecalMeshRecorder.h"
#include "Src/Game/Terrain/VoxelTerrainDecalSet.h"
#include "Src/Game/Terrain/TerrainEditRecord.h"
#include "Src/Game/Terrain/VoxelTerrainMeshRequests.h"
#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "Src/Game/Terrain/World/VoxelTerrainDecals.h"
#include "Src/Game/Terrain/World/VoxelTerrainRenderSide.h"
#include "tests/Src/Game/Terrain/TerrainTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
using namespace Game::Terrain;

// A 256-voxel flat terrain whose decal system is the real set behind the adapter.
struct DecalSetTerrain final : ParkBoundsTerrain
{
    TerrainTest::GridPtr grid = TerrainTest::MakeGrid(2, 1, 2, 128);
    TerrainTest::NullMeshRequests meshes;
    VoxelLODDistanceTable table{16.0f, 32.0f, 8.0f, 8};
    std::unique_ptr<VoxelLODTree> tree;
    VoxelTerrainDecalMeshRecorder recorder;
    std::unique_ptr<VoxelTerrainDecalSet> set;
    std::unique_ptr<ParkTerrainDecalAdapter> adapter;
    fTaskMutex regionLock;

    DecalSetTerrain()
    {
        const VoxelBox& b = grid->Bounds();
        grid->FillBox(VoxelBox::Make(b.min[0], b.min[1], b.min[2], b.max[0], 1, b.max[2]), 0, -1, 0);
        tree = std::make_unique<VoxelLODTree>(grid.get(), &meshes, &table);
        tree->MarkRegionChanged(tree->Bounds());
        tree->Update(nullptr, 0, 16);
        set = std::make_unique<VoxelTerrainDecalSet>(grid.get(), tree.get(), &recorder);
        adapter = std::make_unique<ParkTerrainDecalAdapter>(*set);
    }
    fTaskMutex& RegionListLock() override { return regionLock; }
    VoxelTerrainDecalSystem& DecalSystem() override { return *adapter; }
};

struct OneTerrain final : ParkTerrainLookup
{
    ParkBoundsTerrain* terrain = nullptr;
    ParkBoundsTerrain* GetVoxelTerrain(EntityID entity) override { return entity == 7 ? terrain : nullptr; }
};

TEST(ParkTerrainDecalAdapter, TheParkBoundaryBecomesFourConvexQuadsOnTheTerrain)
{
    GlobalSymbols symbols;
    RecordingBoundaryEntities::Log entities;
    DecalSetTerrain terrain;
    OneTerrain lookup;
    lookup.terrain = &terrain;
    ParkBoundsService service;
    service.Init(false, true, new RecordingBoundaryEntities(&entities), &lookup);
    service.SetTerrainEntity(7);
    service.SetBox(fVector3(0.0f, 10.0f, 0.0f), fVector3(100.0f, 50.0f, 100.0f));

    int64_t keys[4];
    service.DecalKeys(keys);
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_GT(keys[i], 0) << i;
        const TerrainDecal* d = terrain.set->FindDecal(keys[i]);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->outline->segments.Count(), 4u);
        EXPECT_EQ(d->outline->polygonPoints.Count(), 4u);
        EXPECT_EQ(d->outline->convexParts.Count(), 1u);
        EXPECT_EQ(d->voxelBox.min[1], -40);
        EXPECT_EQ(d->voxelBox.max[1], 61);
    }
    // The west strip spans x -100.5 to -99.5: voxels -101 to -99, one piece column wide.
    const TerrainDecal* west = terrain.set->FindDecal(keys[0]);
    EXPECT_EQ(west->voxelBox.min[0], -101);
    EXPECT_EQ(west->voxelBox.max[0], -99);

    terrain.set->Update();
    EXPECT_EQ(terrain.recorder.Faults(), 0u);
    ASSERT_GT(terrain.recorder.LiveCount(), 0u);
    const DecalTypeKey* key = terrain.recorder.KeyOf(1);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(std::string(key->name.GetText()), ParkBoundsService::kDecalMaterial);
    EXPECT_NE(key->refs[0], nullptr);  // the box's parameter binder
    // Every piece lies on the ring of the box, none inside it.
    terrain.set->ForEachPiece([&](const DecalPiece& p) {
        const bool onRing = p.box.min[0] <= -99 || p.box.max[0] >= 100 || p.box.min[2] <= -99 || p.box.max[2] >= 100;
        EXPECT_TRUE(onRing) << p.box.min[0] << " " << p.box.min[2];
    });

    // Hiding the boundary removes the decals; the next update gives back every id and piece.
    service.SetShowBoundary(false);
    EXPECT_EQ(terrain.set->DecalCount(), 0u);
    terrain.set->Update();
    EXPECT_EQ(terrain.recorder.LiveCount(), 0u);
    EXPECT_EQ(terrain.set->PieceCount(), 0u);
    EXPECT_EQ(terrain.recorder.Faults(), 0u);
}

// A park whose terrain comes from the terrain manager: the bounds' strips become decals of the
// terrain's own set, the decal task builds their pieces on the ring, and an edit on the ring reaches
// the pieces again through the terrain's level-of-detail changes.
// The decal updates the terrain's decal mesh manager hands over: mesh entries (surface and
// transition parts) and how many carry a mesh.
struct ParkDecalUpdates final : VoxelTerrainDecalUpdateSink
{
    void TakeDecalUpdate(int32_t, VoxelTerrainDecalMeshUpdate* update) override
    {
        ++updates;
        for (const auto& e : update->meshes)
        {
            ++entries;
            built += e.mesh != nullptr;
        }
        update->Release();
    }
    void Clear() { updates = entries = built = 0; }
    uint64_t updates = 0, entries = 0, built = 0;
};

TEST(ParkTerrainDecalAdapter, AParkTerrainWithBoundsGetsDecalPiecesFromTheStrips)
{
    GlobalSymbols symbols;
    RecordingBoundaryEntities::Log entities;
    VoxelTerrainComponentManager terrains;
    ParkDecalUpdates sink;
    terrains.Shared().decalSink = &sink;
    VoxelTerrainSpec spec{};
    spec.gridSize = 0;     // 256 voxels a side
    spec.initialFill = 0;  // flat ground
    ASSERT_TRUE(terrains.AddTerrain(7, &spec, nullptr));
    VoxelTerrainObject& terrain = *terrains.GetVoxelTerrain(7);
    auto* decals = static_cast<VoxelTerrainDecals*>(terrain.Decals());
    auto runFrame = [&] {
        terrains.RunEditTasks();
        terrains.RunUpdateTasks();
        terrains.RunDecalTasks();
    };
    runFrame();

    ParkBoundsService service;
    service.Init(false, true, new RecordingBoundaryEntities(&entities), terrains.ParkLookup());
    service.SetTerrainEntity(7);
    service.SetBox(fVector3(0.0f, 10.0f, 0.0f), fVector3(100.0f, 50.0f, 100.0f));
    int64_t keys[4];
    service.DecalKeys(keys);
    for (int64_t key : keys)
        ASSERT_NE(decals->Set().FindDecal(key), nullptr) << key;
    // No meshes on the render side: the summary's decals are the terrain's own.
    struct NoMeshes final : VoxelTerrainRenderCounts
    {
        VoxelTerrainKindTotals Totals(int32_t, uint32_t) const override { return {}; }
        bool Counts(int32_t, uint64_t, uint64_t&, uint64_t&) const override { return false; }
    } render;
    EXPECT_EQ(terrain.Summarise(render).decals, 4u);

    runFrame();
    ASSERT_GT(decals->Set().PieceCount(), 0u);
    decals->Set().ForEachPiece([&](const DecalPiece& p) {
        const bool onRing = p.box.min[0] <= -99 || p.box.max[0] >= 100 || p.box.min[2] <= -99 || p.box.max[2] >= 100;
        EXPECT_TRUE(onRing) << p.box.min[0] << " " << p.box.min[2];
    });
    EXPECT_GT(sink.entries, 0u);

    // Nothing changed: the next decal task rebuilds nothing.
    sink.Clear();
    runFrame();
    EXPECT_EQ(sink.updates, 0u);

    // A pit dug on the east strip changes the leaf holding it (without a focus the tree stays
    // coarse); the terrain's level-of-detail change reaches the pieces and they are rebuilt.
    sink.Clear();
    auto* pit = new TerrainEditRecord(VoxelBox{{97, -4, -4}, {104, 1, 4}});
    for (int32_t z = -4; z < 4; ++z)
        for (int32_t y = -4; y < 1; ++y)
            for (int32_t x = 97; x < 104; ++x)
            {
                const int32_t p[3] = {x, y, z};
                pit->AddSampleEdit(p, 127);
            }
    const int32_t noOffset[3] = {0, 0, 0};
    terrains.QueueEdit(7, pit, noOffset, nullptr);
    runFrame();
    EXPECT_GT(sink.entries, 0u);
    EXPECT_GT(sink.built, 0u);  // the strip's pieces around the pit lie on the ground
}
} // namespace
