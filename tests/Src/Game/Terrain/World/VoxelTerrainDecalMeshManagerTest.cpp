// The decal mesh manager's update protocol: announced and withdrawn ids alone still post an
// update, regions build on the task system with the same meshes on 1 and 8 workers, and each
// source gets the entries its rebuild bytes ask for.
#include "Src/Game/Terrain/TerrainDecalCurves.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelTerrainDecalSet.h"
#include "Src/Game/Terrain/World/VoxelTerrainDecalMeshManager.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/Src/Game/Terrain/MeshTestSupport.h"
#include "tests/core/tasks/TaskTestSupport.h"
#include "tests/core/world/MessagingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using namespace Game::Terrain;
using namespace TerrainTest;

struct DecalUpdateLog final : VoxelTerrainDecalUpdateSink
{
    void TakeDecalUpdate(int32_t handle, VoxelTerrainDecalMeshUpdate* update) override { updates.push_back(update); }
    ~DecalUpdateLog()
    {
        for (auto* u : updates)
            u->Release();
    }
    std::vector<VoxelTerrainDecalMeshUpdate*> updates;
};

DecalCubicSegment ManagerStraight(float x0, float z0, float x1, float z1)
{
    return {{x0, z0}, {x0 + (x1 - x0) / 3.0f, z0 + (z1 - z0) / 3.0f}, {x0 + 2.0f * (x1 - x0) / 3.0f, z0 + 2.0f * (z1 - z0) / 3.0f}};
}
} // namespace

TEST(VoxelTerrainDecalMeshManager, AnUpdateOfOnlyNewIdsStillPosts)
{
    PrivateMessageTypes types;
    Messaging::Manager messaging(nullptr, types.registry);
    messaging.Init();
    GridPtr g = MakeGrid(1, 1, 1, 32);
    DecalUpdateLog log;
    VoxelTerrainDecalMeshManager m(3, &messaging, g.get(), &MeshTables(), &log);
    m.BeginUpdate();
    m.RegisterMesh(1, DecalTypeKey());
    m.RegisterMesh(2, DecalTypeKey());
    m.EndUpdate();
    EXPECT_EQ(m.PostedUpdates(), 1u);
    ASSERT_EQ(log.updates.size(), 1u);
    EXPECT_EQ(log.updates[0]->newMeshes.Count(), 2u);
    EXPECT_TRUE(log.updates[0]->meshes.IsEmpty());
    // An update that says nothing posts nothing.
    m.BeginUpdate();
    m.EndUpdate();
    EXPECT_EQ(m.PostedUpdates(), 1u);
    m.BeginUpdate();
    m.ReleaseMesh(2);
    m.EndUpdate();
    ASSERT_EQ(log.updates.size(), 2u);
    EXPECT_EQ(log.updates[1]->releasedMeshes.Count(), 1u);
    messaging.DeliverRemainingMessages();
}

TEST(VoxelTerrainDecalMeshManager, RegionsBuildTheSameMeshesOnOneAndEightWorkers)
{
    GridPtr g = MakeGrid(4, 1, 4, 16);
    FillColumns(*g, [](uint64_t x, uint64_t z) { return 1.5f * std::sin(float(x) * 0.2f) + float(z % 7) * 0.2f; });
    TerrainDecal* decal = new TerrainDecal;
    decal->outline = new TerrainDecalOutline;
    const DecalCubicSegment path[] = {ManagerStraight(-30, -2, 30, -2), ManagerStraight(30, -2, 30, 2), ManagerStraight(30, 2, -30, 2),
                                      ManagerStraight(-30, 2, -30, -2)};
    ASSERT_TRUE(BuildDecalOutline(path, 4, *decal->outline));
    decal->minHeight = -8.0f;
    decal->maxHeight = 8.0f;
    decal->voxelBox = VoxelBox::Make(-31, -8, -3, 31, 8, 3);
    // Four blocks along the path, one piece type each (surface, and transition on the first only).
    DecalPieceType types[4];
    for (int i = 0; i < 4; ++i)
    {
        types[i].decals.PushBack(decal);
        types[i].surfaceMeshId = 10 + 2 * i;
        types[i].transitionMeshId = 11 + 2 * i;
    }
    auto run = [&](std::vector<uint64_t>& counts) {
        DecalUpdateLog log;
        VoxelTerrainDecalMeshManager m(1, nullptr, g.get(), &MeshTables(), &log);
        m.BeginUpdate();
        for (int i = 0; i < 4; ++i)
        {
            m.BeginPiece(nullptr, VoxelBox::Make(-32 + 16 * i, -16, -16, -16 + 16 * i, 16, 16), 0x3F, 2, true);
            m.PieceType(&types[i], true, i == 0);
            m.EndPiece();
        }
        m.EndUpdate();
        ASSERT_EQ(log.updates.size(), 1u);
        const auto& entries = log.updates[0]->meshes;
        ASSERT_EQ(entries.Count(), 5u);  // four surfaces and the first block's transition
        for (const auto& e : entries)
            counts.push_back(e.mesh ? e.mesh->indices.Count() : 0);
        EXPECT_EQ(entries[0].id, 10u);
        EXPECT_EQ(entries[1].id, 11u);
        EXPECT_NE(entries[0].mesh, nullptr);
    };
    std::vector<uint64_t> inline_, one, eight;
    run(inline_);
    RunAsMainTask(1, false, [&] { run(one); });
    RunAsMainTask(8, false, [&] { run(eight); });
    EXPECT_EQ(one, inline_);
    EXPECT_EQ(eight, inline_);
    for (DecalPieceType& t : types)
        t.decals.Clear();
    ReleaseTerrainDecal(decal);
}
