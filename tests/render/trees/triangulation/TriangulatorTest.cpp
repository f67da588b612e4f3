// Triangulate: the fixed cases of squares, holes, orientation and constraints, failures that
// leave an empty mesh, and random outlines with holes covered exactly.
#include "tests/render/trees/triangulation/TriangulationTestShapes.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

using namespace TriangulationTest;

namespace
{
TriangulationInput Square(float x0, float z0, float x1, float z1, bool constrained)
{
    TriangulationInput in;
    AddLoop(in, {{x0, z0}, {x1, z0}, {x1, z1}, {x0, z1}});
    if (!constrained)
        in.constraints.Clear();
    return in;
}

double CoveredArea(const TriangulationResult& r)
{
    double a = 0.0;
    for (uint64_t t = 0; t < TriangleCount(r); ++t)
        a += 0.5 * std::fabs(TriangleYNormal(r, t));
    return a;
}

void ExpectFailedEmpty(const TriangulationResult& r)
{
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.vertices.Count(), 0u);
    EXPECT_EQ(r.indices.Count(), 0u);
}

using EdgeKey = std::pair<uint64_t, uint64_t>;
EdgeKey Key(uint64_t a, uint64_t b) { return a < b ? EdgeKey(a, b) : EdgeKey(b, a); }

std::map<EdgeKey, int> EdgeUses(const TriangulationResult& r)
{
    std::map<EdgeKey, int> uses;
    for (uint64_t t = 0; t < TriangleCount(r); ++t)
        for (int k = 0; k < 3; ++k)
            ++uses[Key(r.indices[3 * t + k], r.indices[3 * t + (k + 1) % 3])];
    return uses;
}
} // namespace

TEST(Triangulator, ConstrainedSquareWithOutsideRemovedGivesTwoTrianglesCoveringIt)
{
    TriangulationOptions options;
    options.removeOutside = true;
    auto r = TriangulateOnce(Square(0, 0, 1, 1, true), options);
    ASSERT_TRUE(r->success);
    EXPECT_EQ(TriangleCount(*r), 2u);
    EXPECT_NEAR(CoveredArea(*r), 1.0, 1e-6);
}

TEST(Triangulator, WithoutOutsideRemovalTheConvexHullStays)
{
    for (bool constrained : {false, true})
    {
        auto r = TriangulateOnce(Square(-2, 3, 2, 5, constrained), TriangulationOptions());
        ASSERT_TRUE(r->success);
        EXPECT_EQ(TriangleCount(*r), 2u);
        EXPECT_NEAR(CoveredArea(*r), 8.0, 1e-5);
    }
}

TEST(Triangulator, HoleSeedRemovesOnlyInsideItsConstrainedOutline)
{
    TriangulationInput in = Square(0, 0, 10, 10, true);
    AddLoop(in, {{4, 4}, {6, 4}, {6, 6}, {4, 6}});
    TriangulationOptions options;
    options.removeOutside = true;
    options.holeSeeds.PushBack(fVector4(5.0f, 0.0f, 5.0f, 0.0f));
    auto r = TriangulateOnce(in, options);
    ASSERT_TRUE(r->success);
    EXPECT_NEAR(CoveredArea(*r), 96.0, 1e-4);
    EXPECT_EQ(TriangleCount(*r), 8u);
    // A seed in no triangle (outside the mesh) removes nothing.
    options.holeSeeds.PushBack(fVector4(50.0f, 0.0f, 50.0f, 0.0f));
    EXPECT_NEAR(CoveredArea(*TriangulateOnce(in, options)), 96.0, 1e-4);
}

TEST(Triangulator, DegenerateOrUnusableInputFailsWithEmptyMesh)
{
    TriangulationInput sameZ;
    for (float x : {0.0f, 1.0f, 2.5f, 7.0f})
        sameZ.points.PushBack(fVector4(x, 1.0f, 3.0f, 0.0f));
    ExpectFailedEmpty(*TriangulateOnce(sameZ, TriangulationOptions()));

    TriangulationInput sameX;
    for (float z : {0.0f, 1.0f, 2.5f})
        sameX.points.PushBack(fVector4(4.0f, 1.0f, z, 0.0f));
    ExpectFailedEmpty(*TriangulateOnce(sameX, TriangulationOptions()));

    // Refused before any record is made: a constraint naming a point that does not exist, a
    // constraint from a point to itself, a coordinate that is not finite.
    TriangulationInput badIndex = Square(0, 0, 1, 1, true);
    badIndex.constraints.PushBack({2, 4});
    ExpectFailedEmpty(*TriangulateOnce(badIndex, TriangulationOptions()));
    TriangulationInput selfEdge = Square(0, 0, 1, 1, true);
    selfEdge.constraints.PushBack({1, 1});
    ExpectFailedEmpty(*TriangulateOnce(selfEdge, TriangulationOptions()));
    TriangulationInput notFinite = Square(0, 0, 1, 1, false);
    notFinite.points[2][2] = std::nanf("");
    ExpectFailedEmpty(*TriangulateOnce(notFinite, TriangulationOptions()));
}

TEST(Triangulator, OrientedTrianglesFaceUp)
{
    std::mt19937 rng(7);
    const Outline o = RandomOutline(rng, 200, 2);
    TriangulationInput in;
    AddLoop(in, o.outer);
    for (const auto& h : o.holes)
        AddLoop(in, h);
    TriangulationOptions options;
    options.orient = true;
    options.removeOutside = true;
    for (const Point2& s : o.holeSeeds)
        options.holeSeeds.PushBack(fVector4(float(s.x), 0.0f, float(s.z), 0.0f));
    auto r = TriangulateOnce(in, options);
    ASSERT_TRUE(r->success);
    for (uint64_t t = 0; t < TriangleCount(*r); ++t)
        ASSERT_GE(TriangleYNormal(*r, t), 0.0) << t;
    // Up pointing down turns them all over.
    options.up = fVector4(0.0f, -1.0f, 0.0f, 0.0f);
    auto down = TriangulateOnce(in, options);
    ASSERT_TRUE(down->success);
    for (uint64_t t = 0; t < TriangleCount(*down); ++t)
        ASSERT_LE(TriangleYNormal(*down, t), 0.0) << t;
}

TEST(Triangulator, ConstraintAlongExistingEdgeChangesNoTriangle)
{
    TriangulationInput in;
    for (auto [x, z] : {std::pair{0.0f, 0.0f}, {4.0f, 0.5f}, {1.0f, 3.0f}, {5.0f, 4.0f}, {2.5f, 1.5f}})
        in.points.PushBack(fVector4(x, 0.0f, z, 0.0f));
    auto plain = TriangulateOnce(in, TriangulationOptions());
    ASSERT_TRUE(plain->success);
    // Constrain every edge the mesh already has.
    for (const auto& [edge, uses] : EdgeUses(*plain))
        in.constraints.PushBack(TriangulationEdgeInput{edge.first, edge.second});
    auto constrained = TriangulateOnce(in, TriangulationOptions());
    ASSERT_TRUE(constrained->success);
    ASSERT_EQ(constrained->indices.Count(), plain->indices.Count());
    for (uint64_t i = 0; i < plain->indices.Count(); ++i)
        EXPECT_EQ(constrained->indices[i], plain->indices[i]);
}

TEST(Triangulator, CrossingConstraintsFail)
{
    TriangulationInput in = Square(0, 0, 4, 4, false);
    in.points.PushBack(fVector4(2.0f, 0.0f, 1.0f, 0.0f));
    in.constraints.PushBack({0, 2});
    in.constraints.PushBack({1, 3});
    ExpectFailedEmpty(*TriangulateOnce(in, TriangulationOptions()));
}

TEST(Triangulator, ConstraintThroughAPointIsSplitThereWithBothPiecesConstrained)
{
    // (0,0)-(4,0) runs through (2,0); (2,0) and (2,-1) keep it from being a mesh edge already.
    TriangulationInput in;
    for (auto [x, z] : {std::pair{0.0f, 0.0f}, {4.0f, 0.0f}, {2.0f, 0.0f}, {2.0f, 3.0f}, {2.0f, -3.0f}})
        in.points.PushBack(fVector4(x, 0.0f, z, 0.0f));
    in.constraints.PushBack({0, 1});
    // Cut away the lower half: the two pieces must hold as constraints for that to stop there.
    in.constraints.PushBack({0, 3});
    in.constraints.PushBack({3, 1});
    TriangulationOptions options;
    options.removeOutside = true;
    options.holeSeeds.PushBack(fVector4(2.0f, 0.0f, -1.0f, 0.0f));
    auto r = TriangulateOnce(in, options);
    ASSERT_TRUE(r->success);
    EXPECT_NEAR(CoveredArea(*r), 6.0, 1e-5);
    const auto uses = EdgeUses(*r);
    EXPECT_TRUE(uses.count(Key(0, 2)));
    EXPECT_TRUE(uses.count(Key(2, 1)));
}

TEST(Triangulator, ResultVerticesCarryInputHeightsInInputOrder)
{
    TriangulationInput in;
    const float ys[] = {1.5f, -2.0f, 7.25f, 0.0f, 3.0f};
    for (int i = 0; i < 5; ++i)
        in.points.PushBack(fVector4(float(i % 3) * 2.0f, ys[i], float(i) * 1.5f - float(i * i) * 0.2f, 9.0f));
    auto r = TriangulateOnce(in, TriangulationOptions());
    ASSERT_TRUE(r->success);
    ASSERT_EQ(r->vertices.Count(), 5u);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(r->vertices[i].X(), in.points[i].X());
        EXPECT_EQ(r->vertices[i].Y(), ys[i]);
        EXPECT_EQ(r->vertices[i].Z(), in.points[i].Z());
        EXPECT_EQ(r->vertices[i].W(), 0.0f);
    }
}

// Random star-shaped outlines with star holes: every triangle inside, areas summing to the
// outline's area, each constraint an edge of exactly one triangle and every other edge shared
// by two, so the triangles neither overlap nor leave a gap.
TEST(Triangulator, RandomOutlinesWithHolesAreCoveredExactly)
{
    std::mt19937 rng(2000);
    const int sizes[] = {12, 40, 150, 600, 2000};
    for (int n : sizes)
        for (int holes : {0, 1, 3})
            for (int round = 0; round < 3; ++round)
            {
                SCOPED_TRACE(testing::Message() << n << " points, " << holes << " holes, round " << round);
                const Outline o = RandomOutline(rng, n, n < 40 ? 0 : holes);
                TriangulationInput in;
                AddLoop(in, o.outer);
                for (const auto& h : o.holes)
                    AddLoop(in, h);
                TriangulationOptions options;
                options.removeOutside = true;
                options.orient = true;
                for (const Point2& s : o.holeSeeds)
                    options.holeSeeds.PushBack(fVector4(float(s.x), 0.0f, float(s.z), 0.0f));
                auto r = TriangulateOnce(in, options);
                ASSERT_TRUE(r->success);

                double expectedArea = std::fabs(SignedArea(o.outer));
                for (const auto& h : o.holes)
                    expectedArea -= std::fabs(SignedArea(h));
                double area = 0.0;
                for (uint64_t t = 0; t < TriangleCount(*r); ++t)
                {
                    const double normal = TriangleYNormal(*r, t);
                    ASSERT_GE(normal, 0.0);
                    area += 0.5 * normal;
                    double cx = 0.0, cz = 0.0;
                    for (int k = 0; k < 3; ++k)
                    {
                        cx += r->vertices[r->indices[3 * t + k]].X() / 3.0;
                        cz += r->vertices[r->indices[3 * t + k]].Z() / 3.0;
                    }
                    ASSERT_TRUE(InsideLoop(o.outer, cx, cz));
                    for (const auto& h : o.holes)
                        ASSERT_FALSE(InsideLoop(h, cx, cz));
                }
                EXPECT_NEAR(area, expectedArea, expectedArea * 1e-5);

                std::set<EdgeKey> constraints;
                for (const TriangulationEdgeInput& c : in.constraints)
                    constraints.insert(Key(c.first, c.second));
                const auto edges = EdgeUses(*r);
                for (const auto& [edge, uses] : edges)
                    ASSERT_EQ(uses, constraints.count(edge) ? 1 : 2) << edge.first << "-" << edge.second;
                for (const EdgeKey& c : constraints)
                    ASSERT_TRUE(edges.count(c)) << c.first << "-" << c.second;
            }
}

// The constraint channel of one edge of this outline touches a rim vertex twice; the walk of
// that side passes the pocket behind it by, and the ear cutting meets the pocket's vertex
// without polygon edges. That is a failure of the whole call, never a mesh with a hole.
TEST(Triangulator, EarCuttingMeetingAVertexWithoutPolygonEdgesFailsWithEmptyMesh)
{
    std::mt19937 rng(48);
    Outline o;
    // The thirteenth outline of this generator's sequence (sizes 12, 40, 150, 600 with 0, 1
    // and 3 holes come first).
    for (int n : {12, 40, 150, 600})
        for (int holes : {0, 1, 3})
            o = RandomOutline(rng, n, n < 40 ? 0 : holes);
    o = RandomOutline(rng, 2000, 0);
    TriangulationInput in;
    AddLoop(in, o.outer);
    TriangulationOptions options;
    options.removeOutside = true;
    ExpectFailedEmpty(*TriangulateOnce(in, options));
}

// Straight path edges carry many points in a line; the interior points join the mesh too.
TEST(Triangulator, CollinearOutlinePointsAndInteriorPointsCoverTheStrip)
{
    std::vector<Point2> loop;
    for (int i = 0; i <= 10; ++i)
        loop.push_back({double(i), 0.0});
    for (int i = 10; i >= 0; --i)
        loop.push_back({double(i), 2.0});
    TriangulationInput in;
    AddLoop(in, loop);
    for (int i = 1; i < 10; ++i)
        in.points.PushBack(fVector4(float(i) + 0.5f, 0.0f, 1.0f, 0.0f));
    TriangulationOptions options;
    options.removeOutside = true;
    auto r = TriangulateOnce(in, options);
    ASSERT_TRUE(r->success);
    // 31 points, 22 of them on the outline: 2 * 31 - 22 - 2 triangles.
    EXPECT_EQ(TriangleCount(*r), 38u);
    EXPECT_NEAR(CoveredArea(*r), 20.0, 1e-5);
    for (const auto& [edge, uses] : EdgeUses(*r))
        EXPECT_LE(uses, 2) << edge.first << "-" << edge.second;
}

// A hull sliver whose circumcircle reaches far beyond the points (and past the corners of the
// enclosing triangle) is still part of the mesh kept without outside removal, and a dent of
// the outer boundary is filled; holes stay holes.
TEST(Triangulator, WithoutOutsideRemovalHullSliversAndDentsAreFilled)
{
    TriangulationInput in;
    for (auto [x, z] : {std::pair{0.0f, 0.0f}, {10.0f, -0.05f}, {20.0f, 0.0f}, {10.0f, 10.0f}})
        in.points.PushBack(fVector4(x, 0.0f, z, 0.0f));
    auto r = TriangulateOnce(in, TriangulationOptions());
    ASSERT_TRUE(r->success);
    EXPECT_EQ(TriangleCount(*r), 2u);
    EXPECT_NEAR(CoveredArea(*r), 100.5, 1e-4);

    // A C-shaped constrained outline with a square hole: the hull is filled around the C's
    // mouth, the seeded hole is not.
    TriangulationInput c;
    AddLoop(c, {{0, 0}, {10, 0}, {10, 3}, {3, 3}, {3, 7}, {10, 7}, {10, 10}, {0, 10}});
    AddLoop(c, {{1, 4}, {2, 4}, {2, 6}, {1, 6}});
    TriangulationOptions options;
    options.holeSeeds.PushBack(fVector4(1.5f, 0.0f, 5.0f, 0.0f));
    auto filled = TriangulateOnce(c, options);
    ASSERT_TRUE(filled->success);
    EXPECT_NEAR(CoveredArea(*filled), 100.0 - 2.0, 1e-4);
    for (const auto& [edge, uses] : EdgeUses(*filled))
        EXPECT_LE(uses, 2) << edge.first << "-" << edge.second;
}
