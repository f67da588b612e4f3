// api.spatial over a world's spatial database: on random worlds of the six shape sources every
// query kind and category mask answers exactly a brute-force scan of the tree in walk order; the
// oriented box's axes follow the closed form of an unnormalised quaternion; the edge cases of
// masks, overlaps, rays and bounds.
#include "SceneScriptFixture.h"

#include "simulation/spatial/SpatialQueryChecks.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <random>
#include <string>
#include <vector>

namespace
{
using SpatialAPI = Kestro::LuaScript::API::Spatial;

// Compares the answers scripts get from `api.spatial` with those of native query objects run over
// the same world. Vectors, numbers and transforms reach Lua as globals which the call text names,
// and entity lists come back through the global `hits`, so a value set for one call stays until
// the next one overwrites it. World tests add entities with a shape and a database entry, call
// RunSpatialFrame, and only then query. The box axes are checked apart from any world, by plain
// arithmetic on the quaternion.
class SpatialScripts : public SceneScripts
{
protected:
    // Only X, Y and Z cross over to Lua; the fourth component is dropped, which is why the native
    // queries below are built with 0 there.
    void SetVector(const char* name, const fVector4& v)
    {
        Kestro::Lua::lua_pushvector3(L, v.X(), v.Y(), v.Z());
        Kestro::Lua::lua_setglobal(L, name);
    }
    // Goes over as a Lua float even for ids and masks, so the script methods are also tried with
    // whole-valued floats such as 65535.0.
    void SetNumber(const char* name, double value)
    {
        Kestro::Lua::lua_pushnumber(L, value);
        Kestro::Lua::lua_setglobal(L, name);
    }
    // Runs `call` as `hits = <call>` and reads the table back in its order.
    std::vector<EntityID> Hits(const std::string& call)
    {
        // The result has to pass through a global because Run hands back only the error text. If
        // the call raises, the assignment never happens and `hits` still holds the previous call's
        // table, so the error check here is what marks the failure.
        const std::string error = Run(("hits = " + call).c_str());
        EXPECT_EQ(error, "") << call;
        std::vector<EntityID> out;
        Kestro::Lua::lua_getglobal(L, "hits");
        EXPECT_TRUE(Kestro::Lua::lua_istable(L, -1)) << call;
        // EXPECT_TRUE records a failure but goes on, hence the second test: a call that returned
        // no value leaves `hits` nil and yields an empty list instead of a length read from a
        // non-table.
        if (Kestro::Lua::lua_istable(L, -1))
            for (Kestro::Lua::lua_Integer i = 1; i <= Kestro::Lua::lua_Integer(Kestro::Lua::lua_rawlen(L, -1)); ++i)
            {
                Kestro::Lua::lua_rawgeti(L, -1, i);
                out.push_back(EntityID(Kestro::Lua::lua_tointegerx(L, -1, nullptr)));
                // Puts the table back on top of the stack, where both the next lua_rawgeti and the
                // loop's lua_rawlen look for it at -1.
                Kestro::Lua::lua_pop(L, 1);
            }
        Kestro::Lua::lua_pop(L, 1);
        return out;
    }
    // The failing ASSERT leaves only this helper, not the test that called it. The 5 is the same
    // number the random test stores for its spheres.
    void AddSphere(EntityID e, const fTransformQ& t, float radius, uint16_t mask)
    {
        ASSERT_TRUE(AddEntity(e, t));
        ASSERT_TRUE(world->Add(world->spheres, e, SpatialSphereSpec{radius}));
        ASSERT_TRUE(world->Add(world->database, e, SpatialDatabaseSpec{5, mask}));
    }
};

// A quaternion's rotation as the engine composes it, for the unit case.
fRotation SpatialRotationOf(const fQuaternion& q)
{
    fTransform t;
    fTransform::FromTransformQ({q, fVector3(0.0f, 0.0f, 0.0f, 0.0f)}, t);
    return fRotation{t.R, t.U, t.F};
}

// Components run from -2 to 2, so most of these quaternions are far from unit length and a BoxAxes
// that normalised first would fail. For (0, 0, 0, 2) the diagonal is 2 * 4 - 1 = 7, where the
// normalised quaternion would give 1.
TEST(SpatialBoxAxes, FollowTheClosedFormOfTheQuaternionAsGiven)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    for (int i = 0; i < 2000; ++i)
    {
        const double x = u(rng), y = u(rng), z = u(rng), w = u(rng);
        const fRotation axes = SpatialAPI::BoxAxes(fQuaternion(float(x), float(y), float(z), float(w)));
        // Rows are the R, U and F axes, columns their x, y and z. The diagonal must keep this
        // form: 1 - 2yy - 2zz equals it at unit length only.
        const double expected[3][3] = {
            {2 * w * w + 2 * x * x - 1, 2 * x * y + 2 * w * z, 2 * x * z - 2 * w * y},
            {2 * x * y - 2 * w * z, 2 * w * w + 2 * y * y - 1, 2 * y * z + 2 * w * x},
            {2 * x * z + 2 * w * y, 2 * y * z - 2 * w * x, 2 * w * w + 2 * z * z - 1},
        };
        const fVector3* rows[3] = {&axes.R, &axes.U, &axes.F};
        // Entries can reach about 16 (2 * 2 * 2 + 2 * 2 * 2), so the tolerance grows with them:
        // 1e-4 around 0, 1.7e-3 at 16.
        for (int a = 0; a < 3; ++a)
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR((*rows[a])[k], expected[a][k], 1e-4 * (1 + std::abs(expected[a][k]))) << i;
    }
    // For unit quaternions the axes are the images of the local axes.
    for (int i = 0; i < 200; ++i)
    {
        const fQuaternion q(fSafeNormalise4(fVector4(u(rng), u(rng), u(rng), u(rng))));
        const fRotation axes = SpatialAPI::BoxAxes(q), r = SpatialRotationOf(q);
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_NEAR(axes.R[k], r.R[k], 1e-5f);
            EXPECT_NEAR(axes.U[k], r.U[k], 1e-5f);
            EXPECT_NEAR(axes.F[k], r.F[k], 1e-5f);
        }
    }
}

TEST_F(SpatialScripts, EveryQueryKindAndMaskMatchesABruteForceScanInWalkOrder)
{
#if defined(KESTRO_ASAN) || defined(KESTRO_TSAN)
    // The scans cost about entities times rounds for each query kind: 24,000 here against 450,000
    // in the plain build.
    const int n = 600, rounds = 40;
#else
    const int n = 3000, rounds = 150;
#endif
    const float spread = 60.0f;
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> p(-spread, spread), s(0.3f, 2.0f), u(-1.0f, 1.0f), r(0.5f, 8.0f);
    world->AddShapeSourceFakes();
    // Five points of three floats each; the 5 given to the hull spec counts points, not floats.
    const float hullPoints[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1};
    std::uniform_int_distribution<uint32_t> bit(0, 9);
    for (EntityID e = 10; e < EntityID(10 + n); ++e)
    {
        const fQuaternion q(fSafeNormalise4(fVector4(u(rng), u(rng), u(rng), u(rng))));
        // Heights are squeezed to a fifth, giving a slab of ±60 by ±12 by ±60. The query points
        // are drawn from the same slab.
        ASSERT_TRUE(AddEntity(e, {q, fVector3(p(rng), p(rng) * 0.2f, p(rng), 0.0f)}));
        const uint8_t kind = uint8_t(e % 6);
        switch (kind)
        {
        case 0: ASSERT_TRUE(world->Add(world->boxes, e, SpatialBoxSpec{{s(rng), s(rng), s(rng)}})); break;
        case 1: ASSERT_TRUE(world->Add(world->capsules, e, SpatialCapsuleSpec{s(rng) * 0.5f, s(rng)})); break;
        case 2: ASSERT_TRUE(world->Add(world->hulls, e, SpatialConvexHullSpec{hullPoints, 5})); break;
        case 3: ASSERT_TRUE(world->Add(world->models, e, SpatialModelSpec{"model"})); break;
        case 4: ASSERT_TRUE(world->Add(world->speedTreeShapes, e, SpatialSpeedTreeShapeSpec{"tree"})); break;
        default: ASSERT_TRUE(world->Add(world->spheres, e, SpatialSphereSpec{s(rng)})); break;
        }
        // Each entity has at least one of the bits 0 to 9, so the mask 0xFFFF excludes none. Ids
        // divisible by 7 draw a second bit: 3 and 5 give 8 | 32 = 40, while two equal draws leave
        // a single bit.
        const uint16_t mask = uint16_t((1u << bit(rng)) | (e % 7 == 0 ? 1u << bit(rng) : 0u));
        ASSERT_TRUE(world->Add(world->database, e, SpatialDatabaseSpec{kind, mask}));
    }
    world->RunSpatialFrame();
    std::uniform_int_distribution<EntityID> pick(10, EntityID(10 + n - 1));
    std::uniform_int_distribution<uint32_t> masks(0, 0xFFFF);
    uint64_t hits = 0;
    auto pt = [&] { return fVector4(p(rng), p(rng) * 0.2f, p(rng), 0.0f); };
    // `call` and `q` must describe the same query, as nothing else ties them together. A mismatch
    // returns from the lambda only, so the round goes on with its other kinds and the hits of the
    // failed one are not counted.
    auto check = [&](const std::string& call, SpatialQuery& q, const char* what) {
        const std::vector<EntityID> got = Hits(call);
        ASSERT_EQ(got, BruteForce(world->database.Tree(), q)) << what;
        hits += got.size();
    };
    for (int round = 0; round < rounds; ++round)
    {
        // The low 16 bits count; bits above them change nothing.
        const uint32_t mask = round % 5 == 0 ? 0xFFFFu : masks(rng);
        const uint16_t low = uint16_t(mask);
        // The script gets the wide value and the native query `low`. In round 5 the script sees
        // 65535 + 131072 = 196607, which must act as 65535.
        SetNumber("m", double(mask) + 65536.0 * double(round % 3));
        const fVector4 a = pt(), b = pt(), e(r(rng), r(rng), r(rng), 0.0f);
        // `e` holds half extents of at least 0.5, so `lo` stays below `hi` on each axis: a centre
        // of 10 with an extent of 3 gives 7 to 13.
        const fVector4 lo(a.m - e.m), hi(a.m + e.m);
        SetVector("lo", lo), SetVector("hi", hi), SetVector("a", a), SetVector("b", b), SetVector("e", e);
        const float radius = r(rng) * 0.3f;
        SetNumber("r", radius);
        {
            // This query type carries two vectors whose meaning follows the kind: corners here,
            // origin and direction for a ray, and centre plus a radius in X for a sphere.
            SpatialAABBQuery q(SpatialQuery_AABB, low, lo, hi);
            check("api.spatial.AABBQuery(lo, hi, m)", q, "aabb");
        }
        {
            // A unit quaternion: the closed form then gives a true box, which the walk and the
            // exact test agree on (the unnormalised case is the axes' own test above).
            const fQuaternion orientation(fSafeNormalise4(fVector4(u(rng), u(rng), u(rng), u(rng))));
            SetGlobalTransformQ("tq", {orientation, fVector3(a.X(), a.Y(), a.Z(), 0.0f)});
            // The expected side takes its axes straight from BoxAxes, so this comparison leaves
            // their values to the axes test.
            SpatialBoxQuery q(low, SpatialAPI::BoxAxes(orientation), a, e);
            check("api.spatial.BoxQuery(e, tq, m)", q, "box");
        }
        {
            SpatialCapsuleQuery q(low, a, b, radius);
            check("api.spatial.CapsuleQuery(a, b, r, m)", q, "capsule");
        }
        {
            // The overlap cannot go through `check`, which scans at once: `q` starts with just an
            // entity id and has to pass through the database before the scan.
            const EntityID of = pick(rng);
            SetNumber("id", double(of));
            SpatialPointQuery q(SpatialQuery_Overlap, low);
            q.entity = of;
            const std::vector<EntityID> got = Hits("api.spatial.OverlapQuery(id, m)");
            // The database's run fills in the entity's shape, which the scan's exact test reads.
            world->database.Query(q);
            for (EntityID h : got)
                ASSERT_NE(h, of) << "an overlap never reports its own entity";
            ASSERT_EQ(got, BruteForce(world->database.Tree(), q)) << "overlap";
            hits += got.size();
        }
        {
            SpatialPointQuery q(SpatialQuery_Point, low);
            // Points at entity positions, so that some fall inside shapes.
            const fVector3 at = world->transforms.GetWorldTransform(pick(rng)).position;
            q.point = fVector4(at.X(), at.Y(), at.Z(), 0.0f);
            SetVector("pt", q.point);
            check("api.spatial.PointQuery(pt, m)", q, "point");
        }
        {
            const fVector4 d(u(rng), u(rng) * 0.2f, u(rng), 0.0f);
            SetVector("d", d);
            SpatialAABBQuery q(SpatialQuery_Ray, low, a, d);
            check("api.spatial.RayQuery(a, d, m)", q, "ray");
        }
        {
            SpatialAABBQuery q(SpatialQuery_Sphere, low, a, fVector4(e.X(), 0.0f, 0.0f, 0.0f));
            SetNumber("er", e.X());
            check("api.spatial.SphereQuery(a, er, m)", q, "sphere");
        }
    }
    // Two empty lists also compare equal, so this demands more than one hit per round on average
    // and keeps the comparisons from passing on nothing.
    EXPECT_GT(hits, uint64_t(rounds));
}

TEST_F(SpatialScripts, MasksRaysOverlapsAndBoundsAtTheirEdges)
{
    // Three unit spheres on the x axis at 0, 100 and 50. Flag_Path alone selects entities 2 and 3;
    // adding Flag_Scenery brings in entity 1.
    AddSphere(1, PlacedAt(0, 0, 0), 1.0f, Flag_Scenery);
    AddSphere(2, PlacedAt(100, 0, 0), 1.0f, Flag_Path);
    AddSphere(3, PlacedAt(50, 0, 0), 1.0f, Flag_Path | Flag_Tree);
    world->RunSpatialFrame();
    const fTransformQ centred = PlacedAt(0, 0, 0);
    SetGlobalTransformQ("tq", centred);
    // Mask 65537 keeps only bit 0 and finds two spheres. A ray with a direction of length 1 still
    // reaches the one at x = 100, and entity 3's box starts at 50 - 1 = 49. Entity 42 has no entry
    // and gets an inverted box, minimum above maximum. Missing vectors give an empty table, but a
    // wrong transform gives no value at all, which `select('#')` tells apart.
    EXPECT_EQ(Run("local s, V = api.spatial, require('Vector3')\n"
                  "assert(s.Box == 0 and s.Capsule == 1 and s.CompoundShape == 2 and s.ConvexHull == 3 and s.Sphere == 4)\n"
                  "assert(s.Flag_Path == 1 and s.Flag_Scenery == 2 and s.Flag_ParkBoundary == 128)\n"
                  "assert(s.Flag_PreviewRemovedPath == 512)\n"
                  "assert(#s.SphereQuery(V:new(0, 0, 0), 500) == 0, 'no mask: nothing')\n"
                  "assert(#s.SphereQuery(V:new(0, 0, 0), 500, 0) == 0)\n"
                  "assert(#s.SphereQuery(V:new(0, 0, 0), 500, 65536) == 0, 'a bit above the low 16 is no bit')\n"
                  "local both = s.SphereQuery(V:new(0, 0, 0), 500, 65536 + 1)\n"
                  "assert(#both == 2, 'flags 65536 + 1 behave as 1')\n"
                  "local ray = s.RayQuery(V:new(-10, 0, 0), V:new(1, 0, 0), s.Flag_Path + s.Flag_Scenery)\n"
                  "assert(#ray == 3, 'the ray has no end: the direction is no length')\n"
                  "local r = s.GetShapeAABB(3)\n"
                  "assert(select('#', s.GetShapeAABB(3)) == 2 and r == V:new(49, -1, -1))\n"
                  "local mn, mx = s.GetShapeAABB(42)\n"
                  "assert(mn == V:new(3.4028235e38, 3.4028235e38, 3.4028235e38))\n"
                  "assert(mx == V:new(-3.4028235e38, -3.4028235e38, -3.4028235e38))\n"
                  "assert(#s.OverlapQuery(42, 65535) == 0, 'an entity without an entry overlaps nothing')\n"
                  "assert(#s.BoxQuery(V:new(0, 0, 0), tq, 65535) == 1, 'a degenerate box at the position')\n"
                  "assert(select('#', s.BoxQuery(V:new(1, 1, 1), 'no transform', 65535)) == 0)\n"
                  "assert(#s.AABBQuery() == 0 and #s.PointQuery() == 0)\n"
                  "s.DrawShape(1) s.DrawShapeRed(1) s.DrawShape(42) s.DrawAllAABB()\n"),
              "");
    // The ray's hits come in the tree's walk order, not by distance.
    SpatialAABBQuery ray(SpatialQuery_Ray, 0xFFFF, fVector4(-10, 0, 0, 0), fVector4(1, 0, 0, 0));
    EXPECT_EQ(Hits("api.spatial.RayQuery(require('Vector3'):new(-10, 0, 0), require('Vector3'):new(1, 0, 0), 65535)"),
              BruteForce(world->database.Tree(), ray));
    // Id 0 raises, unlike the unknown id 42 above, which simply overlaps nothing. With no argument
    // only the fact of an error is checked, not its text.
    const std::string error = Run("api.spatial.OverlapQuery(0, 65535)");
    EXPECT_NE(error.find("OverlapQuery: Null nEntityID (0) specified"), std::string::npos) << error;
    EXPECT_NE(Run("api.spatial.OverlapQuery()"), "");
}

TEST_F(SpatialScripts, WithoutAWorldQueriesReturnNothing)
{
    AddSphere(1, PlacedAt(0, 0, 0), 1.0f, Flag_Scenery);
    world->RunSpatialFrame();
    // The sphere stays in the world, within reach of the query below, so it is the cleared context
    // alone that empties the answers.
    set->SetContext(nullptr);
    // Without a context the methods return no value rather than an empty table, so `#` on the
    // result would raise in a script; DrawShape must return quietly.
    EXPECT_EQ(Run("local s, V = api.spatial, require('Vector3')\n"
                  "assert(select('#', s.SphereQuery(V:new(0, 0, 0), 5, 65535)) == 0)\n"
                  "assert(select('#', s.GetShapeAABB(1)) == 0)\n"
                  "s.DrawShape(1)\n"),
              "");
}
} // namespace
