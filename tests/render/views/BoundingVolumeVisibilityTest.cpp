/*
 * Checks bounding volume culling in two ways. The random runs build two worlds from the same
 * draws, let one cull with octree queries and the other with a reference pass, and after each
 * frame compare the culled bits of every row, their copies in the transform stores and the posted
 * visibility records. Both sides must be changed in the same order, since rows are compared by
 * number. The fixture tests use scenes with results worked out by hand to pin down which bits,
 * records and row moves a change causes.
 */
#include "render/views/BoundingVolumeComponentManager.h"

#include "render/views/SceneGraphMessages.h"
#include "render/views/ShadowCasterRegistry.h"
#include "render/views/frCamera.h"
#include "tests/render/views/SceneGraphTestWorld.h"

#include "kestro/src/core/debug/DebugInspectOutput.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace
{
fQuaternion RandomRotation(std::mt19937& rng)
{
    std::normal_distribution<float> n(0.0f, 1.0f);
    float q[4], len = 0.0f;
    for (float& v : q)
    {
        v = n(rng);
        len += v * v;
    }
    len = std::sqrt(len);
    return fQuaternion(q[0] / len, q[1] / len, q[2] / len, q[3] / len);
}

enum class VisibilityForm
{
    Octree,
    BruteForce,
    PackedBoxes,
};

// One world with volumes, run with octree queries or one of the reference passes.
struct VisibilitySide
{
    SceneGraphTestWorld world;
    BoundingVolumeComponentManager volumes;
    // One query switch is set per form; the octree form passes false to the brute-force one. The
    // world is declared before the volumes, so it is built first and destroyed last, which keeps
    // the stores handed to Bind alive as long as the volumes.
    explicit VisibilitySide(VisibilityForm form)
    {
        volumes.Bind(&world.transforms, &world.messaging);
        if (form == VisibilityForm::PackedBoxes)
            volumes.SetPackedBoxQueries(true);
        else
            volumes.SetBruteForceQueries(form == VisibilityForm::BruteForce);
    }
    // The posted visibility records by subset, then dropped.
    std::vector<std::pair<std::vector<uint32_t>, std::vector<uint32_t>>> TakeRecords()
    {
        // One pair per subset. A subset that posted nothing keeps two empty lists, so entries
        // posted by one side alone show up as a difference. The lists are compared in order, not
        // as sets.
        std::vector<std::pair<std::vector<uint32_t>, std::vector<uint32_t>>> out(6);
        for (Messaging::Message* m : world.Posted(VisibilityMessage::kCode))
        {
            auto* v = static_cast<VisibilityMessage*>(m);
            out[v->subset].first.assign(v->record->becameVisible.begin(), v->record->becameVisible.end());
            out[v->subset].second.assign(v->record->becameCulled.begin(), v->record->becameCulled.end());
        }
        world.Drop(VisibilityMessage::kCode);
        return out;
    }
};

// Culling messages of random volumes in the six subsets (entities 1..volumeEntities hold the
// transforms they are placed by).
std::vector<CullingMessage*> RandomCulling(std::mt19937& rng, Messaging::Manager& messaging, uint32_t volumeEntities,
                                           float extent, const SceneGraphTestWorld& w)
{
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<CullingMessage*> out;
    for (uint8_t s = 0; s < 6; ++s)
    {
        if (rng() % 5 == 0)
            continue;  // a subset without a message culls nothing
        CullingMessage* m = CullingMessage::Acquire(&messaging, s);
        const int n = 1 + int(rng() % 3);
        for (int i = 0; i < n; ++i)
        {
            const uint32_t t = w.transforms.GetTransformIndex(1 + rng() % volumeEntities);
            switch (rng() % 4)
            {
            case 0:
                m->spheres.PushBack({t, extent * 0.1f * (u(rng) + 1.0f)});
                break;
            case 1:
            {
                CullingFrustumEntry e;
                e.transformIndex = t;
                frBuildLocalFrustum(e.frustum, 1.0f + 0.5f * u(rng), 1.5f, 0.5f, extent * 0.5f);
                m->frusta.PushBack(e);
                break;
            }
            case 2:
            {
                // The 1.2 keeps h positive: with an extent of 100 it lies between 1 and 11. The
                // box is not centred on its transform: h = 4 gives -4..4, -2..4 and -4..8, with
                // the centre at (0, 1, 2).
                const float h = extent * 0.05f * (u(rng) + 1.2f);
                m->boxes.PushBack({t, {-h, -h * 0.5f, -h}, {h, h, h * 2.0f}});
                break;
            }
            default:
            {
                frFrustumVolume local;
                frBuildLocalFrustum(local, 1.2f, 1.0f, 1.0f, extent * 0.4f);
                // A convex volume carries no transform index, so it is moved to world space before
                // it is pushed. The compiler may pick the order of the three position draws, but
                // both sides run this same code.
                fTransformQ at{RandomRotation(rng), fVector3(extent * u(rng), extent * u(rng), extent * u(rng), 0.0f)};
                frConvexVolume world;
                local.Transform(world, frMatrixOfTransform(at));
                m->convexVolumes.PushBack(world);
            }
            }
        }
        out.push_back(m);
    }
    return out;
}

// The reference side runs `form`; with removals, one volume goes each frame (so rows move).
void ExpectPassesAgree(uint32_t volumeCount, uint32_t frames, uint32_t seed,
                       VisibilityForm form = VisibilityForm::BruteForce, bool removals = false)
{
    auto octree = std::make_unique<VisibilitySide>(VisibilityForm::Octree);
    auto brute = std::make_unique<VisibilitySide>(form);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const float extent = 100.0f;
    // The values are drawn once and given to both sides in the same order, so their rows start out
    // equal.
    for (uint32_t i = 1; i <= volumeCount; ++i)
    {
        const float x = extent * u(rng), y = extent * u(rng), z = extent * u(rng);
        const fQuaternion q = RandomRotation(rng);
        const float c[3] = {u(rng), u(rng), u(rng)};
        // About one volume in fifty gets NaN, the mark for an unknown sphere; the others get a
        // radius from 0.5 to 4.5.
        const float r = rng() % 50 == 0 ? std::nanf("") : 0.5f + 2.0f * (u(rng) + 1.0f);
        for (VisibilitySide* s : {octree.get(), brute.get()})
        {
            s->world.AddGroupedTransform(i, x, y, z, q);
            s->volumes.AddEntity(i, c, r);
            s->volumes.SetSphere(i, c, r);
        }
    }
    for (uint32_t frame = 0; frame < frames; ++frame)
    {
        // b starts as a copy of a, so both sides draw the same culling volumes, each built from
        // its own world's messaging and transforms.
        std::mt19937 a(rng()), b = a;
        std::vector<CullingMessage*> ma = RandomCulling(a, octree->world.messaging, volumeCount, extent, octree->world);
        std::vector<CullingMessage*> mb = RandomCulling(b, brute->world.messaging, volumeCount, extent, brute->world);
        octree->volumes.RunVisibilityPass(ma.data(), ma.size());
        brute->volumes.RunVisibilityPass(mb.data(), mb.size());
        for (CullingMessage* m : ma)
            octree->world.messaging.ReleaseMessage(m);
        for (CullingMessage* m : mb)
            brute->world.messaging.ReleaseMessage(m);
        ASSERT_EQ(octree->volumes.RowCount(), brute->volumes.RowCount());
        uint32_t culledTwo = 0;
        for (uint32_t r = 0; r < octree->volumes.RowCount(); ++r)
        {
            ASSERT_EQ(octree->volumes.RowCulled(r), brute->volumes.RowCulled(r)) << "row " << r << " frame " << frame;
            // The slot is looked up once and used in both stores, which works because both were
            // filled in the same order.
            const uint32_t slot = octree->world.transforms.SlotOfId(octree->volumes.RowTransform(r));
            ASSERT_EQ(octree->world.transforms.VisibilityBits(slot), octree->volumes.RowCulled(r));
            ASSERT_EQ(brute->world.transforms.VisibilityBits(slot), octree->volumes.RowCulled(r));
            culledTwo += (octree->volumes.RowCulled(r) >> 2) & 1;
        }
        EXPECT_EQ(octree->TakeRecords(), brute->TakeRecords()) << "frame " << frame;
        // Two passes that cull nothing would also agree, so a large run must show some rows culled
        // for subset 2 in its first frame.
        if (frame == 0 && volumeCount > 1000)
        {
            EXPECT_GT(culledTwo, 0u);
        }
        // Some volumes move between passes.
        for (int k = 0; k < 20; ++k)
        {
            const EntityID e = 1 + rng() % volumeCount;
            const fTransformQ t{fQuaternion::Identity(), fVector3(extent * u(rng), extent * u(rng), extent * u(rng), 0.0f)};
            // Volumes are removed on both sides together, so asking one side is enough. A removed
            // volume has no row to update.
            if (octree->volumes.FindHandle(e) == BoundingVolumeComponentManager::kNoHandle)
                continue;
            for (VisibilitySide* s : {octree.get(), brute.get()})
            {
                // The store and the bounds get the new transform by separate calls. The row is
                // looked up through the handle, because a removal may have moved it.
                s->world.transforms.SetLocalTransform(e, t);
                const int32_t row = s->volumes.RowOfHandle(s->volumes.FindHandle(e));
                s->volumes.UpdateWorldBounds(uint32_t(row), t);
            }
        }
        if (removals)
        {
            // A row from the front, so the last row moves into it.
            const EntityID gone = octree->volumes.RowEntity(0);
            // The entity id is read once before the loop: after the first removal, row 0 names
            // another entity on that side.
            for (VisibilitySide* s : {octree.get(), brute.get()})
                s->volumes.RemoveEntity(gone);
        }
    }
}

TEST(BoundingVolumeVisibility, PassesOverRandomVolumesInSixSubsetsEqualBruteForce) { ExpectPassesAgree(3000, 20, 21); }

// Each frame ends with a removal, so from the second frame on the sides are compared after rows
// have moved; a box left under its old row would show up as a differing bit.
TEST(BoundingVolumeVisibility, PackedBoxPassesEqualTheOctreeAsVolumesMoveAndGo)
{
    ExpectPassesAgree(3000, 20, 23, VisibilityForm::PackedBoxes, true);
}

TEST(BoundingVolumeVisibility, TwoHundredThousandVolumesPass) { ExpectPassesAgree(200000, 2, 22); }

struct BoundingVolumeFixture : ::testing::Test
{
    SceneGraphTestWorld world;
    BoundingVolumeComponentManager volumes;
    BoundingVolumeFixture() { volumes.Bind(&world.transforms, &world.messaging); }
    // The sphere is centred on the entity's own position, so a volume at x with radius r covers x
    // - r to x + r on that axis.
    void Add(EntityID e, float x, float r = 1.0f)
    {
        world.AddGroupedTransform(e, x, 0, 0);
        const float c[3] = {0, 0, 0};
        volumes.AddEntity(e, c, r);
        volumes.SetSphere(e, c, r);
    }
    // The message is meant for Pass, which releases it after the pass; do not use it or pass it
    // again afterwards.
    CullingMessage* Sphere(uint8_t subset, EntityID at, float r)
    {
        CullingMessage* m = CullingMessage::Acquire(&world.messaging, subset);
        m->spheres.PushBack({world.transforms.GetTransformIndex(at), r});
        return m;
    }
    void Pass(std::vector<CullingMessage*> ms)
    {
        volumes.RunVisibilityPass(ms.data(), ms.size());
        for (CullingMessage* m : ms)
            world.messaging.ReleaseMessage(m);
    }
};

TEST_F(BoundingVolumeFixture, AVolumeSeenForOneSubsetAndNotAnotherIsCulledOnlyThere)
{
    Add(1, 0.0f);
    world.AddTransform(100, 0, 0, 0, 0);
    world.AddTransform(101, 0, 500, 0, 0);
    Pass({Sphere(2, 100, 5.0f), Sphere(4, 101, 5.0f)});
    // The volume spans -1 to 1. Sphere 100 sits on it and sphere 101 is 500 away, so only subset 4
    // culls it: 1 << 4 = 0x10. Subsets without a message leave their bits clear.
    EXPECT_EQ(volumes.RowCulled(0), 0x10);
    EXPECT_EQ(world.transforms.VisibilityBits(world.transforms.FindSlot(1)), 0x10);
    const Messaging::MessageBatch& posted = world.Posted(VisibilityMessage::kCode);
    ASSERT_EQ(posted.Count(), 1u);
    auto* v = static_cast<VisibilityMessage*>(posted[0]);
    EXPECT_EQ(v->subset, 4u);
    ASSERT_EQ(v->record->becameCulled.Count(), 1u);
    world.Drop(VisibilityMessage::kCode);
    // Unchanged bits: no record at all.
    Pass({Sphere(2, 100, 5.0f), Sphere(4, 101, 5.0f)});
    EXPECT_EQ(world.Posted(VisibilityMessage::kCode).Count(), 0u);
    // Subset 2 culled, then a batch without subset 2 makes it visible again.
    Pass({Sphere(2, 101, 5.0f)});
    // Subset 4 has no message now, so its bit is cleared while the bit of subset 2 is set: 0x10
    // becomes 0x04.
    EXPECT_EQ(volumes.RowCulled(0), 0x04);
    world.Drop(VisibilityMessage::kCode);
    Pass({Sphere(4, 100, 5.0f)});
    EXPECT_EQ(volumes.RowCulled(0), 0x00);
    const Messaging::MessageBatch& back = world.Posted(VisibilityMessage::kCode);
    ASSERT_EQ(back.Count(), 1u);
    EXPECT_EQ(static_cast<VisibilityMessage*>(back[0])->record->becameVisible.Count(), 1u);
    world.Drop(VisibilityMessage::kCode);
}

TEST_F(BoundingVolumeFixture, RemovingRowZeroMovesTheLastRowEverywhere)
{
    Add(1, 0.0f);
    Add(2, 10.0f);
    Add(3, 20.0f);
    fLiteArray<EntityID> gone;
    gone.PushBack(1);
    volumes.RemoveComponentFromEntities(gone);
    // Entities 1, 2 and 3 held rows 0, 1 and 2. Entity 3 now fills the gap, and its handle, its
    // octree item and its value in the transform store must all name row 0.
    EXPECT_EQ(volumes.RowEntity(0), 3u);
    EXPECT_EQ(volumes.RowOfHandle(volumes.FindHandle(3)), 0);
    EXPECT_EQ(volumes.RowItem(0)->userId, 0u);
    EXPECT_EQ(world.transforms.SubsetValue(world.transforms.GetTransformIndex(3), 0), 0u);
    EXPECT_EQ(world.transforms.SubsetValue(world.transforms.GetTransformIndex(1), 0), 0xFFFFFFFFull);
}

TEST_F(BoundingVolumeFixture, AVolumeWithoutARadiusStaysOutOfTheOctreeAndCulledUntilItGetsOne)
{
    world.AddTransform(1, 0, 0, 0, 0);
    world.AddTransform(100, 0, 0, 0, 0);
    const float c[3] = {0, 0, 0};
    volumes.AddEntity(1, c, std::nanf(""));
    volumes.UpdateWorldBounds(0, fTransformQ{fQuaternion::Identity(), fVector3(0, 0, 0, 0)});
    EXPECT_EQ(volumes.RowItem(0), nullptr);
    Pass({Sphere(2, 100, 50.0f)});
    // The culling sphere is centred on the volume, yet the bit is set: what the octree does not
    // hold cannot be found visible.
    EXPECT_EQ(volumes.RowCulled(0), 0x04);
    world.Drop(VisibilityMessage::kCode);
    volumes.SetSphere(1, c, 1.0f);
    // Setting the sphere is enough to create the item; no second bounds update is needed.
    ASSERT_NE(volumes.RowItem(0), nullptr);
    Pass({Sphere(2, 100, 50.0f)});
    EXPECT_EQ(volumes.RowCulled(0), 0x00);
    world.Drop(VisibilityMessage::kCode);
    EXPECT_EQ(volumes.AddEntity(1, c, 1.0f), BoundingVolumeComponentManager::kNoHandle);
}

TEST_F(BoundingVolumeFixture, RemovingVolumesThatNeverHadBoundsSkipsTheOctree)
{
    world.AddTransform(1, 0, 0, 0, 0);
    world.AddTransform(2, 0, 5, 0, 0);
    world.AddTransform(3, 0, 9, 0, 0);
    const float c[3] = {0, 0, 0};
    volumes.AddEntity(1, c, std::nanf(""));
    volumes.AddEntity(2, c, 1.0f);
    volumes.AddEntity(3, c, std::nanf(""));
    volumes.SetSphere(2, c, 1.0f);
    fLiteArray<EntityID> gone;
    gone.PushBack(1);
    volumes.RemoveComponentFromEntities(gone);  // row 0 without an item; row 2 (no item) moves in
    EXPECT_EQ(volumes.RowEntity(0), 3u);
    EXPECT_EQ(volumes.RowItem(0), nullptr);
    ASSERT_NE(volumes.RowItem(1), nullptr);
    EXPECT_EQ(volumes.RowItem(1)->userId, 1u);
    gone[0] = 3;
    volumes.RemoveComponentFromEntities(gone);
    EXPECT_EQ(volumes.RowCount(), 1u);
    EXPECT_TRUE(volumes.Octree().CheckInvariants());
}

TEST_F(BoundingVolumeFixture, ThePassKeepsItsBitsInStorageThatGrowsWithTheRows)
{
    // More rows than any stack buffer would hold, in two passes of different sizes.
    world.AddTransform(1000000, 0, 0, 0, 0);
    for (EntityID e = 1; e <= 70000; ++e)
        Add(e, float(e % 1000));
    Pass({Sphere(2, 1000000, 10.0f)});
    uint32_t visible = 0;
    for (uint32_t r = 0; r < volumes.RowCount(); ++r)
        visible += volumes.RowCulled(r) == 0;
    // Each x from 0 to 999 occurs 70 times. The culling radius 10 plus the volume radius 1 reaches
    // x = 11, where the spheres just touch, giving 12 * 70 = 840 visible rows.
    EXPECT_EQ(visible, 12u * 70u);  // x in 0..11 of every thousand (touching counts)
    world.Drop(VisibilityMessage::kCode);
}
} // namespace

namespace
{
struct InspectLines final : DebugInspectOutput
{
    void AddEntry(const fStringA& label) override { entries.push_back(label.CStr()); }
    void AddLine(const fStringA& line) override { lines.push_back(line.CStr()); }
    std::vector<std::string> entries, lines;
};

TEST_F(BoundingVolumeFixture, TheInspectorOffersTheSphereOnlyForAVolume)
{
    Add(1, 0.0f);
    InspectLines with, without;
    volumes.DebugInspect(1, 0, &with);
    // Entity 2 was never added, so it gets the plain line in place of the entry.
    volumes.DebugInspect(2, 0, &without);
    EXPECT_EQ(with.entries, std::vector<std::string>{"  Show Bounding Sphere"});
    EXPECT_TRUE(with.lines.empty());
    EXPECT_EQ(without.lines, std::vector<std::string>{"  No Bounding volume"});
    EXPECT_TRUE(without.entries.empty());
}
} // namespace
