// Outline records: hull carving, bounds, unique points, the point-in-outline test, collinear
// removal, the surface fan and packed normals.
#include "Src/Game/Paths/PathPartGeometry.h"

#include "PathGroundFake.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace Game::PathsLib;

namespace
{
fVector3 Pt(float x, float y, float z) { return fVector3(x, y, z, 0.0f); }

PathOutline Outline(std::initializer_list<fVector3> pts)
{
    PathOutline o;
    for (const fVector3& p : pts)
        o.PushBack(p);
    return o;
}

PathOutline RegularPolygon(int n, float radius, float cx = 0.0f, float cz = 0.0f)
{
    PathOutline o;
    for (int i = 0; i < n; ++i)
    {
        const float a = 2.0f * 3.14159265f * float(i) / float(n);
        o.PushBack(Pt(cx + radius * std::cos(a), 0.0f, cz + radius * std::sin(a)));
    }
    return o;
}

// Twice the signed XZ area, positive when the outline turns from +X towards +Z.
double SignedArea2(const fArray<fVector3>& pts, uint64_t stride, uint64_t offset)
{
    double a = 0.0;
    const uint64_t n = pts.Count() / stride;
    for (uint64_t i = 0; i < n; ++i)
    {
        const fVector3& p = pts[i * stride + offset];
        const fVector3& q = pts[((i + 1) % n) * stride + offset];
        a += double(p.X()) * q.Z() - double(p.Z()) * q.X();
    }
    return a;
}
} // namespace

TEST(PathOutlineHulls, TriangleGivesOneHullOnlyInTheTurningSense)
{
    PathPartBounds bounds;
    PathCollisionHulls hulls;
    PathOutline unique;
    PathEdit::BuildOutlineHullsAndBounds(Outline({Pt(0, 0, 0), Pt(1, 0, 0), Pt(0, 0, 1)}), Pt(0, 0, 0), bounds,
                                         hulls, unique);
    ASSERT_EQ(hulls.Count(), 1u);
    ASSERT_EQ(hulls[0].Count(), 6u);
    EXPECT_FLOAT_EQ(hulls[0][0].Y(), -0.8f);
    EXPECT_FLOAT_EQ(hulls[0][1].Y(), 3.19f);

    PathCollisionHulls reversed;
    PathEdit::BuildOutlineHullsAndBounds(Outline({Pt(0, 0, 0), Pt(0, 0, 1), Pt(1, 0, 0)}), Pt(0, 0, 0), bounds,
                                         reversed, unique);
    EXPECT_EQ(reversed.Count(), 0u);
}

TEST(PathOutlineHulls, BoundsReachBelowAndAboveAndDuplicatesAppearOnce)
{
    PathPartBounds bounds;
    PathCollisionHulls hulls;
    PathOutline unique;
    const PathOutline square = Outline({Pt(0, 0, 0), Pt(4, 0, 0), Pt(4, 0, 0.02f), Pt(4, 0, 4), Pt(0, 0, 4)});
    PathEdit::BuildOutlineHullsAndBounds(square, Pt(2, 0, 2), bounds, hulls, unique);
    EXPECT_EQ(unique.Count(), 4u);
    EXPECT_FLOAT_EQ(bounds.min.Y(), -0.8f);
    EXPECT_FLOAT_EQ(bounds.max.Y(), 3.19f);
    EXPECT_FLOAT_EQ(bounds.min.X(), 0.0f);
    EXPECT_FLOAT_EQ(bounds.max.Z(), 4.0f);
    ASSERT_EQ(hulls.Count(), 1u);
    EXPECT_FLOAT_EQ(hulls[0][0].X(), -2.0f);  // relative to the centre
}

// Large and concave outlines are carved into convex pieces of at most 14 vertices that tile the
// outline: their areas sum to its area and every piece is convex in the outline's sense.
TEST(PathOutlineHulls, PiecesAreConvexBoundedAndTileTheOutline)
{
    PathOutline lShape = Outline({Pt(0, 0, 0), Pt(6, 0, 0), Pt(6, 0, 2), Pt(2, 0, 2), Pt(2, 0, 6), Pt(0, 0, 6)});
    struct Case
    {
        const char* name;
        PathOutline outline;
        uint64_t minHulls;
    } cases[] = {{"20-gon", RegularPolygon(20, 5.0f), 2}, {"40-gon", RegularPolygon(40, 8.0f, 3.0f, -2.0f), 3},
                 {"L shape", lShape, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PathPartBounds bounds;
        PathCollisionHulls hulls;
        PathOutline unique;
        const fVector3 centre = c.outline[0];
        PathEdit::BuildOutlineHullsAndBounds(c.outline, centre, bounds, hulls, unique);
        EXPECT_GE(hulls.Count(), c.minHulls);
        double total = 0.0;
        for (const fArray<fVector3>& h : hulls)
        {
            ASSERT_EQ(h.Count() % 2, 0u);
            EXPECT_LE(h.Count(), 28u);
            ConvexRing ring(14);
            for (uint64_t i = 0; i < h.Count(); i += 2)
                ring.PushBack(h[i]);
            EXPECT_TRUE(ring.IsConvex());
            total += SignedArea2(h, 2, 0);
        }
        EXPECT_NEAR(total, SignedArea2(c.outline, 1, 0), 1e-3 * std::fabs(SignedArea2(c.outline, 1, 0)));
    }
}

// Random star outlines (concave) always end, and every piece is a convex prism of outline points.
// Pieces may bridge a dent whose points do not cross the closing diagonal: the hulls are a
// collision volume, not an exact tiling.
TEST(PathOutlineHulls, RandomStarOutlinesCarveIntoConvexPiecesOfOutlinePoints)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> radius(2.0f, 6.0f);
    for (int round = 0; round < 300; ++round)
    {
        const int n = 3 + int(rng() % 40);
        PathOutline o;
        for (int i = 0; i < n; ++i)
        {
            const float a = 2.0f * 3.14159265f * float(i) / float(n);
            const float r = radius(rng);
            o.PushBack(Pt(r * std::cos(a), 0.5f, r * std::sin(a)));
        }
        PathPartBounds bounds;
        PathCollisionHulls hulls;
        PathOutline unique;
        PathEdit::BuildOutlineHullsAndBounds(o, Pt(0, 0.5f, 0), bounds, hulls, unique);
        EXPECT_FALSE(hulls.IsEmpty());
        for (const fArray<fVector3>& h : hulls)
        {
            ASSERT_GE(h.Count(), 6u);
            ASSERT_LE(h.Count(), 28u);
            EXPECT_GT(SignedArea2(h, 2, 0), 0.0);
            for (uint64_t i = 0; i < h.Count(); i += 2)
            {
                bool onOutline = false;
                for (const fVector3& p : o)
                    onOutline |= p.X() == h[i].X() && p.Z() == h[i].Z();
                EXPECT_TRUE(onOutline);
                EXPECT_FLOAT_EQ(h[i].Y(), -0.8f);
                EXPECT_FLOAT_EQ(h[i + 1].Y(), 3.19f);
            }
        }
    }
}

TEST(PathOutlineTest, PointsNearTheRightHandSideCountAsOutside)
{
    const PathOutline square = Outline({Pt(0, 0, 0), Pt(10, 0, 0), Pt(10, 0, 10), Pt(0, 0, 10)});
    struct Case
    {
        float x;
        bool inside;
    } cases[] = {{9.995f, false}, {9.98f, true}, {0.005f, true}, {10.5f, false}, {5.0f, true}, {-0.5f, false}};
    for (const Case& c : cases)
        EXPECT_EQ(PathEdit::PointInOutline(Pt(c.x, 0, 5), square), c.inside) << c.x;
    EXPECT_FALSE(PathEdit::PointInOutline(Pt(0, 0, 0), PathOutline()));
}

TEST(PathOutlineTest, SegmentCrossingIsStrict)
{
    const PathOutline square = Outline({Pt(0, 0, 0), Pt(2, 0, 0), Pt(2, 0, 2), Pt(0, 0, 2)});
    EXPECT_TRUE(PathEdit::SegmentCrossesPolygon(square, Pt(1, 0, 1), Pt(3, 0, 1)));
    EXPECT_FALSE(PathEdit::SegmentCrossesPolygon(square, Pt(0.5f, 0, 0.5f), Pt(1.5f, 0, 1.5f)));
    EXPECT_FALSE(PathEdit::SegmentCrossesPolygon(square, Pt(2, 0, 1), Pt(3, 0, 1)));  // touches at t = 0
    EXPECT_FALSE(PathEdit::SegmentCrossesPolygon(PathOutline(), Pt(0, 0, 0), Pt(1, 0, 1)));
}

// The crossing test skips its quotients when the numerators' signs rule a crossing out: it must
// answer as the plain quotient form does, parameter bits included, with either orientation, ends
// touching, zero and signed-zero numerators, parallel segments, NaNs and infinities.
TEST(PathOutlineTest, SegmentCrossingAnswersAsTheQuotientForm)
{
    auto quotients = [](const fVector3& a0, const fVector3& a1, const fVector3& b0, const fVector3& b1, float& t) {
        const float d1x = a1.X() - a0.X(), d1z = a1.Z() - a0.Z();
        const float d2x = b1.X() - b0.X(), d2z = b1.Z() - b0.Z();
        const float denom = d1x * d2z - d1z * d2x;
        if (denom == 0.0f)
            return false;
        const float wx = b0.X() - a0.X(), wz = b0.Z() - a0.Z();
        const float s = (wx * d2z - wz * d2x) / denom;
        const float u = (wx * d1z - wz * d1x) / denom;
        if (!(s > 0.0f && s < 1.0f && u > 0.0f && u < 1.0f))
            return false;
        t = s;
        return true;
    };
    auto check = [&](const fVector3& a0, const fVector3& a1, const fVector3& b0, const fVector3& b1) {
        float expected = -1.0f, got = -1.0f;
        const bool want = quotients(a0, a1, b0, b1, expected);
        ASSERT_EQ(PathEdit::CrossXZ(a0, a1, b0, b1, got), want)
            << a0.X() << "," << a0.Z() << " " << a1.X() << "," << a1.Z() << " / " << b0.X() << "," << b0.Z() << " "
            << b1.X() << "," << b1.Z();
        uint32_t e, g;
        std::memcpy(&e, &expected, 4);
        std::memcpy(&g, &got, 4);
        EXPECT_EQ(g, e);
    };
    const float nan = std::nanf(""), inf = INFINITY;
    const fVector3 cases[][4] = {
        {Pt(0, 0, 0), Pt(2, 0, 0), Pt(1, 0, -1), Pt(1, 0, 1)},      // crossing
        {Pt(0, 0, 0), Pt(2, 0, 0), Pt(1, 0, 1), Pt(1, 0, -1)},      // the other orientation
        {Pt(2, 0, 0), Pt(0, 0, 0), Pt(1, 0, -1), Pt(1, 0, 1)},
        {Pt(0, 0, 0), Pt(2, 0, 0), Pt(0, 0, -1), Pt(0, 0, 1)},      // through the first end: s = 0
        {Pt(0, 0, 0), Pt(2, 0, 0), Pt(2, 0, -1), Pt(2, 0, 1)},      // through the last: s = 1
        {Pt(0, 0, 0), Pt(2, 0, 0), Pt(1, 0, 0), Pt(1, 0, 1)},       // ends on the first: u = 0
        {Pt(0, 0, 0), Pt(2, 0, 0), Pt(1, 0, 1), Pt(1, 0, 0)},       // u = 1
        {Pt(0, 0, 0), Pt(2, 0, 0), Pt(-1, 0, -1), Pt(-1, 0, 1)},    // s < 0
        {Pt(0, 0, 0), Pt(2, 0, 0), Pt(3, 0, -1), Pt(3, 0, 1)},      // s > 1
        {Pt(0, 0, 0), Pt(2, 0, 0), Pt(1, 0, 1), Pt(1, 0, 2)},       // u > 1
        {Pt(0, 0, 0), Pt(2, 0, 0), Pt(0, 0, 1), Pt(2, 0, 1)},       // parallel
        {Pt(0, 0, 0), Pt(2, 0, 0), Pt(1, 0, 0), Pt(3, 0, 0)},       // collinear
        {Pt(-0.0f, 0, -0.0f), Pt(2, 0, 0), Pt(-0.0f, 0, -1), Pt(0, 0, 1)},
        {Pt(0, 0, 0), Pt(nan, 0, 0), Pt(1, 0, -1), Pt(1, 0, 1)},
        {Pt(0, 0, 0), Pt(2, 0, 0), Pt(nan, 0, -1), Pt(1, 0, 1)},
        {Pt(0, 0, 0), Pt(inf, 0, 0), Pt(1, 0, -1), Pt(1, 0, 1)},
        {Pt(0, 0, 0), Pt(2, 0, 0), Pt(1, 0, -inf), Pt(1, 0, inf)},
        {Pt(0, 0, 0), Pt(1e-30f, 0, 0), Pt(1e-31f, 0, -1e30f), Pt(1e-31f, 0, 1e30f)},
    };
    for (const auto& c : cases)
        check(c[0], c[1], c[2], c[3]);
    // Random segments, many of them short or nearly parallel, on small integer grids as well.
    std::mt19937 rng(29);
    std::uniform_real_distribution<float> coordinate(-3.0f, 3.0f);
    std::uniform_int_distribution<int> grid(-2, 2);
    for (int k = 0; k < 20000; ++k)
    {
        fVector3 p[4];
        for (fVector3& q : p)
            q = k % 2 ? Pt(coordinate(rng), 0, coordinate(rng)) : Pt(float(grid(rng)), 0, float(grid(rng)));
        check(p[0], p[1], p[2], p[3]);
    }
}

TEST(PathOutlineTest, CollinearPointsAreRemovedOnBothForms)
{
    PathOutline square = Outline({Pt(0, 0, 0), Pt(2, 0, 0), Pt(4, 0, 0), Pt(4, 0, 4), Pt(0, 0, 4)});
    RemoveCollinearPoints(square);
    EXPECT_EQ(square.Count(), 4u);
    PathOutline triangle = Outline({Pt(0, 0, 0), Pt(1, 0, 0), Pt(0, 0, 1)});
    RemoveCollinearPoints(triangle);
    EXPECT_EQ(triangle.Count(), 3u);
    // The closing triples: the last and then the first point.
    PathOutline closing = Outline({Pt(2, 0, 0), Pt(4, 0, 0), Pt(4, 0, 4), Pt(0, 0, 4), Pt(0, 0, 0)});
    RemoveCollinearPoints(closing);
    EXPECT_EQ(closing.Count(), 4u);

    ConvexRing ring(8);
    for (const fVector3& p : {Pt(0, 0, 0), Pt(2, 0, 0), Pt(4, 0, 0), Pt(4, 0, 4), Pt(0, 0, 4), Pt(0, 0, 2)})
        ring.PushFront(p);
    RemoveCollinearPoints(ring);
    EXPECT_EQ(ring.Count(), 4u);
}

TEST(PathSurfaceFan, TopAndUndersideWithOppositeWinding)
{
    const PathOutline square = Outline({Pt(0, 0, 0), Pt(2, 0, 0), Pt(2, 0, 2), Pt(0, 0, 2)});
    PathPartRenderInfo info;
    FanTriangulateOutline(square, fVector4(0, 1, 0, 0), false, info.groups[0], info.groups[1]);
    EXPECT_EQ(info.groups[0].VertexCount(), 5u);
    EXPECT_EQ(info.groups[0].indices.Count(), 12u);
    EXPECT_EQ(info.groups[1].VertexCount(), 5u);
    EXPECT_EQ(info.groups[1].indices.Count(), 12u);
    EXPECT_FLOAT_EQ(info.groups[0].positions[1], 0.001f);
    EXPECT_FLOAT_EQ(info.groups[1].positions[1], -0.3f);
    // First triangles: (centre, t0, t3) on top and (centre, u3, u0) below.
    EXPECT_EQ(info.groups[0].indices[0], 4);
    EXPECT_EQ(info.groups[0].indices[1], 0);
    EXPECT_EQ(info.groups[0].indices[2], 3);
    EXPECT_EQ(info.groups[1].indices[1], 3);
    EXPECT_EQ(info.groups[1].indices[2], 0);
    EXPECT_EQ(info.groups[0].normals[0], PackPathNormal(fVector4(0, 1, 0, 0)));
    EXPECT_EQ(info.groups[1].normals[0], PackPathNormal(fVector4(0, -1, 0, 0)));

    // Top only leaves the underside alone; indices count from the group's current vertices.
    FanTriangulateOutline(square, fVector4(0, 1, 0, 0), true, info.groups[0], info.groups[1]);
    EXPECT_EQ(info.groups[0].VertexCount(), 10u);
    EXPECT_EQ(info.groups[0].indices[12], 9);
    EXPECT_EQ(info.groups[1].VertexCount(), 5u);
    info.Clear();
    EXPECT_TRUE(info.IsEmpty());
}

TEST(PathSurfaceFan, PackedNormalBytesRunZYXW)
{
    const uint32_t up = PackPathNormal(fVector4(0, 1, 0, 0));
    EXPECT_EQ(up & 0xFF, 127u);
    EXPECT_EQ((up >> 8) & 0xFF, 254u);
    EXPECT_EQ((up >> 16) & 0xFF, 127u);
    EXPECT_EQ(up >> 24, 127u);
    const uint32_t v = PackPathNormal(fVector4(-1, 0, 2, 0));
    EXPECT_EQ(v & 0xFF, 254u);          // z clamped to 1
    EXPECT_EQ((v >> 16) & 0xFF, 0u);    // x = -1
}

// Snapping grounds a point found within 3.0 of the terrain; only a point less than 1 above it
// counts as on the ground, but the height is reported either way.
TEST(PathPartBuilderTest, SnapToGroundMovesOntoTheGroundAndAnswersNearness)
{
    PathsTest::PathGroundFake ground;
    ground.baseHeight = 2.0f;
    const PathPartBuilder builder(&ground, ground.terrain);
    struct Case
    {
        float y;
        bool onGround;
        float outY;
    } cases[] = {{2.5f, true, 2.0f}, {3.5f, false, 2.0f}, {1.0f, true, 2.0f}, {5.5f, false, 5.5f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.y);
        fVector3 out;
        EXPECT_EQ(builder.SnapToGround(Pt(4, c.y, 1), out), c.onGround);
        EXPECT_FLOAT_EQ(out.Y(), c.outY);
        EXPECT_FLOAT_EQ(out.X(), 4.0f);
    }
    // Without a terrain the point stays as it is.
    fVector3 out;
    EXPECT_FALSE(PathPartBuilder(&ground, 0).SnapToGround(Pt(4, 2.5f, 1), out));
    EXPECT_FLOAT_EQ(out.Y(), 2.5f);
    EXPECT_FALSE(PathPartBuilder().SnapToGround(Pt(4, 2.5f, 1), out));
}
