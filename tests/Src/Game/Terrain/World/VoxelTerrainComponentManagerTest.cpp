// The terrain manager: grid sizes, refusals and empty answers, queries across terrains, queued
// edits with their messages and body hand-overs, and a park-sized terrain from a height map that
// settles around its focus into welded meshes whose surface meets the imported heights.
#include "data/xml/fXMLNode.h"
#include "Src/Game/Terrain/TerrainEditRecord.h"
#include "Src/Game/Terrain/VoxelLODDistanceTable.h"
#include "Src/Game/Terrain/World/VoxelTerrainComponentManager.h"
#include "Src/Game/Terrain/World/VoxelTerrainLODFocusComponentManager.h"
#include "Src/Game/Terrain/World/VoxelTerrainMeshManager.h"
#include "TerrainWorldTestSupport.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "tests/core/world/MessagingTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

using namespace TerrainWorldTest;

namespace
{
// The batch carries only the address of the specification, so the caller's object must live until
// the manager has handled the batch. The pointer is untyped as well: a terrain manager must be
// given a VoxelTerrainSpec and a focus manager a VoxelTerrainLODFocusSpec, and the compiler cannot
// check the pairing.
Entity::NativeAddBatch OneRow(EntityID entity, const void* spec)
{
    Entity::NativeAddBatch batch;
    batch.PushBack(Entity::AddComponentRequest<const void*>{entity, spec});
    return batch;
}

// Edits run before updates, so one call is enough for a queued edit to reach the update sink. The
// carve at the end of the park test relies on this when it expects one more update after a single
// frame.
void RunFrame(VoxelTerrainComponentManager& m)
{
    m.RunEditTasks();
    m.RunUpdateTasks();
    m.RunDecalTasks();
    m.RunDecalTasks();
}

// The caller owns the returned record until it passes it to QueueEdit, which takes over that
// reference. Samples in the box but outside the ball are not written: r = 1 writes the centre and
// its six direct neighbours, not the box's 27 samples.
TerrainEditRecord* SphereEdit(int32_t cx, int32_t cy, int32_t cz, int32_t r, int8_t value)
{
    // The box's upper corner is exclusive, hence the + 1: r = 3 around 0 gives -3 to 4, which
    // holds the samples -3 to 3.
    auto* e = new TerrainEditRecord(VoxelBox{{cx - r, cy - r, cz - r}, {cx + r + 1, cy + r + 1, cz + r + 1}});
    for (int32_t z = -r; z <= r; ++z)
        for (int32_t y = -r; y <= r; ++y)
            for (int32_t x = -r; x <= r; ++x)
                if (x * x + y * y + z * z <= r * r)
                {
                    const int32_t p[3] = {cx + x, cy + y, cz + z};
                    e->AddSampleEdit(p, value);
                }
    return e;
}
} // namespace

TEST(VoxelTerrainComponentManager, GridSizesGiveTheirBoundsAndAtLeastNineLevels)
{
    // Size 7 lies beyond the run from 0 to 3 and is still accepted, with the same extents as size
    // 1.
    const struct
    {
        int32_t gridSize;
        int32_t halfXZ, halfY;
    } cases[] = {{0, 128, 128}, {1, 256, 128}, {2, 512, 128}, {3, 1024, 256}, {7, 256, 128}};
    for (const auto& c : cases)
    {
        VoxelTerrainComponentManager m;
        const VoxelTerrainSpec spec = Spec(c.gridSize, -1);
        ASSERT_TRUE(m.AddTerrain(10, &spec, nullptr));
        const VoxelGrid* g = m.GetVoxelTerrain(10)->Grid();
        ASSERT_NE(g, nullptr);
        // X is checked at its low end and Z at its high end, since both share halfXZ. The maximum
        // is one past the last sample: 128 here for size 0, while the world bounds in the next
        // test end at 127.
        EXPECT_EQ(g->Bounds().min[0], -c.halfXZ) << c.gridSize;
        EXPECT_EQ(g->Bounds().max[2], c.halfXZ) << c.gridSize;
        EXPECT_EQ(g->Bounds().min[1], -c.halfY) << c.gridSize;
        EXPECT_EQ(g->Bounds().max[1], c.halfY) << c.gridSize;
        // The level count does not grow with the grid: widths from 256 to 2048 voxels give the
        // same nine levels.
        EXPECT_EQ(m.GetVoxelTerrain(10)->LODTree()->Distances()->levelCount, 9u);
    }
}

TEST(VoxelTerrainComponentManager, RefusalsAndTheEmptyAnswersOfEntitiesWithoutATerrain)
{
    VoxelTerrainComponentManager m;
    const VoxelTerrainSpec spec = Spec(0, 0);
    fStringA error;
    ASSERT_TRUE(m.AddComponentsToEntities(OneRow(5, &spec), &error));
    // A second terrain for the same entity is refused with a message, and the first one stays in
    // place.
    EXPECT_FALSE(m.AddComponentsToEntities(OneRow(5, &spec), &error));
    EXPECT_STREQ(error.CStr(), "Entity already has a voxel terrain");
    EXPECT_EQ(m.TerrainCount(), 1u);

    fVector4 lo, hi;
    m.GetWorldBounds(5, lo, hi);
    EXPECT_EQ(lo.X(), -128.0f);
    EXPECT_EQ(hi.Y(), 127.0f);
    // Without a terrain the answer is an inverted box, with its minimum at FLT_MAX and its maximum
    // at -FLT_MAX, so merging it into another box changes nothing.
    m.GetWorldBounds(6, lo, hi);
    EXPECT_EQ(lo.X(), FLT_MAX);
    EXPECT_EQ(hi.W(), -FLT_MAX);
    EXPECT_TRUE(m.GetVoxelRegionOfBox(6, fVector3(0, 0, 0), fVector3(1, 1, 1), 1.0f).IsEmpty());
    // The nines show that the call really writes zeros for a missing terrain instead of leaving
    // the output alone. The OR below is zero only if all three coordinates are.
    int32_t c[3] = {9, 9, 9};
    m.GetClosestVoxelCoordToWorldPoint(6, fVector3(3, 3, 3), c);
    EXPECT_EQ(c[0] | c[1] | c[2], 0);
    // 2.5 gives 2 and -3.5 gives -4, which rules out both cutting towards zero (-3) and rounding
    // halves away from it (3). The result is not limited to the grid, and 1e30 saturates because
    // converting an out-of-range float to an integer is undefined in C++.
    m.GetClosestVoxelCoordToWorldPoint(5, fVector3(2.5f, -3.5f, 1e30f), c);
    EXPECT_EQ(c[0], 2);
    EXPECT_EQ(c[1], -4);
    EXPECT_EQ(c[2], INT32_MAX);
    EXPECT_EQ(m.GetVoxelTerrain(6), nullptr);

    // Edits for an entity without a terrain are dropped and released at once.
    auto* batch = SphereEdit(0, 0, 0, 2, -127);
    // The extra reference keeps the record alive after QueueEdit has dropped the one it was
    // handed, so that its count can still be read. The completion is held the same way.
    batch->AddRef();
    auto* done = new TerrainEditCompletion();
    done->AddRef();
    const int32_t offset[3] = {0, 0, 0};
    m.QueueEdit(6, batch, offset, done);
    EXPECT_EQ(batch->RefCount(), 1u);
    batch->Release();
    done->Release();

    fLiteArray<EntityID> remove;
    // Removing an entity that has no terrain is a quiet no-op, and the count stays at 1.
    remove.PushBack(6);
    m.RemoveComponentFromEntities(remove);
    EXPECT_EQ(m.TerrainCount(), 1u);
    remove[0] = 5;
    m.RemoveComponentFromEntities(remove);
    EXPECT_EQ(m.TerrainCount(), 0u);
}

TEST(VoxelTerrainComponentManager, RayCastsKeepTheNearestTerrainWhateverTheMapOrder)
{
    VoxelTerrainComponentManager none;
    // The preset values show that a miss leaves the caller's hit untouched.
    VoxelTerrainRayHit hit{77, 5.0f};
    EXPECT_FALSE(none.RayCastAll(fVector3(0, 50, 0), fVector3(0, -1, 0), 1000.0f, hit));
    EXPECT_EQ(hit.entity, 77u);
    EXPECT_TRUE(none.CoarseSphereOutsideAllTerrainsTest(fVector3(0, 0, 0), 5.0f));

    RunFolder run;
    run.WriteGrey("black.pgm", 4, 4, [](uint32_t, uint32_t) { return 0; });
    // Keeping simply the first or the last terrain visited would pass one of these rounds but fail
    // the other.
    for (const bool flatFirst : {true, false})
    {
        VoxelTerrainComponentManager m;
        const VoxelTerrainSpec flat = Spec(0, 0), low = Spec(0, 2, "black.pgm");
        // Entity ids decide the map order; the flat ground (y = 0) is nearer than the black one (-128).
        ASSERT_TRUE(m.AddTerrain(flatFirst ? 1 : 2, &flat, nullptr));
        ASSERT_TRUE(m.AddTerrain(flatFirst ? 2 : 1, &low, nullptr));
        // The hit still holds a distance from before, 5 in the first round and 50 in the second.
        // The cast must therefore go by its own limit of 1000 and not treat the incoming distance
        // as one.
        ASSERT_TRUE(m.RayCastAll(fVector3(-100.5f, 50, -100.5f), fVector3(0, -1, 0), 1000.0f, hit));
        EXPECT_EQ(hit.entity, flatFirst ? 1u : 2u);
        EXPECT_NEAR(hit.distance, 50.0f, 1e-3f);
        VoxelTerrainCoarseRayHit coarse{};
        ASSERT_TRUE(m.CoarseRayCastAll(fVector3(-100.5f, 50, -100.5f), fVector3(0, -1, 0), 1000.0f, coarse));
        EXPECT_EQ(coarse.entity, flatFirst ? 1u : 2u);
        // Both spheres lie within the grids' boxes, so the answer depends on the ground and not on
        // the bounds. The second spans y -65 to -55, above the black terrain but under the flat
        // one, and one such terrain is enough for false.
        EXPECT_TRUE(m.CoarseSphereOutsideAllTerrainsTest(fVector3(0, 40, 0), 5.0f));
        EXPECT_FALSE(m.CoarseSphereOutsideAllTerrainsTest(fVector3(0, -60, 0), 5.0f));
    }
}

TEST(VoxelTerrainComponentManager, QueuedEditsApplyInOrderPostTheChangeAndHandOverTheBody)
{
    // Locals are destroyed in reverse order, so the registry and the messaging manager outlive the
    // terrain manager that is given their address.
    PrivateMessageTypes types;
    Messaging::Manager messaging(nullptr, types.registry);
    messaging.Init();
    VoxelTerrainComponentManager m;
    m.SetServices(&messaging, nullptr, nullptr);
    const VoxelTerrainSpec spec = Spec(0, 0);
    ASSERT_TRUE(m.AddTerrain(3, &spec, nullptr));
    VoxelTerrainObject& t = *m.GetVoxelTerrain(3);
    EXPECT_EQ(t.PostedVolumeChanges(), 0u);

    // The records are built around the origin; this offset moves them to their place when they are
    // applied.
    const int32_t offset[3] = {10, -5, 20};
    auto* first = SphereEdit(0, 0, 0, 3, 127);   // air at (10, -5, 20)
    auto* second = SphereEdit(0, 0, 0, 1, -127);  // then ground at its centre again
    auto* done = new TerrainEditCompletion();
    done->AddRef();
    m.QueueEdit(3, first, offset, nullptr);
    m.QueueEdit(3, second, offset, done);
    m.QueueEdit(3, new TerrainEditRecord(VoxelBox{{0, 0, 0}, {4, 4, 4}}), offset, nullptr);  // no writes: skipped
    EXPECT_EQ(t.PendingEditCount(), 3u);
    m.RunEditTasks();
    EXPECT_EQ(t.PendingEditCount(), 0u);
    EXPECT_TRUE(done->Applied());
    done->Release();
    // The centre is written by both edits and must end as ground, which fails if they run in
    // reverse. The ring sample is 2 away, inside the first ball (r = 3) but outside the second (r
    // = 1), so it stays air. Positive samples are air, the rest ground.
    const int32_t centre[3] = {10, -5, 20}, ring[3] = {12, -5, 20};
    EXPECT_LE(t.Grid()->ReadSample(centre), 0);
    EXPECT_GT(t.Grid()->ReadSample(ring), 0);
    // Three edits were queued but two changes are posted, as the record without writes posts none.
    EXPECT_EQ(t.PostedVolumeChanges(), 2u);
    ASSERT_NE(t.Body(), nullptr);
    EXPECT_EQ(t.Body()->CollectCount(0), 2u);
    EXPECT_EQ(t.Body()->CollectCount(1), 2u);
    // The addresses are compared: the shape refers to the terrain's own grid, not to a copy.
    EXPECT_EQ(t.Body()->TerrainShape()->Grid(), t.Grid());
}

TEST(VoxelTerrainComponentManager, AParkFromAHeightMapSettlesIntoWeldedMeshesOnTheImportedHeights)
{
    RunFolder run;
    // The grey stays between 60 and 182 and so fits a byte. Imported heights are half the local
    // grey, which puts the ground between about y -98 and -37, well below the rays' start at 120.
    auto grey = [](uint32_t u, uint32_t v) {
        const float x = float(u), z = float(v);
        return uint8_t(120.0f + 60.0f * std::sin(x * 0.05f) * std::cos(z * 0.04f) + 0.2f * float((u * 7 + v * 3) % 11));
    };
    // The picture has one pixel for each column of the size 0 grid, so pixel u belongs to world x
    // = u - 128.
    run.WriteGrey("park.pgm", 256, 256, grey);
    VoxelTerrainComponentManager m;
    VoxelTerrainLODFocusComponentManager focus;
    const VoxelTerrainLODFocusSpec focusSpec{{20.0f, 0.0f, -30.0f}};
    ASSERT_TRUE(focus.AddComponentsToEntities(OneRow(90, &focusSpec), nullptr));
    EXPECT_FALSE(focus.AddComponentsToEntities(OneRow(90, &focusSpec), nullptr));
    m.SetServices(nullptr, nullptr, &focus);
    VoxelTerrainRenderRecorder render(true);
    m.SetUpdateSink(&render);
    const VoxelTerrainSpec spec = Spec(0, 2, "park.pgm");
    ASSERT_TRUE(m.AddTerrain(4, &spec, nullptr));
    VoxelTerrainObject& t = *m.GetVoxelTerrain(4);

    // The loop runs at least one frame and at most 400; the assertion after it tells a settled
    // tree from a spent budget.
    int frames = 0;
    do
        RunFrame(m);
    while (!t.LODTree()->Settled() && ++frames < 400);
    ASSERT_TRUE(t.LODTree()->Settled());
    EXPECT_GT(render.Totals(t.RenderHandle(), kVoxelTerrainMeshTerrain).triangles, 1000u);

    // Every inner edge joins an even number of triangles; the open rim lies on the grid's sides.
    Weld weld;
    // Vertices weld only if their positions match exactly, so a crack between neighbouring leaves
    // shows up as edges used once.
    render.ForEachMesh(t.RenderHandle(), [&](uint64_t, const VoxelTerrainRenderRecorder::Mesh& mesh) { weld.Add(mesh); });
    uint64_t odd = 0;
    for (const auto& [edge, uses] : weld.edges.Counts())
    {
        if (uses % 2 == 0)
            continue;
        // The rim is a margin of 16 voxels, x or z below -112 or above 111. Height is not
        // considered, so an open edge elsewhere counts as an error at whatever y it lies.
        auto nearSide = [&](uint32_t id) {
            const auto& p = weld.ids.points[id];
            return p[0] < -128 + 16 || p[0] > 127 - 16 || p[2] < -128 + 16 || p[2] > 127 - 16;
        };
        odd += !(nearSide(edge.first) || nearSide(edge.second));
    }
    EXPECT_EQ(odd, 0u);

    // Rays down the columns meet the imported heights.
    for (uint32_t v = 3; v < 256; v += 23)
        for (uint32_t u = 5; u < 256; u += 19)
        {
            // An even grey of 120 would give 9 * 120 / 18 = 60, so ground at y = -68, which the
            // ray meets after 188.
            const float expected = -128.0f + ImportedHeight(u, v, 256, 256, grey);
            VoxelTerrainRayHit hit{};
            ASSERT_TRUE(m.RayCastAll(fVector3(float(u) - 128.0f, 120.0f, float(v) - 128.0f), fVector3(0, -1, 0), 400.0f, hit));
            EXPECT_NEAR(120.0f - hit.distance, expected, 0.01f) << u << "," << v;
        }

    // A queued edit re-extracts only the leaves its region touches.
    const uint64_t before = render.UpdatesApplied();
    VoxelTerrainMeshUpdate* seen = nullptr;
    // Passes updates on to the recorder, so its count keeps running, and remembers the latest one
    // for inspection.
    struct Catch final : VoxelTerrainUpdateSink
    {
        VoxelTerrainMeshUpdate** out;
        VoxelTerrainRenderRecorder* render;
        void TakeUpdate(int32_t h, VoxelTerrainMeshUpdate* u) override
        {
            // This reference is taken before forwarding, because the update must outlive the
            // recorder's handling of it. The test releases it after the checks.
            u->AddRef();
            *out = u;
            render->TakeUpdate(h, u);
        }
    } catcher;
    catcher.out = &seen;
    catcher.render = &render;
    t.MeshManager()->SetSink(&catcher);
    const int32_t offset[3] = {0, 0, 0};
    // Only the column x = 0, z = 0 is written, but the region covers -3 to 3 on both axes. Grown
    // by one, that gives the -4 to 4 used in the checks below.
    const VoxelBox region{{-3, -40, -3}, {4, 40, 4}};
    auto* carve = new TerrainEditRecord(region);
    for (int32_t y = -40; y < 40; ++y)
    {
        const int32_t p[3] = {0, y, 0};
        carve->AddSampleEdit(p, 127);
    }
    m.QueueEdit(4, carve, offset, nullptr);
    RunFrame(m);
    // Exactly one update can be expected because the tree had settled before.
    ASSERT_EQ(render.UpdatesApplied(), before + 1);
    ASSERT_NE(seen, nullptr);
    ASSERT_FALSE(seen->meshes.IsEmpty());
    for (const auto& e : seen->meshes)
    {
        // Leaf boxes in voxels (voxel size 1) overlap the changed box (grown by one).
        EXPECT_LE(e.boundsMin.X(), 4.0f);
        EXPECT_GE(e.boundsMax.X(), -4.0f);
        EXPECT_LE(e.boundsMin.Z(), 4.0f);
        EXPECT_GE(e.boundsMax.Z(), -4.0f);
    }
    seen->Release();
    // The catcher is a local that dies before the terrain manager, so the mesh manager must not
    // keep pointing at it.
    t.MeshManager()->SetSink(&render);
}

TEST(VoxelTerrainComponentManager, TheParkBoundsFindTheTerrainAndItsDecalsBehindTheRegionLock)
{
    VoxelTerrainComponentManager m;
    const VoxelTerrainSpec spec = Spec(0, 0);
    ASSERT_TRUE(m.AddTerrain(8, &spec, nullptr));
    EXPECT_EQ(m.ParkLookup()->GetVoxelTerrain(9), nullptr);
    ParkBoundsTerrain* terrain = m.ParkLookup()->GetVoxelTerrain(8);
    ASSERT_EQ(terrain, m.GetVoxelTerrain(8));
    // Each edge lists three points and leaves out its end, which is the first point of the next
    // edge; the last one closes at (0, 0).
    const TerrainDecalEdge square[4] = {{{0, 0}, {1, 0}, {2, 0}}, {{3, 0}, {3, 1}, {3, 2}},
                                        {{3, 3}, {2, 3}, {1, 3}}, {{0, 3}, {0, 2}, {0, 1}}};
    // The decal system is changed with the region list lock held, and the lock is released before
    // the manager's own calls.
    terrain->RegionListLock().Lock();
    const int64_t a = terrain->DecalSystem().AddDecal(square, 4, TerrainDecalMaterial{}, -5.0f, 5.0f);
    const int64_t b = terrain->DecalSystem().AddDecal(square, 4, TerrainDecalMaterial{}, -5.0f, 5.0f);
    terrain->RegionListLock().Unlock();
    // Two identical decals are not merged; each gets its own id.
    EXPECT_NE(a, b);
    VoxelTerrainRenderRecorder render;
    EXPECT_EQ(m.GetVoxelTerrain(8)->Summarise(render).decals, 2u);
    m.RemoveDecal(8, uint64_t(a));
    // Entity 9 has no terrain, so this valid decal id removes nothing and one decal remains.
    m.RemoveDecal(9, uint64_t(b));
    EXPECT_EQ(m.GetVoxelTerrain(8)->Summarise(render).decals, 1u);
}

// The configuration's LOD settings are clamped; a multiplier that is not a number reads as its
// default (a rate of 0 would leave a park at a handful of coarse leaves).
TEST(VoxelTerrainComponentManager, LODSettingsAreClampedAndNaNReadsAsTheDefault)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The rows pin the ranges 1 to 5, 2 to 5 and 4 to 64. NaN needs a case of its own, since
    // comparisons with it are false and it can slip through a plain clamp. The last row sits on
    // the lower limits, which are also what NaN yields.
    const struct
    {
        float first, interval;
        int32_t rate;
        float wantFirst, wantInterval;
        int32_t wantRate;
    } cases[] = {{0.0f, 0.0f, 0, 1.0f, 2.0f, 4}, {9.0f, 9.0f, 1000, 5.0f, 5.0f, 64}, {nan, nan, -5, 1.0f, 2.0f, 4},
                 {2.5f, 3.0f, 16, 2.5f, 3.0f, 16}, {1.0f, 2.0f, 4, 1.0f, 2.0f, 4}};
    for (const auto& c : cases)
    {
        VoxelTerrainComponentManager terrains;
        terrains.SetLODSettings(c.first, c.interval, c.rate);
        EXPECT_EQ(terrains.Shared().firstDistanceMultiplier, c.wantFirst) << c.first;
        EXPECT_EQ(terrains.Shared().intervalMultiplier, c.wantInterval) << c.interval;
        EXPECT_EQ(terrains.Shared().lodTransitionRate, c.wantRate) << c.rate;
    }
}

// A preset loads into the embedded settings object; a malformed key reads as 0 there and reaches
// the terrains clamped.
TEST(VoxelTerrainComponentManager, TheEmbeddedLODSettingsReachTheTerrainsClamped)
{
    VoxelTerrainComponentManager terrains;
    fXMLNode* element = fXMLNode::Create(nullptr);
    element->SetAttribute(fStringA("FirstDistanceMultiplier"), fStringA("abc"));
    element->SetAttribute(fStringA("IntervalMultiplier"), fStringA("3.5"));
    element->SetAttribute(fStringA("LODTransitionRate"), fStringA("-"));
    // Loading succeeds despite the two malformed values and copies the numbers out, so the element
    // can be deleted before they are applied.
    ASSERT_TRUE(terrains.LodSettings().Load(element));
    fXMLNode::Delete(element);
    // The settings object keeps the raw 0; clamping to 1 happens only when the settings are
    // applied to the terrains.
    EXPECT_EQ(terrains.LodSettings().firstDistanceMultiplier, 0.0f);
    terrains.ApplyLodSettings();
    EXPECT_EQ(terrains.Shared().firstDistanceMultiplier, 1.0f);
    EXPECT_EQ(terrains.Shared().intervalMultiplier, 3.5f);
    EXPECT_EQ(terrains.Shared().lodTransitionRate, 4);
}
