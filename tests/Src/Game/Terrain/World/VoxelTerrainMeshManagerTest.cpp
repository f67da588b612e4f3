// The mesh manager's frame: nothing posted for an idle frame, releases alone, clipped boxes and
// their bounds, one id sequence for both kinds, entries in request order by kind, and the buffers
// going back to their pools with the last reference.
#include "Src/Game/Terrain/VoxelCellCaseTable.h"
#include "Src/Game/Terrain/VoxelCellCornerTable.h"
#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/World/VoxelTerrainFills.h"
#include "Src/Game/Terrain/World/VoxelTerrainMeshManager.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <vector>

using namespace Game::Terrain;

namespace
{
struct UpdateCatcher final : VoxelTerrainUpdateSink
{
    std::vector<VoxelTerrainMeshUpdate*> updates;
    ~UpdateCatcher() override
    {
        for (auto* u : updates)
            u->Release();
    }
    void TakeUpdate(int32_t handle, VoxelTerrainMeshUpdate* update) override
    {
        EXPECT_EQ(handle, 7);
        updates.push_back(update);
    }
};

struct MeshManagerFixture
{
    VoxelCellCornerTable corners;
    VoxelMeshTables tables{VoxelCellCaseTable::BuildRegular(), VoxelCellCaseTable::BuildTransition()};
    std::unique_ptr<VoxelGrid> grid;
    UpdateCatcher sink;
    std::unique_ptr<VoxelTerrainMeshManager> meshes;

    MeshManagerFixture()
    {
        VoxelCellCornerTable::Build(corners);
        grid.reset(VoxelGrid::Create(VoxelGridDesc{1, 1, 1, 64, 0.5f}, &corners));
        TerrainFillFlat(*grid);
        meshes = std::make_unique<VoxelTerrainMeshManager>(7, nullptr, grid.get(), &tables, &sink);
    }
    ~MeshManagerFixture()
    {
        meshes.reset();
        VoxelCellCaseTable::Destroy(const_cast<VoxelCellCaseTable*>(tables.regular));
        VoxelCellCaseTable::Destroy(const_cast<VoxelCellCaseTable*>(tables.transition));
    }
};

VoxelBox Box(int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1)
{
    return VoxelBox{{x0, y0, z0}, {x1, y1, z1}};
}
} // namespace

TEST(VoxelTerrainMeshManager, AnIdleFramePostsNothingAndReleasesAloneComeInRequestOrder)
{
    MeshManagerFixture f;
    f.meshes->ExtractAndPost();
    EXPECT_TRUE(f.sink.updates.empty());
    f.meshes->ReleaseMesh(9);
    f.meshes->ReleaseTransitionMesh(4);
    f.meshes->ReleaseMesh(12);
    f.meshes->ExtractAndPost();
    ASSERT_EQ(f.sink.updates.size(), 1u);
    const VoxelTerrainMeshUpdate& u = *f.sink.updates[0];
    EXPECT_TRUE(u.meshes.IsEmpty());
    EXPECT_TRUE(u.newMeshes.IsEmpty());
    ASSERT_EQ(u.releasedMeshes.Count(), 3u);
    EXPECT_EQ(u.releasedMeshes[0], 9u);
    EXPECT_EQ(u.releasedMeshes[1], 4u);
    EXPECT_EQ(u.releasedMeshes[2], 12u);
    f.meshes->ExtractAndPost();
    EXPECT_EQ(f.sink.updates.size(), 1u);
}

TEST(VoxelTerrainMeshManager, EntriesFollowKindThenRequestOrderWithClippedBoxesAndSharedIds)
{
    MeshManagerFixture f;
    const int64_t a = f.meshes->NewMeshId();
    const int64_t skirt = f.meshes->NewSkirtMeshId();
    const int64_t t = f.meshes->NewTransitionMeshId();
    const int64_t b = f.meshes->NewMeshId();
    EXPECT_EQ(a, 1);
    EXPECT_EQ(skirt, 2);
    EXPECT_EQ(t, 3);
    EXPECT_EQ(b, 4);
    // The grid spans -32..32; the first box reaches past it on every side.
    f.meshes->RequestTransition(t, Box(-32, -32, -32, 0, 0, 0), 2, 0x3F);
    f.meshes->RequestSurface(b, Box(0, -8, 0, 16, 8, 16), 1);
    f.meshes->RequestSurface(a, Box(-48, -48, -48, 48, 48, 48), 4);
    f.meshes->ExtractAndPost();
    ASSERT_EQ(f.sink.updates.size(), 1u);
    const VoxelTerrainMeshUpdate& u = *f.sink.updates[0];
    ASSERT_EQ(u.newMeshes.Count(), 4u);
    EXPECT_EQ(u.newMeshes[1].kind, uint32_t(kVoxelTerrainMeshSkirt));
    EXPECT_EQ(u.newMeshes[2].kind, uint32_t(kVoxelTerrainMeshTerrain));
    ASSERT_EQ(u.meshes.Count(), 3u);
    EXPECT_EQ(u.meshes[0].id, uint64_t(b));
    EXPECT_EQ(u.meshes[1].id, uint64_t(a));
    EXPECT_EQ(u.meshes[2].id, uint64_t(t));
    // Bounds are the clipped box times the voxel size (0.5 m).
    EXPECT_EQ(u.meshes[1].boundsMin.X(), -16.0f);
    EXPECT_EQ(u.meshes[1].boundsMax.Y(), 16.0f);
    EXPECT_EQ(u.meshes[1].boundsMin.W(), 0.0f);
    EXPECT_EQ(u.meshes[0].boundsMax.Z(), 8.0f);
    // The flat ground at y = 0 crosses both surface boxes.
    for (const auto& e : u.meshes)
        ASSERT_NE(e.buffer, nullptr);
    EXPECT_GT(u.meshes[0].buffer->VertexCount(), 0u);
    EXPECT_GT(u.meshes[1].buffer->IndexCount(), 0u);
    EXPECT_EQ(f.meshes->PendingJobs(), 0u);
}

TEST(VoxelTerrainMeshManager, AnUpdateThatOutlivesItsManagerGivesItsBuffersBackIntoLivePools)
{
    MeshManagerFixture f;
    for (int i = 0; i < 40; ++i)
        f.meshes->RequestSurface(f.meshes->NewMeshId(), Box(-32, -8, -32, -16, 8, -16), 1);
    f.meshes->ExtractAndPost();
    ASSERT_EQ(f.sink.updates.size(), 1u);
    // The terrain goes while its update is still held (queued, or on the render side).
    f.meshes.reset();
    EXPECT_GT(f.sink.updates[0]->meshes[0].buffer->VertexCount(), 0u);
    f.sink.updates[0]->Release();
    f.sink.updates.clear();
}

TEST(VoxelTerrainMeshManager, BuffersReturnToTheirPoolsWithTheUpdatesLastReference)
{
    MeshManagerFixture f;
    for (int frame = 0; frame < 3; ++frame)
    {
        for (int i = 0; i < 70; ++i)
            f.meshes->RequestSurface(f.meshes->NewMeshId(), Box(-32, -32, -32, -16, -16, -16), 1);
        f.meshes->ExtractAndPost();
        for (auto* u : f.sink.updates)
            u->Release();
        f.sink.updates.clear();
    }
    // 70 buffers at once need two chunks of 64; later frames reuse them.
    EXPECT_EQ(f.meshes->SurfacePool().HeaderPool().ChunkCount(), 2u);
}

// A skirt tile's bounds are its job box in the skirt's scale (the voxel size without a skirt),
// not its vertices'; a border that made no vertex carries the inverted box.
TEST(VoxelTerrainMeshManager, SkirtTilesTakeTheirJobBoxAndAnEmptyBorderTheInvertedBox)
{
    MeshManagerFixture f;
    const int64_t tile = f.meshes->NewSkirtMeshId();
    const int64_t border = f.meshes->NewSkirtMeshId();
    f.meshes->RequestSkirtTile(tile, Box(64, 0, -64, 128, 0, 0), 2);
    f.meshes->RequestSkirtBorder(border, nullptr, 0);
    f.meshes->ExtractAndPost();
    ASSERT_EQ(f.sink.updates.size(), 1u);
    const VoxelTerrainMeshUpdate& u = *f.sink.updates[0];
    ASSERT_EQ(u.meshes.Count(), 2u);
    EXPECT_EQ(u.meshes[0].id, uint64_t(tile));
    EXPECT_EQ(u.meshes[0].boundsMin.X(), 32.0f);
    EXPECT_EQ(u.meshes[0].boundsMin.Z(), -32.0f);
    EXPECT_EQ(u.meshes[0].boundsMax.X(), 64.0f);
    EXPECT_EQ(u.meshes[0].boundsMax.W(), 0.0f);
    EXPECT_EQ(u.meshes[1].id, uint64_t(border));
    for (int k = 0; k < 4; ++k)
    {
        EXPECT_EQ(u.meshes[1].boundsMin[k], FLT_MAX) << k;
        EXPECT_EQ(u.meshes[1].boundsMax[k], -FLT_MAX) << k;
    }
}
