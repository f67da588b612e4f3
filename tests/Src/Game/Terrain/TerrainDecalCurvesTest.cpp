// Decal outline geometry: loop splits at the true double point, implicit coordinates that are an
// affine image of the control points, convex parts that tile the control polygon, clipping.
#include "Src/Game/Terrain/TerrainDecalCurves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace Game::Terrain
{
namespace
{
// Bernstein weights are computed in double and rounded to float once at the end, so the 1e-4
// comparisons below measure the code under test and not this reference.
DecalPoint2 Eval(const DecalPoint2 b[4], double t)
{
    const double u = 1.0 - t;
    const double w[4] = {u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t};
    double x = 0, z = 0;
    for (int i = 0; i < 4; ++i)
    {
        x += w[i] * b[i].x;
        z += w[i] * b[i].z;
    }
    return {float(x), float(z)};
}

// The cubic with power-basis terms P1 t + P2 t^2 + P3 t^3 from the origin.
void FromPowerBasis(DecalPoint2 p1, DecalPoint2 p2, DecalPoint2 p3, DecalPoint2 b[4])
{
    // Inverts the Bezier-to-power conversion with b0 at the origin: P1 = 3 b1, P2 = 3 (b2 - 2 b1)
    // and P3 = b3 - 3 b2 + 3 b1. The points must be filled in this order, since b2 reads b1 and b3
    // reads both.
    b[0] = {0.0f, 0.0f};
    b[1] = {p1.x / 3.0f, p1.z / 3.0f};
    b[2] = {p2.x / 3.0f + 2.0f * b[1].x, p2.z / 3.0f + 2.0f * b[1].z};
    b[3] = {p3.x + 3.0f * b[2].x - 3.0f * b[1].x, p3.z + 3.0f * b[2].z - 3.0f * b[1].z};
}

// A loop whose double-point parameters are s and t: P3 = (0, 1), P2 = (1, 0) and
// P1 = -(P2 (s + t) + P3 ((s + t)^2 - s t)).
void LoopWithDoublePoint(float s, float t, DecalPoint2 b[4])
{
    const float sum = s + t;
    // This q equals s^2 + s t + t^2. The curve is then x(v) = v^2 - sum v and z(v) = v^3 - q v,
    // and both take the same value at v = s and v = t. For s = 0.5 and t = 1.5, sum is 2 and q is
    // 3.25, and both parameters give (-0.75, -1.5).
    const float q = sum * sum - s * t;
    FromPowerBasis({-sum, -q}, {1.0f, 0.0f}, {0.0f, 1.0f}, b);
}

// Shoelace sum with sign: positive when the points run counter-clockwise with x to the right and z
// up. Callers that only compare sizes take the absolute value.
float PolygonArea(const std::vector<DecalPoint2>& p)
{
    float a = 0.0f;
    for (size_t i = 0; i < p.size(); ++i)
        a += p[i].x * p[(i + 1) % p.size()].z - p[i].z * p[(i + 1) % p.size()].x;
    return a * 0.5f;
}

std::vector<DecalPoint2> PartPoints(const TerrainDecalOutline& o, const DecalConvexPart& part)
{
    // A part holds no points of its own. Its half-open range [firstIndex, endIndex) selects
    // entries of the shared index list, which in turn select polygon points.
    std::vector<DecalPoint2> pts;
    for (uint32_t i = part.firstIndex; i < part.endIndex; ++i)
        pts.push_back(o.polygonPoints[o.indices[i]]);
    return pts;
}

// Every part is convex (no positive turn) and the parts' areas add up to the polygon's.
void ExpectPartsTilePolygon(const TerrainDecalOutline& o)
{
    std::vector<DecalPoint2> poly(o.polygonPoints.begin(), o.polygonPoints.end());
    float sum = 0.0f;
    for (const DecalConvexPart& part : o.convexParts)
    {
        const std::vector<DecalPoint2> pts = PartPoints(o, part);
        // A fatal assertion leaves only this helper, not the test that called it, so a caller's
        // loop carries on with its next shape.
        ASSERT_GE(pts.size(), 3u);
        EXPECT_LE(pts.size(), o.largestPartIndexCount);
        for (size_t i = 0; i < pts.size(); ++i)
        {
            // Adding the size before subtracting 1 keeps the unsigned index from wrapping below
            // zero at i = 0.
            const DecalPoint2 a = pts[(i + pts.size() - 1) % pts.size()], b = pts[i], c = pts[(i + 1) % pts.size()];
            // Cross product of the incoming and outgoing edges. Requiring it to be at most zero
            // asks for clockwise parts as well as convex ones, and the small allowance lets nearly
            // collinear corners pass.
            const float turn = (b.x - a.x) * (c.z - b.z) - (b.z - a.z) * (c.x - b.x);
            EXPECT_LE(turn, 1e-4f) << "part corner " << i;
            EXPECT_GE(b.x, part.boxMin.x);
            EXPECT_LE(b.x, part.boxMax.x);
        }
        sum += std::fabs(PolygonArea(pts));
    }
    // A gap between parts lowers the sum and an overlap raises it. The tolerance is relative for
    // areas above 1 and a fixed 1e-3 below that, so tiny polygons are not held to an impossible
    // precision.
    EXPECT_NEAR(sum, std::fabs(PolygonArea(poly)), 1e-3f * std::fmax(1.0f, std::fabs(PolygonArea(poly))));
}

TEST(TerrainDecalCurves, AParkBoundaryQuadMakesFourStraightSegmentsAndOneConvexPart)
{
    // An entry stores a start and two controls, and its end is the next entry's start. With the
    // controls placed on the two corners, the cubic stays on the straight edge between them.
    const DecalPoint2 c[4] = {{0, 0}, {10, 0}, {10, 1}, {0, 1}};
    DecalCubicSegment entries[4];
    for (int i = 0; i < 4; ++i)
        entries[i] = {c[i], c[i], c[(i + 1) % 4]};
    TerrainDecalOutline o;
    ASSERT_TRUE(BuildDecalOutline(entries, 4, o));
    ASSERT_EQ(o.segments.Count(), 4u);
    ASSERT_EQ(o.polygonPoints.Count(), 4u);
    for (int i = 0; i < 4; ++i)
    {
        // The polygon keeps the caller's corner order, which is counter-clockwise here. The tiling
        // check wants clockwise parts, so the reversal has to show up in the index list and not in
        // these points.
        EXPECT_EQ(o.polygonPoints[i].x, c[i].x);
        EXPECT_EQ(o.polygonPoints[i].z, c[i].z);
    }
    ASSERT_EQ(o.convexParts.Count(), 1u);
    EXPECT_EQ(o.largestPartIndexCount, 4u);
    ExpectPartsTilePolygon(o);
}

TEST(TerrainDecalCurves, ALoopSplitsAtItsDoublePointInsideTheSegmentOnly)
{
    DecalPoint2 b[4];
    LoopWithDoublePoint(0.5f, 1.5f, b);
    float t = 0.0f;
    ASSERT_TRUE(FindLoopSplit(b, t));
    // Of the two parameters 0.5 and 1.5 only the first lies inside the segment, so it is the only
    // valid answer.
    EXPECT_NEAR(t, 0.5f, 1e-4f);
    fArray<DecalCubicSegment> out;
    SplitCubicAtLoop(b, out);
    ASSERT_EQ(out.Count(), 2u);
    const DecalPoint2 mid = Eval(b, 0.5);
    // The second piece must begin where the original curve stands at the split parameter, here
    // (-0.75, -1.5), or the two pieces would not join.
    EXPECT_NEAR(out[1].start.x, mid.x, 1e-4f);
    EXPECT_NEAR(out[1].start.z, mid.z, 1e-4f);
    EXPECT_EQ(out[0].start.x, b[0].x);

    // Both double-point parameters in (0, 1): the curve meets itself at the one returned.
    LoopWithDoublePoint(0.2f, 0.9f, b);
    ASSERT_TRUE(FindLoopSplit(b, t));
    // Either parameter names the same point of the curve, so the test accepts both and does not
    // fix which one the search prefers.
    EXPECT_TRUE(std::fabs(t - 0.2f) < 1e-4f || std::fabs(t - 0.9f) < 1e-4f) << t;
    const DecalPoint2 p = Eval(b, 0.2), q = Eval(b, 0.9);
    EXPECT_NEAR(p.x, q.x, 1e-4f);
    EXPECT_NEAR(p.z, q.z, 1e-4f);

    LoopWithDoublePoint(1.5f, 2.5f, b);  // the double point lies beyond the segment
    EXPECT_FALSE(FindLoopSplit(b, t));
    // Starting from an empty array makes the count below describe this call alone.
    out = fArray<DecalCubicSegment>();
    SplitCubicAtLoop(b, out);
    EXPECT_EQ(out.Count(), 1u);

    // In an outline the self-crossing entry becomes two segments that meet at the double point.
    LoopWithDoublePoint(0.3f, 0.8f, b);
    // The loop's last point b[3] is stored as the second entry's start, and that entry runs
    // straight back to b[0] to close the outline.
    const DecalCubicSegment entries[2] = {{b[0], b[1], b[2]}, {b[3], b[3], b[0]}};
    TerrainDecalOutline o;
    ASSERT_TRUE(BuildDecalOutline(entries, 2, o));
    // The loop contributes two segments and the closing edge one. Segment 1 is therefore the
    // second half of the loop, and it starts at the double point, about (-0.24, -0.264).
    ASSERT_EQ(o.segments.Count(), 3u);
    const DecalPoint2 dp = Eval(b, 0.3);
    EXPECT_NEAR(o.segments[1].start.x, dp.x, 1e-4f);
    EXPECT_NEAR(o.segments[1].start.z, dp.z, 1e-4f);
}

// The coordinates (k, l, m) must satisfy k^3 = l m along the curve. They must also vary linearly
// over the plane, because interpolating them across a triangle is only right if one affine map
// fits all four control points.
TEST(TerrainDecalCurves, CurveCoordinatesAreAnAffineImageOfTheControlPointsAndVanishOnTheCurve)
{
    struct Case
    {
        const char* name;
        DecalPoint2 b[4];
    };
    // The third case is the quadratic (0, 0), (1, 2), (2, 0) raised to a cubic: its inner points
    // lie two thirds of the way from either end to (1, 2). It covers a curve whose cubic term
    // vanishes.
    std::vector<Case> cases = {
        {"serpentine", {{0, 0}, {1, 1}, {2, -1}, {3, 0}}},
        {"arch", {{0, 0}, {1, 2}, {3, 2}, {4, 0.5f}}},
        {"quadratic", {{0, 0}, {2.0f / 3.0f, 4.0f / 3.0f}, {4.0f / 3.0f, 4.0f / 3.0f}, {2, 0}}},
    };
    Case loop{"loop", {}};
    LoopWithDoublePoint(0.3f, 0.8f, loop.b);
    cases.push_back(loop);
    for (const Case& c : cases)
    {
        DecalCurveCoord k[4];
        LoopBlinnCoordinates(c.b, k);
        // Solve the affine map on the largest control triangle, then check the fourth point.
        const DecalControlTriangle tri = LargestControlTriangle(c.b, k);
        const DecalPoint3 corners[3] = {{tri.points[0].x, 0, tri.points[0].z},
                                        {tri.points[1].x, 0, tri.points[1].z},
                                        {tri.points[2].x, 0, tri.points[2].z}};
        // The coordinates have no fixed size, so tolerances follow the largest magnitude: linear
        // comparisons scale with it and the cubic k^3 - l m scales with its cube.
        float scale = 0.0f;
        for (const DecalCurveCoord& v : k)
            scale = std::fmax(scale, std::fmax(std::fabs(v.k), std::fmax(std::fabs(v.l), std::fabs(v.m))));
        ASSERT_GT(scale, 0.0f) << c.name;
        for (int i = 0; i < 4; ++i)
        {
            float w[3];
            // A control point outside the largest triangle gets a negative weight, and the
            // weighted sum then extrapolates the same affine map. For the triangle's own corners
            // the check is trivial.
            Barycentric(corners, {0, 1, 0}, {c.b[i].x, 0, c.b[i].z}, w);
            const float kk = w[0] * tri.coords[0].k + w[1] * tri.coords[1].k + w[2] * tri.coords[2].k;
            const float ll = w[0] * tri.coords[0].l + w[1] * tri.coords[1].l + w[2] * tri.coords[2].l;
            const float mm = w[0] * tri.coords[0].m + w[1] * tri.coords[1].m + w[2] * tri.coords[2].m;
            EXPECT_NEAR(kk, k[i].k, 1e-3f * scale) << c.name << " point " << i;
            EXPECT_NEAR(ll, k[i].l, 1e-3f * scale) << c.name << " point " << i;
            EXPECT_NEAR(mm, k[i].m, 1e-3f * scale) << c.name << " point " << i;
        }
        // The step 0.125 is exact in binary, so the loop takes nine samples and really reaches t =
        // 1.
        for (double t = 0.0; t <= 1.0; t += 0.125)
        {
            const double u = 1.0 - t;
            const double w[4] = {u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t};
            double kk = 0, ll = 0, mm = 0;
            for (int i = 0; i < 4; ++i)
            {
                // An affine image of a Bezier curve is the Bezier curve of the mapped control
                // points, so the curve's own weights also blend the coordinates.
                kk += w[i] * k[i].k;
                ll += w[i] * k[i].l;
                mm += w[i] * k[i].m;
            }
            EXPECT_NEAR(kk * kk * kk - ll * mm, 0.0, 1e-3 * scale * scale * scale) << c.name << " t " << t;
        }
    }
    DecalCurveCoord line[4];
    const DecalPoint2 straight[4] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    LoopBlinnCoordinates(straight, line);
    // The sum of squares is zero only when all three coordinates are, which is how collinear
    // control points are reported.
    for (const DecalCurveCoord& v : line)
        EXPECT_EQ(v.k * v.k + v.l * v.l + v.m * v.m, 0.0f);
}

TEST(TerrainDecalCurves, ControlHullsKeepTheirEndPositions)
{
    // Convex quadrilateral, counter-clockwise b0 b1 b2 b3.
    const DecalPoint2 quad[4] = {{0, 0}, {1, -1}, {2, -1}, {3, 0}};
    DecalControlHull h = ControlPointHull(quad);
    ASSERT_EQ(h.count, 4u);
    // startAt and endAt index the hull's point list, not the four control points passed in.
    EXPECT_EQ(h.points[h.startAt].x, 0.0f);
    EXPECT_EQ(h.points[h.endAt].x, 3.0f);
    // This holds only when the start directly follows the end in hull order, for example startAt 0
    // and endAt 3, where both sides are 1. A hull listed the other way round would fail.
    EXPECT_EQ((h.startAt + 1) % 4, (h.endAt + 2) % 4);  // b1 and b2 between them
    // b1 inside the triangle of the others.
    const DecalPoint2 inner[4] = {{0, 0}, {1, 0.5f}, {1.5f, 3}, {3, 0}};
    h = ControlPointHull(inner);
    EXPECT_EQ(h.count, 3u);
    EXPECT_GE(h.startAt, 0);
    EXPECT_GE(h.endAt, 0);
    // The start inside the hull of the others.
    const DecalPoint2 startInside[4] = {{1, 0.5f}, {0, 0}, {1.5f, 3}, {3, 0}};
    // An end position that is not a hull corner is reported as -1, so callers must test the sign
    // before using it as an index.
    EXPECT_EQ(ControlPointHull(startInside).startAt, -1);
    const DecalPoint2 line[4] = {{0, 0}, {1, 0}, {2, 0}, {5, 0}};
    h = ControlPointHull(line);
    EXPECT_EQ(h.count, 2u);
    EXPECT_EQ(h.startAt, 0);
    EXPECT_EQ(h.endAt, 1);

    // A segment bulging into a clockwise outline lends its control points to the polygon; one
    // bulging out keeps only its start.
    const DecalCubicSegment bulgeIn[3] = {{{0, 0}, {0, 0}, {0, 4}}, {{0, 4}, {1, 2}, {3, 2}}, {{4, 4}, {4, 4}, {4, 0}}};
    // The second entry's controls lie below its chord z = 4, on the inner side of this clockwise
    // outline. The third runs from (4, 4) to the first entry's start (0, 0), and its control (4,
    // 0) lies outside that chord.
    TerrainDecalOutline o;
    ASSERT_TRUE(BuildDecalOutline(bulgeIn, 3, o));
    ExpectPartsTilePolygon(o);
}

TEST(TerrainDecalCurves, ConvexPartsTileConcavePolygons)
{
    const std::vector<std::vector<DecalPoint2>> shapes = {
        {{0, 0}, {4, 0}, {4, 1}, {1, 1}, {1, 4}, {0, 4}},                        // L
        {{0, 0}, {6, 0}, {6, 4}, {4, 4}, {4, 1}, {2, 1}, {2, 4}, {0, 4}},        // U
        {{0, 0}, {0, 4}, {1, 4}, {1, 1}, {4, 1}, {4, 0}},                        // L, other winding
        {{0, 0}, {2, 0}, {2, 0}, {4, 0}, {4, 4}, {0, 4}},                        // repeated corner
    };
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> radius(1.0f, 5.0f);
    std::vector<std::vector<DecalPoint2>> all = shapes;
    for (int n = 0; n < 20; ++n)
    {
        std::vector<DecalPoint2> star;
        // Gives stars of 5 to 16 corners. Their angles only increase, so the outline goes round
        // the origin without crossing itself, while the random radii produce concave corners.
        const int corners = 5 + n % 12;
        for (int i = 0; i < corners; ++i)
        {
            const float a = 6.2831853f * float(i) / float(corners);
            const float r = radius(rng);
            star.push_back({r * std::cos(a), r * std::sin(a)});
        }
        all.push_back(star);
    }
    for (size_t s = 0; s < all.size(); ++s)
    {
        std::vector<DecalCubicSegment> entries;
        for (size_t i = 0; i < all[s].size(); ++i)
            entries.push_back({all[s][i], all[s][i], all[s][(i + 1) % all[s].size()]});
        TerrainDecalOutline o;
        ASSERT_TRUE(BuildDecalOutline(entries.data(), uint32_t(entries.size()), o));
        // Names the failing shape in messages from the helper: 0 to 3 are the hand-made outlines
        // and 4 onwards the stars.
        SCOPED_TRACE(s);
        ExpectPartsTilePolygon(o);
    }
}

TEST(TerrainDecalCurves, ClippingKeepsTheInsideRunOfTheTriangle)
{
    const DecalPoint3 tri[3] = {{0, 0, 0}, {2, 0, 0}, {0, 0, 2}};
    // Clipping a convex polygon by one plane adds at most one vertex, so a triangle against two
    // planes needs no more than 5 of the 8 slots.
    DecalPoint3 scratch[8];
    DecalPoint3 out[8];
    const DecalPlane inside = {1, 0, 0, 5};  // x < 5
    EXPECT_EQ(ClipPolygonToPlanes(tri, &inside, 1, scratch, out), 3u);
    EXPECT_EQ(out[1].x, 2.0f);
    const DecalPlane outside = {1, 0, 0, -1};  // x < -1
    // The first plane already removes everything, so the second one has to cope with an empty
    // polygon.
    const DecalPlane both[2] = {outside, inside};
    EXPECT_EQ(ClipPolygonToPlanes(tri, both, 2, scratch, out), 0u);
    const DecalPlane half = {1, 0, 0, 1};  // x < 1: cuts the corner at x = 2 off
    // The corner (2, 0, 0) gives way to the two crossings (1, 0, 0) and (1, 0, 1), which makes
    // three points into four.
    ASSERT_EQ(ClipPolygonToPlanes(tri, &half, 1, scratch, out), 4u);
    float area = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_LE(out[i].x, 1.0f + 1e-6f);
        area += out[i].x * out[(i + 1) % 4].z - out[i].z * out[(i + 1) % 4].x;
    }
    // The whole triangle has area 2, and the part cut off is a right triangle with legs of 1, area
    // 0.5.
    EXPECT_NEAR(std::fabs(area) * 0.5f, 2.0f - 0.5f, 1e-5f);
    // A vertex on the plane is outside; a polygon left with a sliver of two points is empty.
    const DecalPlane touching = {1, 0, 0, 0};  // x < 0: only the edge x = 0 is on it
    EXPECT_EQ(ClipPolygonToPlanes(tri, &touching, 1, scratch, out), 0u);
}

TEST(TerrainDecalCurves, BarycentricWeightsAndGeometryAppend)
{
    const DecalPoint3 tri[3] = {{0, 0, 0}, {4, 0, 0}, {0, 0, 4}};
    float w[3];
    Barycentric(tri, {0, 1, 0}, {1, 0, 2}, w);
    // The point (1, 0, 2) lies a quarter of the way along the x leg and half of the way along the
    // z leg, and the first corner gets the remaining quarter.
    EXPECT_NEAR(w[0], 0.25f, 1e-6f);
    EXPECT_NEAR(w[1], 0.25f, 1e-6f);
    EXPECT_NEAR(w[2], 0.5f, 1e-6f);
    const DecalPoint3 flat[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    Barycentric(flat, {0, 1, 0}, {1, 0, 0}, w);
    // Ordinary weights add up to 1. A triangle without area cannot give such weights, and the zero
    // sum lets a caller tell the two apart.
    EXPECT_EQ(w[0] + w[1] + w[2], 0.0f);

    DecalOutputMesh mesh;
    const DecalPoint3 pos[3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    const uint32_t normals[3] = {1, 2, 3};
    const DecalCurveCoord coords[3] = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}};
    const uint16_t idx[3] = {0, 2, 1};
    ASSERT_TRUE(AppendDecalGeometry(mesh, pos, normals, coords, 3, idx, 3));
    ASSERT_TRUE(AppendDecalGeometry(mesh, pos, normals, coords, 3, idx, 3));
    ASSERT_EQ(mesh.vertices.Count(), 6u);
    // The second append shifts its indices by the three vertices already present, so 0, 2, 1 is
    // stored as 3, 5, 4.
    EXPECT_EQ(mesh.indices[3], 3);
    EXPECT_EQ(mesh.indices[4], 5);
    EXPECT_EQ(mesh.vertices[5].normal, 3u);
    EXPECT_EQ(mesh.vertices[4].coord.k, 1.0f);
    // An index past the 16-bit range, or one naming no given vertex, appends nothing.
    std::vector<DecalPoint3> many(65531, DecalPoint3{0, 0, 0});
    std::vector<uint32_t> n(many.size(), 0);
    std::vector<DecalCurveCoord> k(many.size(), DecalCurveCoord{0, 0, 0});
    // Six vertices plus 65531 would make 65537, one more than 16-bit indices can address. The
    // indices passed are small, so the refusal has to come from the vertex count.
    EXPECT_FALSE(AppendDecalGeometry(mesh, many.data(), n.data(), k.data(), uint32_t(many.size()), idx, 3));
    const uint16_t bad[3] = {0, 1, 3};
    EXPECT_FALSE(AppendDecalGeometry(mesh, pos, normals, coords, 3, bad, 3));
    // Both refusals must happen before any vertex is copied, so the mesh still holds the six from
    // the successful appends.
    EXPECT_EQ(mesh.vertices.Count(), 6u);
}
} // namespace
} // namespace Game::Terrain
