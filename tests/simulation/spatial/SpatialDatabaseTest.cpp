// The database in a headless world: entries from the six shape components, moves through the
// transform change reports, removal, path bits and the change messages.
#include "simulation/SimulationTestWorld.h"

#include "simulation/physics/fCollisionShape.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
fTransformQ At(float x, float y, float z)
{
    return {fQuaternion::Identity(), fVector3(x, y, z, 0.0f)};
}

struct DatabaseFixture : ::testing::Test
{
    SimulationTestWorld world;

    void AddSphere(EntityID e, const fTransformQ& t, float radius, uint16_t mask)
    {
        ASSERT_TRUE(world.AddTransform(e, t));
        ASSERT_TRUE(world.Add(world.spheres, e, SpatialSphereSpec{radius}));
        ASSERT_TRUE(world.Add(world.database, e, SpatialDatabaseSpec{5, mask}));
    }
    std::vector<EntityID> Points(float x, float y, float z)
    {
        SpatialPointQuery q(SpatialQuery_Point, 0xFFFF);
        q.point = fVector4(x, y, z, 0.0f);
        world.database.Query(q);
        std::vector<EntityID> out;
        for (const SpatialEntry& h : q.hits)
            out.push_back(h.entity);
        return out;
    }
};
} // namespace

TEST_F(DatabaseFixture, EntriesFollowTheirTransformsAndEveryChangeIsAnnounced)
{
    AddSphere(1, At(0, 0, 0), 1.0f, Flag_Scenery);
    AddSphere(2, At(10, 0, 0), 1.0f, Flag_Track);
    auto added = world.DrainChanges();
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[1].categories, Flag_Track);
    EXPECT_FLOAT_EQ(added[1].min.X(), 9.0f);
    world.RunSpatialFrame();
    world.DrainChanges();

    world.transforms.SetLocalTransform(1, At(5, 0, 0));
    world.RunSpatialFrame();
    auto moved = world.DrainChanges();
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].kind, 0);
    EXPECT_EQ(moved[0].categories, Flag_Scenery);
    EXPECT_FLOAT_EQ(moved[0].min.X(), -1.0f) << "the old box is part of the change";
    EXPECT_FLOAT_EQ(moved[0].max.X(), 6.0f);
    EXPECT_EQ(Points(5.5f, 0, 0), std::vector<EntityID>{1});
    EXPECT_TRUE(Points(0, 0, 0).empty());

    world.database.RemoveComponentFromEntities([] {
        fLiteArray<EntityID> l;
        l.PushBack(1);
        l.PushBack(99);  // no entry: ignored
        return l;
    }());
    EXPECT_EQ(world.database.EntryCount(), 1u);
    EXPECT_TRUE(Points(5.5f, 0, 0).empty());
    EXPECT_EQ(world.transforms.SubsetValue(world.transforms.GetTransformIndex(1), 5), 0u);
}

TEST_F(DatabaseFixture, PathBitsReplaceOnlyThePathCategories)
{
    AddSphere(1, At(0, 0, 0), 1.0f, Flag_Obstruction | Flag_Path);
    world.DrainChanges();
    world.database.SetPathCategoryBits(1, Flag_Path);
    EXPECT_TRUE(world.DrainChanges().empty()) << "bits already set post nothing";
    world.database.SetPathCategoryBits(1, Flag_ElevatedPath);
    auto changes = world.DrainChanges();
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].categories, 769);
    SpatialPointQuery q(SpatialQuery_Point, 0xFFFF);
    world.database.Query(q);
    ASSERT_EQ(q.hits.Count(), 1u);
    EXPECT_EQ(q.hits[0].categoryMask, Flag_Obstruction | Flag_ElevatedPath);
    world.database.SetPathCategoryBits(42, Flag_Path);  // no entry: ignored
}

TEST_F(DatabaseFixture, ABadRowStopsTheBatchAfterTheRowsBeforeIt)
{
    for (EntityID e = 1; e <= 3; ++e)
    {
        ASSERT_TRUE(world.AddTransform(e, At(float(e) * 5.0f, 0, 0)));
        ASSERT_TRUE(world.Add(world.spheres, e, SpatialSphereSpec{1.0f}));
    }
    fStringA error;
    EXPECT_FALSE(world.AddMany(world.database,
                               std::vector<std::pair<EntityID, SpatialDatabaseSpec>>{
                                   {1, {5, 1}}, {2, {5, 1}}, {3, {6, 1}}},
                               &error));
    EXPECT_EQ(world.database.EntryCount(), 2u);
    EXPECT_EQ(world.DrainChanges().size(), 1u) << "the message is posted after a failure too";
    EXPECT_FALSE(world.Add(world.database, 1, SpatialDatabaseSpec{5, 1}, &error)) << "a second entry is refused";
    EXPECT_FALSE(world.Add(world.database, 3, SpatialDatabaseSpec{0, 1}, &error)) << "no SpatialBox on the entity";
    EXPECT_FALSE(error.IsEmpty());
    EXPECT_EQ(world.database.EntryCount(), 2u);
}

TEST_F(DatabaseFixture, SimpleShapeKindsAreBuiltAtTheEntityTransform)
{
    ASSERT_TRUE(world.AddTransform(1, At(0, 0, 0)));
    ASSERT_TRUE(world.Add(world.capsules, 1, SpatialCapsuleSpec{0.5f, 2.0f}));
    ASSERT_TRUE(world.Add(world.database, 1, SpatialDatabaseSpec{1, 1}));
    const fAABB& b = world.database.FindShape(1)->WorldBounds();
    EXPECT_FLOAT_EQ(b.min.Z(), -1.5f);
    EXPECT_FLOAT_EQ(b.max.X(), 0.5f);

    ASSERT_TRUE(world.AddTransform(2, At(10, 0, 0)));
    ASSERT_TRUE(world.Add(world.boxes, 2, SpatialBoxSpec{{1.0f, 2.0f, 3.0f}}));
    ASSERT_TRUE(world.Add(world.database, 2, SpatialDatabaseSpec{0, 1}));
    const float pts[] = {20, 0, 0, 21, 0, 0, 20, 1, 0, 20, 0, 1};
    ASSERT_TRUE(world.AddTransform(3, At(0, 0, 0)));
    ASSERT_TRUE(world.Add(world.hulls, 3, SpatialConvexHullSpec{pts, 4}));
    ASSERT_TRUE(world.Add(world.database, 3, SpatialDatabaseSpec{2, 1}));
    EXPECT_EQ(Points(10.0f, 1.9f, -2.9f), std::vector<EntityID>{2});
    EXPECT_EQ(Points(20.2f, 0.2f, 0.2f), std::vector<EntityID>{3});
}

TEST_F(DatabaseFixture, TreeObjectsBecomeASphereOrACompoundInMetres)
{
    world.trees[7] = {{{1, 2, 3}, {1, 2, 3}, 1.0f}};
    world.trees[8] = {{{0, 0, 0}, {0, 0, 0}, 1.0f}, {{0, 0, 0}, {0, 10, 0}, 0.5f}};
    world.trees[9] = {};
    world.paths["tree7"] = 7;
    world.paths["tree8"] = 8;
    world.paths["tree9"] = 9;
    ASSERT_TRUE(world.AddTransform(1, At(100, 0, 0)));
    ASSERT_TRUE(world.Add(world.speedTreeShapes, 1, SpatialSpeedTreeShapeSpec{"tree7"}));
    const SpeedTreeCollisionShapes* read = world.speedTreeShapes.Find(1);
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->spheres.Count(), 1u);
    EXPECT_FLOAT_EQ(read->spheres[0].x, -0.3048f);
    EXPECT_FLOAT_EQ(read->spheres[0].y, 0.6096f);
    EXPECT_FLOAT_EQ(read->spheres[0].z, 0.9144f);
    ASSERT_TRUE(world.Add(world.database, 1, SpatialDatabaseSpec{4, 64}));
    const fCollisionShape* one = world.database.FindShape(1);
    ASSERT_EQ(one->GetType(), fCollisionShape::Sphere);
    EXPECT_FLOAT_EQ(one->WorldTransform().P.X(), 100.0f - 0.3048f);

    ASSERT_TRUE(world.AddTransform(2, At(0, 0, 0)));
    ASSERT_TRUE(world.Add(world.speedTreeShapes, 2, SpatialSpeedTreeShapeSpec{"tree8"}));
    ASSERT_TRUE(world.Add(world.database, 2, SpatialDatabaseSpec{4, 64}));
    const fCollisionShape* two = world.database.FindShape(2);
    ASSERT_EQ(two->GetType(), fCollisionShape::CompoundShape);
    const auto& children = static_cast<const fCompoundShape*>(two)->Children();
    ASSERT_EQ(children.Count(), 2u);
    EXPECT_EQ(children[0]->GetType(), fCollisionShape::Sphere);
    EXPECT_EQ(Points(0.0f, 2.9f, 0.0f), std::vector<EntityID>{2}) << "the capsule runs up 3.048 m";

    fStringA error;
    ASSERT_TRUE(world.AddTransform(3, At(0, 0, 0)));
    EXPECT_FALSE(world.Add(world.speedTreeShapes, 3, SpatialSpeedTreeShapeSpec{"tree9"}, &error));
    EXPECT_STREQ(error.CStr(),
                 "Requested tree to be added to the spatial database, but no collision objects were found.");
}

TEST_F(DatabaseFixture, ModelsGiveTheirDescriptionsShapes)
{
    fPhysics::PhysicsShapeRecord mesh;
    mesh.kind = fPhysics::ShapeKind_TriangleMesh;
    fPhysics::PhysicsBody meshBody{fIdentityTransform(), {fPhysics::ShapeKind_TriangleMesh, 1, &mesh}};
    world.models_["mesh"] = {1, &meshBody};
    fPhysics::PhysicsShapeRecord box;
    box.kind = fPhysics::ShapeKind_Box;
    box.size = fVector3(2.0f, 2.0f, 2.0f);
    fPhysics::PhysicsShapeRecord sphere;
    sphere.kind = fPhysics::ShapeKind_Sphere;
    sphere.centre = fVector3(0.0f, 5.0f, 0.0f);
    sphere.radius = 0.5f;
    const fPhysics::PhysicsBody two[2] = {{fIdentityTransform(), {1, 1, &box}}, {fIdentityTransform(), {0, 1, &sphere}}};
    world.models_["two"] = {2, two};
    world.models_["none"] = {0, nullptr};

    ASSERT_TRUE(world.AddTransform(1, At(50, 0, 0)));
    ASSERT_TRUE(world.Add(world.models, 1, SpatialModelSpec{"mesh"}));
    ASSERT_TRUE(world.Add(world.database, 1, SpatialDatabaseSpec{3, 1}));
    const fCollisionShape* s = world.database.FindShape(1);
    ASSERT_EQ(s->GetType(), fCollisionShape::Sphere);
    EXPECT_FLOAT_EQ(static_cast<const fSphereShape*>(s)->radius, 1.0f);
    EXPECT_FLOAT_EQ(s->WorldTransform().P.X(), 50.0f);

    ASSERT_TRUE(world.AddTransform(2, At(0, 0, 0)));
    ASSERT_TRUE(world.Add(world.models, 2, SpatialModelSpec{"two"}));
    ASSERT_TRUE(world.Add(world.database, 2, SpatialDatabaseSpec{3, 1}));
    EXPECT_EQ(world.database.FindShape(2)->GetType(), fCollisionShape::CompoundShape);
    EXPECT_EQ(Points(0.0f, 5.2f, 0.0f), std::vector<EntityID>{2});
    EXPECT_EQ(Points(0.9f, 0.9f, 0.9f), std::vector<EntityID>{2});

    ASSERT_TRUE(world.AddTransform(3, At(0, 0, 0)));
    ASSERT_TRUE(world.Add(world.models, 3, SpatialModelSpec{"none"}));
    EXPECT_TRUE(world.Add(world.database, 3, SpatialDatabaseSpec{3, 1})) << "no bodies: success without an entry";
    EXPECT_EQ(world.database.FindShape(3), nullptr);
}

TEST_F(DatabaseFixture, ManyEntitiesMovedAtRandomKeepQueriesExact)
{
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> p(-60.0f, 60.0f), s(0.3f, 2.0f);
    const int n = 3000;
    for (EntityID e = 1; e <= EntityID(n); ++e)
    {
        ASSERT_TRUE(world.AddTransform(e, At(p(rng), p(rng) * 0.2f, p(rng))));
        switch (e % 3)
        {
        case 0:
            ASSERT_TRUE(world.Add(world.spheres, e, SpatialSphereSpec{s(rng)}));
            ASSERT_TRUE(world.Add(world.database, e, SpatialDatabaseSpec{5, 1}));
            break;
        case 1:
            ASSERT_TRUE(world.Add(world.boxes, e, SpatialBoxSpec{{s(rng), s(rng), s(rng)}}));
            ASSERT_TRUE(world.Add(world.database, e, SpatialDatabaseSpec{0, 2}));
            break;
        default:
            ASSERT_TRUE(world.Add(world.capsules, e, SpatialCapsuleSpec{s(rng) * 0.5f, s(rng)}));
            ASSERT_TRUE(world.Add(world.database, e, SpatialDatabaseSpec{1, 4}));
            break;
        }
    }
    world.RunSpatialFrame();
    world.DrainChanges();
    std::uniform_int_distribution<EntityID> pick(1, n);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int frame = 0; frame < 60; ++frame)
    {
        SpatialChangeAccumulator expected;
        for (int m = 0; m < n / 10; ++m)
        {
            const EntityID e = pick(rng);
            const fAABB before = world.database.FindShape(e)->WorldBounds();
            expected.Add(fVector4(before.min.m), fVector4(before.max.m), uint16_t(1u << (e % 3 == 0 ? 0 : e % 3 == 1 ? 1 : 2)));
            fTransformQ t{fQuaternion(fSafeNormalise4(fVector4(u(rng), u(rng), u(rng), u(rng)))),
                          fVector3(p(rng), p(rng) * 0.2f, p(rng), 0.0f)};
            world.transforms.SetLocalTransform(e, t);
        }
        world.RunSpatialFrame();
        const auto changes = world.DrainChanges();
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].categories, expected.categories);
        for (int a = 0; a < 3; ++a)
            EXPECT_LE(changes[0].min[a], expected.boundsMin[a]);

        // Every query kind against a scan over every entity's shape in walk order.
        SpatialAABBQuery sphere(SpatialQuery_Sphere, 0xFFFF, fVector4(p(rng), 0.0f, p(rng), 0.0f), fVector4(8, 0, 0, 0));
        SpatialAABBQuery ray(SpatialQuery_Ray, 0xFFFF, fVector4(p(rng), 0.0f, p(rng), 0.0f),
                             fVector4(u(rng), 0.0f, u(rng), 0.0f));
        for (SpatialQuery* q : {static_cast<SpatialQuery*>(&sphere), static_cast<SpatialQuery*>(&ray)})
        {
            world.database.Query(*q);
            std::vector<EntityID> want, got;
            world.database.Tree().Visit([](const fVector4&, const fVector4&) { return true; },
                                        [&](const SpatialTreeNode& leaf) {
                                            if (SpatialQueryAccepts(*q, leaf.entry))
                                                want.push_back(leaf.entry.entity);
                                        });
            for (const SpatialEntry& h : q->hits)
            {
                got.push_back(h.entity);
                ASSERT_EQ(h.shape, world.database.FindShape(h.entity));
            }
            ASSERT_EQ(got, want);
        }
    }
}
