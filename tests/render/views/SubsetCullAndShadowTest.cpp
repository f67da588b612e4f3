/*
 * Checks how culling volumes are gathered into messages and what those messages do to visibility.
 * Entities with a culling volume join a subset, and one build call posts a message per subset in
 * use. The shadow registry adds, for its cameras and lights, convex volumes that reach back toward
 * the light, posted to subset 2. One test feeds both kinds of message to a visibility pass, and
 * the last checks the caster volume geometry on random points. Messages stay queued until a test
 * drops them, so a drop has to separate two builds.
 */
#include "render/views/BoundingVolumeComponentManager.h"
#include "render/views/CullingVolumeComponentManagers.h"
#include "render/views/SceneGraphMessages.h"
#include "render/views/ShadowCasterRegistry.h"
#include "render/views/SubsetCullComponentManager.h"
#include "render/views/frCamera.h"
#include "tests/render/views/SceneGraphTestWorld.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{
struct SubsetCullFixture : ::testing::Test
{
    SceneGraphTestWorld world;
    CullingSphereComponentManager spheres;
    CullingFrustumComponentManager frusta;
    CullingBoxComponentManager boxes;
    SubsetCullComponentManager subsets;
    SubsetCullFixture() { subsets.Bind(&world.transforms, &world.messaging, &spheres, &frusta, &boxes); }
    // Returns the first queued message for the subset, or null when there is none. It searches the
    // undelivered messages, so it must be called before the drop.
    CullingMessage* PostedFor(uint32_t subset)
    {
        for (Messaging::Message* m : world.Posted(CullingMessage::kCode))
            if (static_cast<CullingMessage*>(m)->subset == subset)
                return static_cast<CullingMessage*>(m);
        return nullptr;
    }
};

TEST_F(SubsetCullFixture, EachSubsetInUseGetsOneMessageWithItsVolumes)
{
    world.AddTransform(1);
    world.AddTransform(2);
    world.AddTransform(3);
    // Stored straight into the row table, without going through a component spec.
    spheres.rows.Set(1, 5.0f);
    subsets.AddEntity(1, 1);
    const CullingFrustumSpec f{90.0f, 1.5f, 0.5f, 100.0f};
    Entity::NativeAddBatch batch;
    // The batch holds a pointer to the spec, which therefore has to live until the add call
    // returns.
    batch.PushBack({2, &f});
    frusta.AddComponentsToEntities(batch, nullptr);
    // The spec gives the angle in degrees and the row keeps radians: 90 becomes pi / 2.
    EXPECT_FLOAT_EQ(frusta.rows.Find(2)->fieldOfView, 1.5707963f);
    subsets.AddEntity(2, 1);
    boxes.rows.Set(3, CullingBoxSpec{{-1, -1, -1}, {1, 1, 1}});  // no subset: contributes nothing
    // Counts messages, not volumes: the sphere and the frustum share subset 1 and so share one
    // message.
    EXPECT_EQ(subsets.BuildCullingMessages(), 1u);
    CullingMessage* m = PostedFor(1);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->spheres.Count(), 1u);
    // The message refers to the volume's transform index, not to its entity.
    EXPECT_EQ(m->spheres[0].transformIndex, world.transforms.GetTransformIndex(1));
    EXPECT_EQ(m->spheres[0].radius, 5.0f);
    ASSERT_EQ(m->frusta.Count(), 1u);
    EXPECT_EQ(m->frusta[0].frustum.planeCount, 6);
    EXPECT_EQ(m->boxes.Count(), 0u);
    world.Drop(CullingMessage::kCode);
    // A kept message comes back empty and refills without growing.
    const uint64_t capacity = m->spheres.Capacity();
    EXPECT_EQ(subsets.BuildCullingMessages(), 1u);
    CullingMessage* again = PostedFor(1);
    // The same object is used again after the drop, which is why m could still be read above.
    EXPECT_EQ(again, m);
    // One sphere, not two: the previous contents were cleared before refilling.
    EXPECT_EQ(again->spheres.Count(), 1u);
    EXPECT_EQ(again->spheres.Capacity(), capacity);
    world.Drop(CullingMessage::kCode);
}

TEST_F(SubsetCullFixture, SubsetsOutOfRangeMakeNoRecordAndTheFirstSubsetStays)
{
    world.AddTransform(1);
    EXPECT_FALSE(subsets.AddEntity(1, 6));
    EXPECT_FALSE(subsets.AddEntity(1, 255));
    // An entity without a record reports -1, which keeps it apart from subset 0.
    EXPECT_EQ(subsets.SubsetOf(1), -1);
    const SubsetCullSpec big{0x107};  // low 8 bits: 7
    Entity::NativeAddBatch batch;
    batch.PushBack({1, &big});
    subsets.AddComponentsToEntities(batch, nullptr);
    EXPECT_EQ(subsets.SubsetOf(1), -1);
    EXPECT_TRUE(subsets.AddEntity(1, 0));
    // An entity holds one subset at a time; a second add is refused and leaves the first in place.
    EXPECT_FALSE(subsets.AddEntity(1, 3));
    EXPECT_EQ(subsets.SubsetOf(1), 0);
    subsets.MoveToRenderSubset(1);
    EXPECT_EQ(subsets.SubsetCount(0), 0u);
    EXPECT_EQ(subsets.SubsetCount(2), 1u);
    // Repeating the move changes nothing, and the entity is not counted twice.
    subsets.MoveToRenderSubset(1);
    EXPECT_EQ(subsets.SubsetCount(2), 1u);
    frusta.SetNear(1, 3.0f);  // no row: nothing
    EXPECT_EQ(frusta.rows.Find(1), nullptr);
}

// Lets a test turn shadows off between two builds by flipping one member.
struct ShadowSwitchStub final : ShadowCasterSwitch
{
    bool on = true;
    bool ShadowsEnabled() const override { return on; }
};

// A registry on the fixture's transforms and frusta, behind its own switch.
struct ShadowCasterRegistryFixture : SubsetCullFixture
{
    ShadowCasterRegistry registry;
    ShadowSwitchStub sw;
    ShadowCasterRegistryFixture()
    {
        registry.Attach(&world.transforms);
        registry.SetFrustumSource(&frusta);
        registry.SetSwitch(&sw);
    }
};

TEST_F(ShadowCasterRegistryFixture, TwoCamerasAndOneLightGiveTwoCasterVolumesAndTheSwitchOffNone)
{
    world.AddTransform(1, 0, 0, 10, 0);
    world.AddTransform(2, 0, 50, 10, 0);
    // Half-angle form: sine and cosine of 0.5 describe a turn of 1 radian about x, which takes the
    // light from +z to about (0, -0.84, 0.54).
    const float s = std::sin(0.5f), c = std::cos(0.5f);
    world.AddTransform(3, 0, 0, 0, 0, fQuaternion(s, 0, 0, c));  // light tilted about x
    // Rows set directly take the angle in radians, so 1.2 is about 69 degrees.
    frusta.rows.Set(1, {1.2f, 1.5f, 0.5f, 200.0f});
    frusta.rows.Set(2, {1.2f, 1.5f, 0.5f, 200.0f});
    registry.AddFrustum(1);
    registry.AddFrustum(2);
    registry.AddFrustum(4);  // no culling frustum row: adds nothing
    EXPECT_FALSE(registry.BuildShadowCasterVolumes(&world.messaging));  // no light yet
    registry.AddLight(3);
    // Adding the same light again leaves one entry, so it does not double the volumes.
    registry.AddLight(3);
    EXPECT_EQ(registry.LightCount(), 1u);
    ASSERT_TRUE(registry.BuildShadowCasterVolumes(&world.messaging));
    CullingMessage* m = PostedFor(2);
    ASSERT_NE(m, nullptr);
    // One convex volume per camera and light: 2 * 1 = 2, sent in a single message.
    ASSERT_EQ(m->convexVolumes.Count(), 2u);
    // The caster volume holds the view volume and points up-light of it.
    const frConvexVolume& v = m->convexVolumes[0];
    EXPECT_GT(v.planeCount, 0);
    // Straight ahead of the first camera, 50 units away and between its near and far distances of
    // 0.5 and 200.
    const float inView[3] = {0.0f, 10.0f, 50.0f};
    // A result of -1 means wholly outside, so anything else counts as touching the volume.
    EXPECT_NE(v.TestSphere(inView, 0.1f), -1);
    float dir[3];
    const float q[4] = {s, 0, 0, c};
    ShadowCasterRegistry::LightDirection(q, dir);
    // Goes 500 units against the light from the point in view, to roughly (0, 431, -220). That is
    // behind the camera, yet a shadow from there falls into the view.
    const float upLight[3] = {inView[0] - dir[0] * 500.0f, inView[1] - dir[1] * 500.0f, inView[2] - dir[2] * 500.0f};
    EXPECT_NE(v.TestSphere(upLight, 0.1f), -1);
    // Without this drop the count of zero below would still find the earlier message.
    world.Drop(CullingMessage::kCode);
    sw.on = false;
    EXPECT_FALSE(registry.BuildShadowCasterVolumes(&world.messaging));
    EXPECT_EQ(world.Posted(CullingMessage::kCode).Count(), 0u);
    // An unrotated light shines along +z.
    const float identity[4] = {0, 0, 0, 1};
    ShadowCasterRegistry::LightDirection(identity, dir);
    EXPECT_EQ(dir[0], 0.0f);
    EXPECT_EQ(dir[1], 0.0f);
    EXPECT_EQ(dir[2], 1.0f);
    registry.RemoveLight(3);
    registry.RemoveLight(3);
    EXPECT_EQ(registry.LightCount(), 0u);
}

// Registered cameras and a shadow light keep a caster outside every view visible for drawing: the
// subset's frusta and the caster volumes of the same pass are one inclusive set. With the switch
// off the caster is culled like anything else outside the views.
TEST_F(ShadowCasterRegistryFixture, ACasterUpLightOfTheViewsStaysVisibleWhileShadowsAreOn)
{
    BoundingVolumeComponentManager volumes;
    volumes.Bind(&world.transforms, &world.messaging);
    // Two cameras 10 m up looking along +z; a light shining straight down.
    world.AddTransform(1, 0, 0, 10, 0);
    world.AddTransform(2, 0, 300, 10, 0);
    // The sine and cosine of 45 degrees are equal, which gives a quarter turn about x and takes +z
    // to straight down.
    const float h = std::sqrt(0.5f);
    world.AddTransform(3, 0, 0, 0, 0, fQuaternion(h, 0, 0, h));
    for (EntityID camera : {1, 2})
    {
        const CullingFrustumSpec f{60.0f, 1.5f, 0.5f, 100.0f};
        Entity::NativeAddBatch batch;
        batch.PushBack({camera, &f});
        frusta.AddComponentsToEntities(batch, nullptr);
        // Subset 2 is also where the registry posts its caster volumes, so both sources act on the
        // same visibility bit.
        subsets.AddEntity(camera, 2);
        registry.AddFrustum(camera);
    }
    registry.AddLight(3);
    // In view, above the first view (a caster of its shadow), and far from both.
    const struct
    {
        EntityID e;
        float x, y, z;
    } placed[] = {{10, 0, 10, 50}, {11, 0, 200, 50}, {12, 150, 10, 50}};
    const float c[3] = {0, 0, 0};
    for (const auto& p : placed)
    {
        world.AddTransform(p.e, 0, p.x, p.y, p.z);
        volumes.AddEntity(p.e, c, 1.0f);
        volumes.SetSphere(p.e, c, 1.0f);
    }
    // Runs one frame's culling. Both builders post before the pass so that it sees their volumes
    // together, and the queues are dropped afterwards because the batch holds bare pointers to the
    // messages. Dropping the visibility messages too leaves the next pass an empty queue.
    auto pass = [&] {
        subsets.BuildCullingMessages();
        registry.BuildShadowCasterVolumes(&world.messaging);
        std::vector<CullingMessage*> batch;
        for (Messaging::Message* m : world.Posted(CullingMessage::kCode))
            batch.push_back(static_cast<CullingMessage*>(m));
        volumes.RunVisibilityPass(batch.data(), batch.size());
        world.Drop(CullingMessage::kCode);
        world.Drop(VisibilityMessage::kCode);
    };
    // Goes from entity to handle to row and tests bit 2 of the row's culled bits (1 << 2 = 0x04),
    // the bit of subset 2.
    auto culled = [&](EntityID e) { return (volumes.RowCulled(uint32_t(volumes.RowOfHandle(volumes.FindHandle(e)))) & 0x04) != 0; };
    pass();
    EXPECT_FALSE(culled(10));
    EXPECT_FALSE(culled(11)) << "it can throw a shadow into the first view";
    // The light shines straight down, so the caster volumes extend upward and not sideways. At x =
    // 150 the object is far to the side of both cameras, at 0 and 300.
    EXPECT_TRUE(culled(12));
    sw.on = false;
    pass();
    EXPECT_FALSE(culled(10));
    // With the switch off the registry posts nothing, and the camera frusta alone decide.
    EXPECT_TRUE(culled(11));
    EXPECT_TRUE(culled(12));
}

// The plane-subset builder never drops a point from which a ray along the light reaches the view.
TEST(ShadowCasterVolumes, PointsThatShadowTheViewAreInside)
{
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), u01(0.0f, 1.0f);
    PlaneSubsetShadowCasterBuilder builder;
    for (int trial = 0; trial < 50; ++trial)
    {
        frFrustumVolume view;
        frBuildLocalFrustum(view, 1.0f + 0.3f * u(rng), 1.3f, 1.0f, 80.0f);
        // The fixed downward part keeps the length at 1 or more, so the division below cannot be
        // by zero.
        float d[3] = {u(rng), -1.0f, u(rng)};
        const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (float& x : d)
            x /= len;
        frConvexVolume caster;
        // The volume reaches 10000 units toward the light, more than the 9000 at which the points
        // below can lie.
        builder.Build(view, d, 10000.0f, caster);
        for (int s = 0; s < 100; ++s)
        {
            // Eight random weights divided by their sum add up to 1, so the weighted mean of the
            // view's corners lies inside the view, which is convex.
            float w[8], total = 0;
            for (float& x : w)
                total += (x = u01(rng));
            float p[3] = {0, 0, 0};
            for (int i = 0; i < 8; ++i)
                for (int a = 0; a < 3; ++a)
                    p[a] += w[i] / total * view.points[i].f[a];
            const float t = 9000.0f * u01(rng);
            // Steps back against the light, so a ray from this point along the light direction
            // passes through p after t units.
            const float caster3[3] = {p[0] - d[0] * t, p[1] - d[1] * t, p[2] - d[2] * t};
            // A radius of zero tests the bare point, with no margin to hide a misplaced plane.
            EXPECT_NE(caster.TestSphere(caster3, 0.0f), -1);
            // The box has the caster point as its upper corner. Since it contains a point of the
            // volume, it may not be reported as wholly outside.
            const float lo[3] = {caster3[0] - 1, caster3[1] - 1, caster3[2] - 1}, hi[3] = {caster3[0], caster3[1], caster3[2]};
            EXPECT_NE(caster.TestBox(lo, hi), -1);
        }
    }
}
} // namespace
