// The database in a headless world: entries from the six shape components, moves through the
// transform change reports, removal, path bits and the change messages.
#include "simulation/SimulationTestWorld.h"

#include "simulation/physics/fCollisionShape.h"
#include "simulation/spatial/SpatialDebugDraw.h"
#include "simulation/spatial/SpatialQueryChecks.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
// Drives a spatial database inside a headless test world and checks both its answers and its
// messages. A test gives an entity a transform, then a shape component, then a database entry
// whose kind number selects the component to build from; the order matters, since an entry is
// refused without its shape. Moves are made on the transforms and looked for after
// RunSpatialFrame. DrainChanges takes the posted messages, so tests drain those of the setup
// before the step they examine. Results are read back through queries, FindShape, EntryCount and
// recorded debug lines.
fTransformQ At(float x, float y, float z)
{
    return {fQuaternion::Identity(), fVector3(x, y, z, 0.0f)};
}

struct DatabaseFixture : ::testing::Test
{
    SimulationTestWorld world;

    // Kind 5 builds from the sphere component, which therefore has to be on the entity before the
    // entry is made. A failed ASSERT returns from this helper alone; the calling test runs on.
    void AddSphere(EntityID e, const fTransformQ& t, float radius, uint16_t mask)
    {
        ASSERT_TRUE(world.AddTransform(e, t));
        ASSERT_TRUE(world.Add(world.spheres, e, SpatialSphereSpec{radius}));
        ASSERT_TRUE(world.Add(world.database, e, SpatialDatabaseSpec{5, mask}));
    }
    // Asks with all sixteen category bits set, so that categories do not narrow the answer. The
    // ids keep the order of the query's hits.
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
    // Each Add posts a message of its own, so two entries give two messages in the order they were
    // added. AddMany, used further down, posts one for its batch.
    auto added = world.DrainChanges();
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[1].categories, Flag_Track);
    // The sphere's box starts at 10 - 1 = 9 along x.
    EXPECT_FLOAT_EQ(added[1].min.X(), 9.0f);
    // Runs a frame and empties the queue, so that the next drain holds the move and nothing from
    // the setup.
    world.RunSpatialFrame();
    world.DrainChanges();

    world.transforms.SetLocalTransform(1, At(5, 0, 0));
    world.RunSpatialFrame();
    auto moved = world.DrainChanges();
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].kind, 0);
    EXPECT_EQ(moved[0].categories, Flag_Scenery);
    // Along x the old box is -1 to 1 and the new one 4 to 6. Their union, -1 to 6, tells a
    // listener about the space left as well as the space entered.
    EXPECT_FLOAT_EQ(moved[0].min.X(), -1.0f) << "the old box is part of the change";
    EXPECT_FLOAT_EQ(moved[0].max.X(), 6.0f);
    // 5.5 is half a unit from the new centre and so inside the radius of 1, while the other sphere
    // begins at x = 9. The old centre must no longer hit.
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
    // The transform itself was not removed, so its index can still be asked for; the subset value
    // there must read 0 once the entry is gone.
    EXPECT_EQ(world.transforms.SubsetValue(world.transforms.GetTransformIndex(1), 5), 0u);
}

TEST_F(DatabaseFixture, PathBitsReplaceOnlyThePathCategories)
{
    // The starting mask joins a path flag with one that is not a path flag, so the test can see
    // the second survive the replacement.
    AddSphere(1, At(0, 0, 0), 1.0f, Flag_Obstruction | Flag_Path);
    world.DrainChanges();
    world.database.SetPathCategoryBits(1, Flag_Path);
    EXPECT_TRUE(world.DrainChanges().empty()) << "bits already set post nothing";
    world.database.SetPathCategoryBits(1, Flag_ElevatedPath);
    auto changes = world.DrainChanges();
    ASSERT_EQ(changes.size(), 1u);
    // 769 is 512 + 256 + 1, three bits, although the entry ends with two flags: the message covers
    // the categories held before the change as well as those after it.
    EXPECT_EQ(changes[0].categories, 769);
    SpatialPointQuery q(SpatialQuery_Point, 0xFFFF);
    world.database.Query(q);
    ASSERT_EQ(q.hits.Count(), 1u);
    EXPECT_EQ(q.hits[0].categoryMask, Flag_Obstruction | Flag_ElevatedPath);
    world.database.SetPathCategoryBits(42, Flag_Path);  // no entry: ignored
}

TEST_F(DatabaseFixture, ABadRowStopsTheBatchAfterTheRowsBeforeIt)
{
    // All three entities have a transform and a sphere before the batch starts, so the kind in the
    // third row is the one thing wrong with it.
    for (EntityID e = 1; e <= 3; ++e)
    {
        ASSERT_TRUE(world.AddTransform(e, At(float(e) * 5.0f, 0, 0)));
        ASSERT_TRUE(world.Add(world.spheres, e, SpatialSphereSpec{1.0f}));
    }
    fStringA error;
    // Kinds run from 0 to 5, so the 6 in the third row is refused. The two rows before it are kept
    // and not rolled back, which leaves two entries.
    EXPECT_FALSE(world.AddMany(world.database,
                               std::vector<std::pair<EntityID, SpatialDatabaseSpec>>{
                                   {1, {5, 1}}, {2, {5, 1}}, {3, {6, 1}}},
                               &error));
    EXPECT_EQ(world.database.EntryCount(), 2u);
    // Both accepted rows share this single message.
    EXPECT_EQ(world.DrainChanges().size(), 1u) << "the message is posted after a failure too";
    EXPECT_FALSE(world.Add(world.database, 1, SpatialDatabaseSpec{5, 1}, &error)) << "a second entry is refused";
    EXPECT_FALSE(world.Add(world.database, 3, SpatialDatabaseSpec{0, 1}, &error)) << "no SpatialBox on the entity";
    EXPECT_FALSE(error.IsEmpty());
    // Neither of the two refusals above may add an entry or take one away.
    EXPECT_EQ(world.database.EntryCount(), 2u);
}

TEST_F(DatabaseFixture, SimpleShapeKindsAreBuiltAtTheEntityTransform)
{
    ASSERT_TRUE(world.AddTransform(1, At(0, 0, 0)));
    ASSERT_TRUE(world.Add(world.capsules, 1, SpatialCapsuleSpec{0.5f, 2.0f}));
    ASSERT_TRUE(world.Add(world.database, 1, SpatialDatabaseSpec{1, 1}));
    const fAABB& b = world.database.FindShape(1)->WorldBounds();
    // The capsule lies along z and its second number is the length between the cap centres: half
    // of 2.0 plus the radius 0.5 puts the lower end at -1.5. Across the axis the radius alone
    // counts, hence 0.5 in x.
    EXPECT_FLOAT_EQ(b.min.Z(), -1.5f);
    EXPECT_FLOAT_EQ(b.max.X(), 0.5f);

    ASSERT_TRUE(world.AddTransform(2, At(10, 0, 0)));
    ASSERT_TRUE(world.Add(world.boxes, 2, SpatialBoxSpec{{1.0f, 2.0f, 3.0f}}));
    ASSERT_TRUE(world.Add(world.database, 2, SpatialDatabaseSpec{0, 1}));
    // Four points as packed x, y, z triples. They already lie around x = 20, so the entity stands
    // at the origin and its transform adds nothing.
    const float pts[] = {20, 0, 0, 21, 0, 0, 20, 1, 0, 20, 0, 1};
    ASSERT_TRUE(world.AddTransform(3, At(0, 0, 0)));
    ASSERT_TRUE(world.Add(world.hulls, 3, SpatialConvexHullSpec{pts, 4}));
    ASSERT_TRUE(world.Add(world.database, 3, SpatialDatabaseSpec{2, 1}));
    // The box spec holds half sizes: 1.9 and -2.9 fit within 2 and 3, but would miss a box that
    // had those numbers as full widths.
    EXPECT_EQ(Points(10.0f, 1.9f, -2.9f), std::vector<EntityID>{2});
    // The tetrahedron's slanted face is where the offsets from (20, 0, 0) add up to 1. Here they
    // add up to 0.6, so the point is inside.
    EXPECT_EQ(Points(20.2f, 0.2f, 0.2f), std::vector<EntityID>{3});
}

TEST_F(DatabaseFixture, TreeObjectsBecomeASphereOrACompoundInMetres)
{
    // A tree object is two end points and a radius, in feet. Equal ends make a sphere and
    // different ends a capsule, so tree 7 is one sphere and tree 8 a sphere with an upright
    // capsule 10 feet long.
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
    // A foot is 0.3048 m and x changes sign, so (1, 2, 3) becomes (-0.3048, 0.6096, 0.9144).
    EXPECT_FLOAT_EQ(read->spheres[0].x, -0.3048f);
    EXPECT_FLOAT_EQ(read->spheres[0].y, 0.6096f);
    EXPECT_FLOAT_EQ(read->spheres[0].z, 0.9144f);
    ASSERT_TRUE(world.Add(world.database, 1, SpatialDatabaseSpec{4, 64}));
    const fCollisionShape* one = world.database.FindShape(1);
    ASSERT_EQ(one->GetType(), fCollisionShape::Sphere);
    // A single object needs no compound around it. Its offset goes into the sphere's own
    // placement: 100 - 0.3048 = 99.6952.
    EXPECT_FLOAT_EQ(one->WorldTransform().P.X(), 100.0f - 0.3048f);

    ASSERT_TRUE(world.AddTransform(2, At(0, 0, 0)));
    ASSERT_TRUE(world.Add(world.speedTreeShapes, 2, SpatialSpeedTreeShapeSpec{"tree8"}));
    ASSERT_TRUE(world.Add(world.database, 2, SpatialDatabaseSpec{4, 64}));
    const fCollisionShape* two = world.database.FindShape(2);
    ASSERT_EQ(two->GetType(), fCollisionShape::CompoundShape);
    const auto& children = static_cast<const fCompoundShape*>(two)->Children();
    ASSERT_EQ(children.Count(), 2u);
    EXPECT_EQ(children[0]->GetType(), fCollisionShape::Sphere);
    // The tree's sphere reaches just 0.3048 m from the origin, so a hit at 2.9 m has to come from
    // the capsule.
    EXPECT_EQ(Points(0.0f, 2.9f, 0.0f), std::vector<EntityID>{2}) << "the capsule runs up 3.048 m";

    fStringA error;
    ASSERT_TRUE(world.AddTransform(3, At(0, 0, 0)));
    // Tree 9 has no array of objects, so the shape component itself is refused and no database
    // entry is tried.
    EXPECT_FALSE(world.Add(world.speedTreeShapes, 3, SpatialSpeedTreeShapeSpec{"tree9"}, &error));
    EXPECT_STREQ(error.CStr(),
                 "Requested tree to be added to the spatial database, but no collision objects were found.");

    // A tree that has its array of collision objects, but no object in it: an empty compound,
    // which no query hits.
    world.trees[10] = {};
    world.treesWithEmptyArray.insert(10);
    world.paths["tree10"] = 10;
    ASSERT_TRUE(world.AddTransform(4, At(0, 0, 0)));
    ASSERT_TRUE(world.Add(world.speedTreeShapes, 4, SpatialSpeedTreeShapeSpec{"tree10"}));
    ASSERT_TRUE(world.Add(world.database, 4, SpatialDatabaseSpec{4, 64}));
    const fCollisionShape* none = world.database.FindShape(4);
    ASSERT_EQ(none->GetType(), fCollisionShape::CompoundShape);
    EXPECT_EQ(static_cast<const fCompoundShape*>(none)->Children().Count(), 0u);
    // Entities 2 and 4 both stand at the origin: the sphere of entity 2 answers and the empty
    // compound does not.
    EXPECT_EQ(Points(0.0f, 0.0f, 0.0f), std::vector<EntityID>{2});
}

TEST_F(DatabaseFixture, ModelsGiveTheirDescriptionsShapes)
{
    fPhysics::PhysicsShapeRecord mesh;
    mesh.kind = fPhysics::ShapeKind_TriangleMesh;
    // The body points to the local record, and the model table to the local body, so both must
    // stay alive while entries are built from them.
    fPhysics::PhysicsBody meshBody{fIdentityTransform(), {fPhysics::ShapeKind_TriangleMesh, 1, &mesh}};
    world.models_["mesh"] = {1, &meshBody};
    fPhysics::PhysicsShapeRecord box;
    box.kind = fPhysics::ShapeKind_Box;
    box.size = fVector3(2.0f, 2.0f, 2.0f);
    fPhysics::PhysicsShapeRecord sphere;
    sphere.kind = fPhysics::ShapeKind_Sphere;
    sphere.centre = fVector3(0.0f, 5.0f, 0.0f);
    sphere.radius = 0.5f;
    // The bare numbers are the shape kind and the record count, laid out as in meshBody above:
    // kind 1 goes with the box and kind 0 with the sphere, one record each.
    const fPhysics::PhysicsBody two[2] = {{fIdentityTransform(), {1, 1, &box}}, {fIdentityTransform(), {0, 1, &sphere}}};
    world.models_["two"] = {2, two};
    world.models_["none"] = {0, nullptr};

    ASSERT_TRUE(world.AddTransform(1, At(50, 0, 0)));
    ASSERT_TRUE(world.Add(world.models, 1, SpatialModelSpec{"mesh"}));
    ASSERT_TRUE(world.Add(world.database, 1, SpatialDatabaseSpec{3, 1}));
    const fCollisionShape* s = world.database.FindShape(1);
    ASSERT_EQ(s->GetType(), fCollisionShape::Sphere);
    // The mesh record is given no size here, yet the entry has a shape: a sphere of radius 1
    // placed at the entity stands in for the triangles.
    EXPECT_FLOAT_EQ(static_cast<const fSphereShape*>(s)->radius, 1.0f);
    EXPECT_FLOAT_EQ(s->WorldTransform().P.X(), 50.0f);

    ASSERT_TRUE(world.AddTransform(2, At(0, 0, 0)));
    ASSERT_TRUE(world.Add(world.models, 2, SpatialModelSpec{"two"}));
    ASSERT_TRUE(world.Add(world.database, 2, SpatialDatabaseSpec{3, 1}));
    EXPECT_EQ(world.database.FindShape(2)->GetType(), fCollisionShape::CompoundShape);
    // The sphere covers 4.5 to 5.5 in y, so 5.2 hits it. The next point lies in the box and far
    // from the sphere, so both bodies of the model answer for the one entity.
    EXPECT_EQ(Points(0.0f, 5.2f, 0.0f), std::vector<EntityID>{2});
    EXPECT_EQ(Points(0.9f, 0.9f, 0.9f), std::vector<EntityID>{2});

    ASSERT_TRUE(world.AddTransform(3, At(0, 0, 0)));
    ASSERT_TRUE(world.Add(world.models, 3, SpatialModelSpec{"none"}));
    EXPECT_TRUE(world.Add(world.database, 3, SpatialDatabaseSpec{3, 1})) << "no bodies: success without an entry";
    // A successful Add is therefore no proof of an entry; code that needs the shape has to expect
    // null here.
    EXPECT_EQ(world.database.FindShape(3), nullptr);
}

// Entities of the six shape kinds moved at random: the tree keeps its invariants, every query
// kind returns a full scan's hits in walk order, and 'svcm' carries the union of the changes.
TEST_F(DatabaseFixture, ManyEntitiesOfEveryKindMovedAtRandomKeepQueriesExact)
{
#if defined(KESTRO_ASAN) || defined(KESTRO_TSAN)
    // Sanitizers make the run much slower, so it has fewer entities and frames. The smaller spread
    // keeps the smaller crowd close enough for queries to hit.
    const int n = 2000, frames = 60;
    const float spread = 60.0f;
#else
    const int n = 10000, frames = 1000;
    const float spread = 150.0f;
#endif
    std::mt19937 rng(17);
    std::uniform_real_distribution<float> p(-spread, spread), s(0.3f, 2.0f);
    world.AddShapeSourceFakes();
    const float hullPoints[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
    // One category bit for each kind, so that a message shows which kinds moved. Entity 16 has 16
    // % 6 = 4 and so gets 1 << 4 = 16.
    auto categoryOf = [](EntityID e) { return uint16_t(1u << (e % 6)); };
    for (EntityID e = 10; e < EntityID(10 + n); ++e)
    {
        ASSERT_TRUE(world.AddTransform(e, At(p(rng), p(rng) * 0.1f, p(rng))));
        // This number is also passed as the entry's kind, so the cases must follow the database's
        // numbering: 0 box, 1 capsule, 2 hull, 3 model, 4 tree, 5 sphere.
        const uint8_t kind = uint8_t(e % 6);
        switch (kind)
        {
        case 0:
            ASSERT_TRUE(world.Add(world.boxes, e, SpatialBoxSpec{{s(rng), s(rng), s(rng)}}));
            break;
        case 1:
            ASSERT_TRUE(world.Add(world.capsules, e, SpatialCapsuleSpec{s(rng) * 0.5f, s(rng)}));
            break;
        case 2:
            ASSERT_TRUE(world.Add(world.hulls, e, SpatialConvexHullSpec{hullPoints, 5}));
            break;
        case 3:
            ASSERT_TRUE(world.Add(world.models, e, SpatialModelSpec{"model"}));
            break;
        case 4:
            ASSERT_TRUE(world.Add(world.speedTreeShapes, e, SpatialSpeedTreeShapeSpec{"tree"}));
            break;
        default:
            ASSERT_TRUE(world.Add(world.spheres, e, SpatialSphereSpec{s(rng)}));
            break;
        }
        ASSERT_TRUE(world.Add(world.database, e, SpatialDatabaseSpec{kind, categoryOf(e)}));
    }
    world.RunSpatialFrame();
    world.DrainChanges();
    std::uniform_int_distribution<EntityID> pick(10, EntityID(10 + n - 1));
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    uint64_t hits = 0;
    for (int frame = 0; frame < frames; ++frame)
    {
        SpatialChangeAccumulator expected;
        for (int m = 0; m < n / 10; ++m)
        {
            // The same entity may be picked twice in a frame; the second pick sets a category bit
            // that is already there.
            const EntityID e = pick(rng);
            const fTransformQ t{fQuaternion(fSafeNormalise4(fVector4(u(rng), u(rng), u(rng), u(rng)))),
                                fVector3(p(rng), p(rng) * 0.1f, p(rng), 0.0f)};
            world.transforms.SetLocalTransform(e, t);
            expected.categories = uint16_t(expected.categories | categoryOf(e));
        }
        const uint64_t before = world.database.ChangeCount();
        world.RunSpatialFrame();
        EXPECT_GT(world.database.ChangeCount(), before);
        const auto changes = world.DrainChanges();
        // However many entities moved, up to 1000 a frame in the full run, the frame posts a
        // single message.
        ASSERT_EQ(changes.size(), 1u);
        ASSERT_EQ(changes[0].categories, expected.categories);
        // The costly checks run on every 25th frame and on the last one: frames 0 to 975 and 999,
        // 41 times in the full run. The message checks above run in every frame.
        if (frame % 25 != 0 && frame != frames - 1)
            continue;
        ASSERT_NO_FATAL_FAILURE(CheckTreeInvariants(world.database.Tree(), world.database.EntryCount()));
        // Queries change nothing: every scan of this frame reads one walk.
        const std::vector<const SpatialEntry*> leaves = LeavesInWalkOrder(world.database.Tree());
        for (int round = 0; round < 3; ++round)
            for (auto& q : MakeAllQueries(rng, spread, pick(rng), 0xFFFF))
            {
                world.database.Query(*q);
                std::vector<EntityID> got;
                for (const SpatialEntry& h : q->hits)
                {
                    got.push_back(h.entity);
                    // A hit must carry the very shape the database holds for that entity, not
                    // merely one that is equal.
                    ASSERT_EQ(h.shape, world.database.FindShape(h.entity));
                }
                // Comparing the vectors checks order and duplicates as well as which entities were
                // found.
                ASSERT_EQ(got, BruteForce(leaves, *q)) << "kind " << q->kind << " frame " << frame;
                hits += got.size();
            }
    }
    // Without a floor on the hits, the comparisons could pass with empty answers on both sides.
    EXPECT_GT(hits, 100u);
}

namespace
{
// Stores the lines it is asked to draw, so that a test can count them and check their places and
// colours.
struct LineRecorder final : SpatialDebugDraw
{
    struct Line
    {
        fVector3 a, b;
        uint32_t argb;
    };
    std::vector<Line> lines;
    void DrawLine(const fVector3& a, const fVector3& b, uint32_t argb) override { lines.push_back({a, b, argb}); }
    // True when both ends of the stored lines lie in the box, with 0.0001 of slack for rounding.
    // It is also true when nothing was drawn, so a caller has to check the line count as well.
    bool AllInside(const fAABB& box) const
    {
        for (const Line& l : lines)
            for (const fVector3& p : {l.a, l.b})
                for (int k = 0; k < 3; ++k)
                    if (p[k] < box.min[k] - 1e-4f || p[k] > box.max[k] + 1e-4f)
                        return false;
        return true;
    }
};
} // namespace

TEST_F(DatabaseFixture, DrawShapeDrawsTheEntryInWorldSpaceAndChangesNothing)
{
    ASSERT_TRUE(world.AddTransform(2, At(10, 0, 0)));
    ASSERT_TRUE(world.Add(world.boxes, 2, SpatialBoxSpec{{1.0f, 2.0f, 3.0f}}));
    ASSERT_TRUE(world.Add(world.database, 2, SpatialDatabaseSpec{0, 1}));
    const float pts[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    ASSERT_TRUE(world.AddTransform(3, At(20, 0, 0)));
    ASSERT_TRUE(world.Add(world.hulls, 3, SpatialConvexHullSpec{pts, 4}));
    ASSERT_TRUE(world.Add(world.database, 3, SpatialDatabaseSpec{2, 1}));
    world.trees[8] = {{{0, 0, 0}, {0, 0, 0}, 1.0f}, {{0, 0, 0}, {0, 10, 0}, 0.5f}};
    world.paths["tree8"] = 8;
    ASSERT_TRUE(world.AddTransform(4, At(-30, 0, 0)));
    ASSERT_TRUE(world.Add(world.speedTreeShapes, 4, SpatialSpeedTreeShapeSpec{"tree8"}));
    ASSERT_TRUE(world.Add(world.database, 4, SpatialDatabaseSpec{4, 1}));
    world.RunSpatialFrame();
    world.DrainChanges();

    LineRecorder rec;
    world.database.DrawEntityShape(2, SpatialDebugDraw::kBlue);
    EXPECT_TRUE(rec.lines.empty()) << "no drawer: nothing drawn";
    world.database.SetDebugDraw(&rec);
    // Taken after the setup has settled, so the comparison at the end counts the draws and the one
    // move.
    const uint64_t changes = world.database.ChangeCount();

    struct Case
    {
        EntityID entity;
        size_t lines;
    };
    // Expected lines: 12 edges of the box, 6 edges of the tetrahedron, 24 for the tree's sphere
    // and capsule together, and none for entity 99, which has no entry.
    for (const Case& c : {Case{2, 12}, Case{3, 6}, Case{4, 24}, Case{99, 0}})
    {
        rec.lines.clear();
        world.database.DrawEntityShape(c.entity, SpatialDebugDraw::kRed);
        EXPECT_EQ(rec.lines.size(), c.lines) << "entity " << c.entity;
        if (const fCollisionShape* s = world.database.FindShape(c.entity))
        {
            EXPECT_TRUE(rec.AllInside(s->WorldBounds())) << "entity " << c.entity << " drawn in world space";
        }
        for (const auto& l : rec.lines)
            EXPECT_EQ(l.argb, SpatialDebugDraw::kRed);
    }

    world.transforms.SetLocalTransform(3, At(20, 0, 7));
    world.RunSpatialFrame();
    rec.lines.clear();
    world.database.DrawEntityShape(3, SpatialDebugDraw::kBlue);
    ASSERT_EQ(rec.lines.size(), 6u);
    // The hull's points span 0 to 1 on each axis, so with its entity at (20, 0, 7) it fills 20 to
    // 21, 0 to 1 and 7 to 8.
    EXPECT_TRUE(rec.AllInside({fVector3(20, 0, 7, 0), fVector3(21, 1, 8, 0)})) << "the hull follows its entity";
    EXPECT_EQ(world.database.ChangeCount(), changes + 1) << "drawing changes nothing; the move counts once";
}
