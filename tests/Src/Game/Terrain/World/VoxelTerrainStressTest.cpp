// Two terrains on the task system, edited every frame while their focus moves, one of them removed
// and added again four times: the frame steps run one task per terrain and each mesh
// manager's jobs in parallel; afterwards the render side holds exactly the meshes the LOD trees do.
#include "Src/Game/Terrain/TerrainEditRecord.h"
#include "Src/Game/Terrain/VoxelTerrainSkirt.h"
#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "Src/Game/Terrain/World/VoxelTerrainLODFocusComponentManager.h"
#include "TerrainWorldTestSupport.h"
#include "tests/core/tasks/TaskTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace TerrainWorldTest;

namespace
{
class VoxelTerrainStress : public ::testing::TestWithParam<uint32_t>
{
};

void CollectLeafIds(const VoxelLODNode* node, std::set<uint64_t>& out)
{
    if (node->IsSplit())
    {
        for (const VoxelLODNode* c : node->children)
            if (c)
                CollectLeafIds(c, out);
        return;
    }
    for (const int64_t id : {node->surfaceId, node->transitionId})
        if (id > 0)
            out.insert(uint64_t(id));
}

void CollectSkirtTileIds(const SkirtLODNode* node, std::set<uint64_t>& out)
{
    if (!node)
        return;
    if (node->IsInternal())
    {
        for (const SkirtLODNode* c : static_cast<const SkirtLODInternal*>(node)->children)
            CollectSkirtTileIds(c, out);
        return;
    }
    const int64_t id = static_cast<const SkirtMeshTile*>(node)->meshId;
    if (id > 0)
        out.insert(uint64_t(id));
}

TerrainEditRecord* StressEdit(uint32_t frame, int8_t value)
{
    const int32_t cx = int32_t(frame * 37 % 200) - 100, cz = int32_t(frame * 53 % 200) - 100;
    auto* e = new TerrainEditRecord(VoxelBox{{cx - 3, -4, cz - 3}, {cx + 4, 4, cz + 4}});
    for (int32_t z = -2; z <= 2; ++z)
        for (int32_t y = -3; y <= 3; ++y)
            for (int32_t x = -2; x <= 2; ++x)
            {
                const int32_t p[3] = {cx + x, y, cz + z};
                e->AddSampleEdit(p, value);
            }
    return e;
}
// A terrain manager with a focus manager, its updates going to a recorded render side.
struct StressWorld
{
    VoxelTerrainComponentManager m;
    VoxelTerrainLODFocusComponentManager focus;
    VoxelTerrainRenderRecorder render;
    StressWorld()
    {
        m.SetServices(nullptr, nullptr, &focus);
        m.SetUpdateSink(&render);
    }
    // The focus entity (50) at a new place; `replace` when it is already there.
    bool PlaceFocus(const VoxelTerrainLODFocusSpec& at, bool replace)
    {
        if (replace)
        {
            fLiteArray<EntityID> gone;
            gone.PushBack(50);
            focus.RemoveComponentFromEntities(gone);
        }
        Entity::NativeAddBatch batch;
        batch.PushBack(Entity::AddComponentRequest<const void*>{50, &at});
        return focus.AddComponentsToEntities(batch, nullptr);
    }
};
} // namespace

TEST_P(VoxelTerrainStress, TwoTerrainsEditedEveryFrameRemovedAndAddedAgain)
{
    RunAsMainTask(GetParam(), false, [] {
        StressWorld world;
        VoxelTerrainComponentManager& m = world.m;
        VoxelTerrainLODFocusComponentManager& focus = world.focus;
        VoxelTerrainRenderRecorder& render = world.render;
        // The second terrain starts empty: its ground is only what the edits write.
        const VoxelTerrainSpec flat = Spec(0, 0), other = Spec(0, -1);
        ASSERT_TRUE(m.AddTerrain(1, &flat, nullptr));
        ASSERT_TRUE(m.AddTerrain(2, &other, nullptr));
        const VoxelTerrainLODFocusSpec start{{0.0f, 0.0f, 0.0f}};
        Entity::NativeAddBatch batch;
        batch.PushBack(Entity::AddComponentRequest<const void*>{50, &start});
        ASSERT_TRUE(focus.AddComponentsToEntities(batch, nullptr));

        // Under ThreadSanitizer a tenth of the frames: each path is still taken many times.
        constexpr uint32_t kFrames = 1000 / (kTaskStressDivisor > 1 ? 10 : 1);
        constexpr uint32_t kReaddEvery = kFrames / 4;
        for (uint32_t frame = 0; frame < kFrames; ++frame)
        {
            // The focus walks a circle: its entry is replaced in place.
            fLiteArray<EntityID> gone;
            gone.PushBack(50);
            focus.RemoveComponentFromEntities(gone);
            const float a = float(frame) * 0.003f;
            const VoxelTerrainLODFocusSpec at{{100.0f * std::cos(a), 5.0f, 100.0f * std::sin(a)}};
            Entity::NativeAddBatch moved;
            moved.PushBack(Entity::AddComponentRequest<const void*>{50, &at});
            ASSERT_TRUE(focus.AddComponentsToEntities(moved, nullptr));

            const int32_t offset[3] = {0, 0, 0};
            m.QueueEdit(1, StressEdit(frame, frame % 2 ? 127 : -127), offset, nullptr);
            m.QueueEdit(2, StressEdit(frame + 7, frame % 3 ? -127 : 127), offset, nullptr);
            m.RunEditTasks();
            m.RunUpdateTasks();
            m.RunDecalTasks();
            m.RunDecalTasks();
            if (frame % kReaddEvery == kReaddEvery - 1)
            {
                fLiteArray<EntityID> remove;
                remove.PushBack(2);
                m.RemoveComponentFromEntities(remove);
                ASSERT_TRUE(m.AddTerrain(2, &other, nullptr));
            }
        }
        // The terrain added last has announced nothing yet: one more update posts its ids.
        m.RunUpdateTasks();
        m.ForEachTerrain([&](const VoxelTerrainObject& t) {
            std::set<uint64_t> held;
            for (uint32_t r = 0; r < t.LODTree()->RootCount(); ++r)
                if (const VoxelLODNode* root = t.LODTree()->Root(r))
                    CollectLeafIds(root, held);
            std::set<uint64_t> shown;
            render.ForEachMesh(t.RenderHandle(), [&](uint64_t id, const VoxelTerrainRenderRecorder::Mesh&) { shown.insert(id); });
            EXPECT_EQ(held, shown) << "terrain " << t.Entity();
            if (t.Entity() == 1)
            {
                EXPECT_FALSE(held.empty());
            }
        });
        m.SetUpdateSink(nullptr);
        m.Shutdown();
    });
}

// A terrain with a skirt, edited every frame while the focus spirals out from the grid's centre
// far over the skirt: skirt tiles and border meshes are extracted in parallel with the voxel
// meshes; afterwards the render side holds exactly the ids of the LOD leaves, the skirt's tiles
// and its border sides.
TEST_P(VoxelTerrainStress, ASkirtTerrainFlownOverFromItsCentreOutOverTheSkirt)
{
    RunAsMainTask(GetParam(), false, [] {
        StressWorld world;
        VoxelTerrainComponentManager& m = world.m;
        const VoxelTerrainSpec noise = Spec(0, 3, nullptr, 1);  // noise ground, 8192-voxel skirt
        ASSERT_TRUE(m.AddTerrain(1, &noise, nullptr));
        ASSERT_NE(m.GetVoxelTerrain(1)->Skirt(), nullptr);

        constexpr uint32_t kFrames = 300 / (kTaskStressDivisor > 1 ? 10 : 1);
        for (uint32_t frame = 0; frame < kFrames; ++frame)
        {
            const float t = float(frame) / float(kFrames);
            const float a = t * 12.0f, r = 20.0f + 2500.0f * t;
            ASSERT_TRUE(world.PlaceFocus(VoxelTerrainLODFocusSpec{{r * std::cos(a), 5.0f, r * std::sin(a)}}, frame > 0));
            const int32_t offset[3] = {0, 0, 0};
            m.QueueEdit(1, StressEdit(frame, frame % 2 ? 127 : -127), offset, nullptr);
            m.RunEditTasks();
            m.RunUpdateTasks();
            m.RunDecalTasks();
        }
        const VoxelTerrainObject& t = *m.GetVoxelTerrain(1);
        std::set<uint64_t> held;
        for (uint32_t r = 0; r < t.LODTree()->RootCount(); ++r)
            if (const VoxelLODNode* root = t.LODTree()->Root(r))
                CollectLeafIds(root, held);
        const VoxelTerrainSkirt& skirt = *t.Skirt();
        uint64_t skirtIds = 0;
        for (uint32_t r = 0; r < skirt.RootCount(); ++r)
            CollectSkirtTileIds(skirt.LODRoot(r), held);
        for (const SkirtBorderSource* source : skirt.BorderSources())
            for (const int64_t id : source->borderMeshIds)
                if (id > 0)
                    held.insert(uint64_t(id));
        std::set<uint64_t> shown;
        world.render.ForEachMesh(t.RenderHandle(), [&](uint64_t id, const VoxelTerrainRenderRecorder::Mesh& mesh) {
            shown.insert(id);
            skirtIds += mesh.kind == kVoxelTerrainMeshSkirt;
        });
        EXPECT_EQ(held, shown);
        EXPECT_GT(skirtIds, 4u);
        m.SetUpdateSink(nullptr);
        m.Shutdown();
    });
}

INSTANTIATE_TEST_SUITE_P(Workers, VoxelTerrainStress, ::testing::Values(1u, 8u));
