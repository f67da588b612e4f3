// Collision shapes, closed-form tests and the GJK solvers against closed forms on random pairs.
#include "simulation/physics/fCollisionShape.h"
#include "simulation/physics/fCollisionTests.h"
#include "simulation/physics/GjkSimplex.h"
#include "simulation/spatial/SpatialGjk.h"
#include "simulation/spatial/SpatialNarrowPhase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace
{
// Builds a random rotation by normalising four random numbers as a quaternion, and a position
// within `spread` of the origin on each axis. The order in which C++ evaluates the u(rng)
// arguments is not fixed, so a seed repeats the same shapes only with the same compiler and
// library.
fTransform RandomTransform(std::mt19937& rng, float spread)
{
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    fQuaternion q(fSafeNormalise4(fVector4(u(rng), u(rng), u(rng), u(rng))));
    fTransformQ tq{q, fVector3(spread * u(rng), spread * u(rng), spread * u(rng))};
    fTransform t;
    fTransform::FromTransformQ(tq, t);
    return t;
}

// Half extents start at 0.1, so no box is flat and its hull has a volume.
fOBB RandomBox(std::mt19937& rng, float spread)
{
    std::uniform_real_distribution<float> size(0.1f, 2.0f);
    const fTransform t = RandomTransform(rng, spread);
    fOBB b;
    b.centre = t.P;
    b.axes = {t.R, t.U, t.F};
    b.halfExtents = fVector3(size(rng), size(rng), size(rng));
    return b;
}

// The corners are taken where the box stands, so the hull shares the box's space and needs no
// further transform. The points must be set before Build, which makes the faces from them.
fConvexHull HullOfBox(const fOBB& b)
{
    fVector3 corners[8];
    b.GetCorners(corners);
    fConvexHull h;
    h.SetPoints(corners, 8);
    h.Build();
    return h;
}

// Takes the box by value and scales its half extents only. Centre and axes stay, so k below 1
// gives a box inside the original and k above 1 one around it.
fOBB Scaled(fOBB b, float k)
{
    b.halfExtents = fVector3(b.halfExtents.m * fLane::Splat(k));
    return b;
}
} // namespace

TEST(CollisionPieces, BoxHullBuildsSixFacesAndTwelveEdgesPlusDiagonals)
{
    std::mt19937 rng(1);
    const fConvexHull h = HullOfBox(RandomBox(rng, 3.0f));
    // The two triangles of each side must have been merged into one face; unmerged there would be
    // 12.
    EXPECT_EQ(h.faces.Count(), 6u);
    // A face holds its outward normal in xyz and the plane's offset in W, so a point inside or on
    // the plane gives at most 0. The 1e-4 leaves room for rounding at the corners that lie on the
    // plane.
    for (const fVector4& f : h.faces)
        for (const fVector3& p : h.points)
            EXPECT_LE(fLane::Dot3(f.m, p.m) - f.W(), 1e-4f);
}

TEST(CollisionPieces, HullAgainstHullOverlapAgreesWithSeparatingAxisTestOfTheBoxes)
{
    std::mt19937 rng(7);
    int decided = 0, overlaps = 0;
    for (int i = 0; i < 4000; ++i)
    {
        const fOBB a = RandomBox(rng, 2.5f), b = RandomBox(rng, 2.5f);
        // The true boxes lie between the shrunk and the grown pair. If the shrunk ones overlap, so
        // do the true ones; if the grown ones are apart, so are the true ones. When both tests
        // agree, `inner` is thus the answer for the unscaled pair.
        const bool inner = fOBB::IntersectsOBB(Scaled(a, 0.999f), Scaled(b, 0.999f), nullptr);
        const bool outer = fOBB::IntersectsOBB(Scaled(a, 1.001f), Scaled(b, 1.001f), nullptr);
        if (inner != outer)
            continue;  // within the tolerance of touching
        ++decided;
        overlaps += inner;
        const fConvexHull ha = HullOfBox(a), hb = HullOfBox(b);
        // Each result other than Separated counts as an overlap.
        const bool gjk = SpatialGjk::ConvexPairOverlap(SpatialGjk::HullSupport{ha}, SpatialGjk::HullSupport{hb}) !=
                         SpatialGjk::Separated;
        ASSERT_EQ(gjk, inner) << "pair " << i;
        // The same pair again with the second box given by its own support function instead of its
        // hull, so both kinds of support must agree with the box test.
        const bool gjkBox = SpatialGjk::ConvexPairOverlap(SpatialGjk::HullSupport{ha}, SpatialGjk::OBBSupportOf{b}) !=
                            SpatialGjk::Separated;
        ASSERT_EQ(gjkBox, inner) << "pair " << i;
    }
    // These limits guard the test itself. At most 499 of the 4000 pairs may be skipped as too
    // close to call, and both overlapping and separate pairs must turn up more than 200 times, or
    // the agreement above would prove little.
    EXPECT_GT(decided, 3500);
    EXPECT_GT(overlaps, 200);
    EXPECT_LT(overlaps, decided - 200);
}

TEST(CollisionPieces, HullShapesAnswerLikeTheirClosedFormBoxes)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-4.0f, 4.0f), r(0.05f, 1.5f);
    const fTransform id = fIdentityTransform();
    for (int i = 0; i < 2000; ++i)
    {
        const fOBB b = RandomBox(rng, 2.0f);
        // `place` carries the box's rotation and centre, and both shapes receive it as their world
        // transform.
        fTransform place = id;
        place.R = b.axes.R;
        place.U = b.axes.U;
        place.F = b.axes.F;
        place.P = fVector3(fLane::WithW(b.centre, 1.0f));
        fBoxShape box(b.halfExtents, place, id);
        // The hull is built from the box moved back to the origin with its rotation removed,
        // because `place` adds both again. Building it from `b` would apply them twice.
        fOBB local = b;
        local.centre = fVector3(0.0f, 0.0f, 0.0f);
        local.axes = fRotation::Identity();
        fConvexHullShape hull(HullOfBox(local), place, id);

        const fSphere s{fVector3(u(rng), u(rng), u(rng)), r(rng)};
        // The sphere is tried 0.01 smaller and larger on the box. Where the two answers differ, it
        // is too close to touching to compare the solvers fairly. The smallest radius is 0.05, so
        // the smaller sphere still has a positive one.
        const fSphere sIn{s.centre, s.radius - 0.01f}, sOut{s.centre, s.radius + 0.01f};
        if (ShapeOverlapsSphere(box, sIn) == ShapeOverlapsSphere(box, sOut))
        {
            ASSERT_EQ(ShapeOverlapsSphere(hull, s), ShapeOverlapsSphere(box, s)) << i;
        }

        const fCapsule c{fVector3(u(rng), u(rng), u(rng)), fVector3(u(rng), u(rng), u(rng)), r(rng)};
        const fCapsule cIn{c.start, c.end, c.radius - 0.01f}, cOut{c.start, c.end, c.radius + 0.01f};
        if (ShapeOverlapsCapsule(box, cIn) == ShapeOverlapsCapsule(box, cOut))
        {
            ASSERT_EQ(ShapeOverlapsCapsule(hull, c), ShapeOverlapsCapsule(box, c)) << i;
        }

        const fVector3 o(u(rng), u(rng), u(rng)), d(u(rng), u(rng), u(rng));
        // A ray or a point has no radius to vary, so here the box is shrunk and grown by 0.2
        // percent instead.
        const fOBB grown = Scaled(b, 1.002f), shrunk = Scaled(b, 0.998f);
        if (RayIntersectsOBB(o, d, grown) == RayIntersectsOBB(o, d, shrunk))
        {
            ASSERT_EQ(ShapeHitByRay(hull, o, d), ShapeHitByRay(box, o, d)) << i;
        }

        // Halving the range to -2 to 2 brings the points nearer to the boxes, whose centres lie
        // within 2 of the origin on each axis, so more of them fall inside.
        const fVector3 p(u(rng) * 0.5f, u(rng) * 0.5f, u(rng) * 0.5f);
        if (OBBContainsPoint(grown, p) == OBBContainsPoint(shrunk, p))
        {
            ASSERT_EQ(ShapeContainsPoint(hull, p), ShapeContainsPoint(box, p)) << i;
        }
    }
}

TEST(CollisionPieces, CapsuleBoundsFollowItsAxis)
{
    // The 2.0 is the full distance between the cap centres, along z. Half of it plus the radius
    // gives the reach in z, 1 + 0.5 = 1.5, while x and y reach just the radius, 0.5.
    const fCapsuleShape c(0.5f, 2.0f, fIdentityTransform(), fIdentityTransform());
    EXPECT_FLOAT_EQ(c.WorldBounds().min.X(), -0.5f);
    EXPECT_FLOAT_EQ(c.WorldBounds().min.Y(), -0.5f);
    EXPECT_FLOAT_EQ(c.WorldBounds().min.Z(), -1.5f);
    EXPECT_FLOAT_EQ(c.WorldBounds().max.X(), 0.5f);
    EXPECT_FLOAT_EQ(c.WorldBounds().max.Y(), 0.5f);
    EXPECT_FLOAT_EQ(c.WorldBounds().max.Z(), 1.5f);
}

TEST(CollisionPieces, PointOnABoxFaceIsInsideAndCapsuleSurfaceHasAMillimetreTolerance)
{
    const fBoxShape box(fVector3(1.0f, 2.0f, 3.0f), fIdentityTransform(), fIdentityTransform());
    EXPECT_TRUE(ShapeContainsPoint(box, fVector3(1.0f, 0.0f, 0.0f)));
    // The box has no tolerance: 0.0001 past the face is already outside.
    EXPECT_FALSE(ShapeContainsPoint(box, fVector3(1.0001f, 0.0f, 0.0f)));
    const fCapsuleShape capsule(0.5f, 2.0f, fIdentityTransform(), fIdentityTransform());
    // The surface is at 0.5, so this point is half a millimetre out and still counts, while the
    // next one, 2 mm out, does not. The last check does the same at the cap's tip, at z = 1.5.
    EXPECT_TRUE(ShapeContainsPoint(capsule, fVector3(0.5005f, 0.0f, 0.0f)));
    EXPECT_FALSE(ShapeContainsPoint(capsule, fVector3(0.502f, 0.0f, 0.0f)));
    EXPECT_TRUE(ShapeContainsPoint(capsule, fVector3(0.0f, 0.0f, 1.5005f)));
}

TEST(CollisionPieces, RayFromInsideAHullHitsAndARayPointingAwayMisses)
{
    fOBB unit;
    unit.centre = fVector3(0.0f, 0.0f, 0.0f);
    unit.axes = fRotation::Identity();
    unit.halfExtents = fVector3(1.0f, 1.0f, 1.0f);
    const fConvexHullShape hull(HullOfBox(unit), fIdentityTransform(), fIdentityTransform());
    // A ray that starts within the hull counts as a hit although it only leaves it.
    EXPECT_TRUE(ShapeHitByRay(hull, fVector3(0.2f, 0.1f, 0.0f), fVector3(0.0f, 1.0f, 0.0f)));
    EXPECT_TRUE(ShapeHitByRay(hull, fVector3(0.0f, 0.0f, 0.0f), fVector3(1.0f, 0.0f, 0.0f)));
    EXPECT_FALSE(ShapeHitByRay(hull, fVector3(3.0f, 0.0f, 0.0f), fVector3(1.0f, 0.0f, 0.0f)));
    // The face is 2 away and the direction is just 0.01 long, so the direction's length does not
    // limit how far the ray reaches.
    EXPECT_TRUE(ShapeHitByRay(hull, fVector3(3.0f, 0.0f, 0.0f), fVector3(-0.01f, 0.0f, 0.0f)));
}

TEST(CollisionPieces, CrossingBoxesMissAsOrientedBoxesButHitAsAnAxisAlignedBox)
{
    const fBoxShape bar(fVector3(5.0f, 0.2f, 0.2f), fIdentityTransform(), fIdentityTransform());
    fOBB crossing;
    crossing.centre = fVector3(0.0f, 0.0f, 0.0f);
    crossing.axes = fRotation::Identity();
    crossing.halfExtents = fVector3(0.2f, 0.2f, 5.0f);
    EXPECT_FALSE(ShapeOverlapsBox(bar, crossing));
    EXPECT_TRUE(ShapeOverlapsAABB(bar, fVector3(-0.2f, -0.2f, -5.0f), fVector3(0.2f, 0.2f, 5.0f)));
}

TEST(CollisionPieces, NearRayFindsShapesWithinItsRadiusUpToItsEndOnly)
{
    const fSphereShape sphere(0.5f, [] {
        fTransform t = fIdentityTransform();
        t.P = fVector3(5.0f, 1.2f, 0.0f, 1.0f);
        return t;
    }(), fIdentityTransform());
    // The sphere's centre is 1.2 from the ray. The two radii add up to 0.75 + 0.5 = 1.25, which
    // reaches it; with 0.6 they make 1.1 and fall short.
    EXPECT_TRUE(ShapeNearRay(sphere, fVector3(0.0f, 0.0f, 0.0f), 0.75f, fVector3(10.0f, 0.0f, 0.0f)));
    EXPECT_FALSE(ShapeNearRay(sphere, fVector3(0.0f, 0.0f, 0.0f), 0.6f, fVector3(10.0f, 0.0f, 0.0f)));
    // This ray stops at x = 3, about 2.33 from the sphere's centre, although its line would pass
    // close enough further on.
    EXPECT_FALSE(ShapeNearRay(sphere, fVector3(0.0f, 0.0f, 0.0f), 0.75f, fVector3(3.0f, 0.0f, 0.0f)));
    // The box is the sphere's bounds. Its lowest y, 0.7, is within the ray's radius of 0.75.
    EXPECT_TRUE(NearRayIntersectsAABB(fVector3(0.0f, 0.0f, 0.0f), 0.75f, fVector3(10.0f, 0.0f, 0.0f),
                                      fVector3(4.5f, 0.7f, -0.5f), fVector3(5.5f, 1.7f, 0.5f)));
}

TEST(CollisionPieces, CompoundsHitThroughAnyChildAndAnEmptyCompoundNever)
{
    fTransform at = fIdentityTransform();
    at.P = fVector3(10.0f, 0.0f, 0.0f, 1.0f);
    fTransform childAt = fIdentityTransform();
    childAt.P = fVector3(0.0f, 3.0f, 0.0f, 1.0f);
    fArray<fCollisionShape*> children;
    children.PushBack(new fSphereShape(1.0f, fIdentityTransform(), fIdentityTransform()));
    // The child's place is relative to the compound, which stands at x = 10. The box thus ends up
    // around (10, 3, 0) and spans y from 2.5 to 3.5, which gives the upper bound checked below.
    children.PushBack(new fBoxShape(fVector3(0.5f, 0.5f, 0.5f), childAt, childAt));
    fCompoundShape compound(std::move(children), at, fIdentityTransform());
    EXPECT_FLOAT_EQ(compound.WorldBounds().max.Y(), 3.5f);
    EXPECT_TRUE(ShapeContainsPoint(compound, fVector3(10.0f, 3.4f, 0.0f)));
    EXPECT_TRUE(ShapeContainsPoint(compound, fVector3(10.9f, 0.0f, 0.0f)));
    // This point lies in the gap between the sphere's top at y = 1 and the box's underside at 2.5.
    // It is within the compound's bounds but in neither child.
    EXPECT_FALSE(ShapeContainsPoint(compound, fVector3(10.0f, 1.8f, 0.0f)));

    fArray<fCollisionShape*> none;
    fCompoundShape empty(std::move(none), at, fIdentityTransform());
    EXPECT_FALSE(ShapeContainsPoint(empty, fVector3(10.0f, 0.0f, 0.0f)));
    // The query sphere surrounds the compound's position with a radius of 100, yet without
    // children there is nothing to touch.
    EXPECT_FALSE(ShapeOverlapsSphere(empty, {fVector3(10.0f, 0.0f, 0.0f), 100.0f}));

    // Two compounds touch when any pair of their children do.
    fArray<fCollisionShape*> others;
    fTransform otherChild = fIdentityTransform();
    otherChild.P = fVector3(0.0f, 0.0f, 0.0f, 1.0f);
    others.PushBack(new fSphereShape(0.3f, otherChild, otherChild));
    fTransform otherAt = fIdentityTransform();
    // The small sphere's lowest point is at 3.7 - 0.3 = 3.4, below the box's top at 3.5, so the
    // two touch.
    otherAt.P = fVector3(10.0f, 3.7f, 0.0f, 1.0f);
    fCompoundShape other(std::move(others), otherAt, fIdentityTransform());
    EXPECT_TRUE(ShapeOverlapsShape(compound, other));
    otherAt.P = fVector3(10.0f, 3.9f, 0.0f, 1.0f);
    // Moving the compound must move its children too. At y = 3.9 the sphere's lowest point is 3.6,
    // clear of the box; a child left behind at 3.7 would still overlap.
    other.SetWorldTransform(otherAt);
    EXPECT_FALSE(ShapeOverlapsShape(compound, other));
}

// A sphere far from a small hull: float rounding once built a near-flat simplex around points 57 m
// from the origin and reported it as enclosing the origin.
TEST(CollisionPieces, ADistantSphereNeverOverlapsASmallHull)
{
    // Keep the digits as they are: the rounding this test depends on comes from these exact
    // coordinates, and rounder numbers might not bring it about.
    const fVector3 pts[5] = {fVector3(-104.203339f, 5.8361268f, -85.2988586f), fVector3(-103.727226f, 6.54939842f, -85.8132172f),
                             fVector3(-104.960632f, 5.87136126f, -85.9509811f), fVector3(-104.65036f, 6.536129f, -84.7419281f),
                             fVector3(-104.931541f, 7.28463459f, -85.9084091f)};
    fConvexHull hull;
    hull.SetPoints(pts, 5);
    EXPECT_EQ(SpatialGjk::ConvexPairOverlap(SpatialGjk::SphereSupport{fVector3(-58.031929f, -36.1538544f, -102.200317f), 7.37901735f},
                                            SpatialGjk::HullSupport{hull}),
              SpatialGjk::Separated);
}
