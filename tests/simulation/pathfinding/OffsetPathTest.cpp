// Offset paths: profiles, round joins on the outer side, loops cut on the inner side.
#include "simulation/pathfinding/OffsetPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
fSharedHandle<ComputedPath> Polyline(std::initializer_list<PathVec3> points)
{
    PathBuildRecord r;
    r.tangentHalfWindow = 0.25f;
    for (const PathVec3& p : points)
        r.points.PushBack(p);
    return r.MakeComputedPath();
}

// One key at s = 0 covers a whole path, because a profile holds its last value beyond its last
// key. A null path is passed on as it is, which QueriesWithoutASourcePathAreRefused relies on.
OffsetPathQuery Constant(const fSharedHandle<ComputedPath>& path, float offset)
{
    OffsetPathQuery q;
    q.path = path;
    q.profile.PushBack({0.0f, offset});
    return q;
}
} // namespace

TEST(OffsetPath, ProfileOffsetInterpolatesAndHoldsItsEnds)
{
    fArray<OffsetProfilePoint> profile;
    profile.PushBack({1.0f, 2.0f});
    profile.PushBack({3.0f, 4.0f});
    struct Case
    {
        // With keys (1, 2) and (3, 4), s = 2 lies halfway between them and gives 3, while -5, 0
        // and 10 lie outside and take the value of the nearer key.
        float s, offset;
    } cases[] = {{-5.0f, 2.0f}, {0.0f, 2.0f}, {1.0f, 2.0f}, {2.0f, 3.0f}, {3.0f, 4.0f}, {10.0f, 4.0f}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(OffsetPath::ProfileOffset(profile, c.s), c.offset) << c.s;
    EXPECT_EQ(OffsetPath::ProfileOffset(fArray<OffsetProfilePoint>(), 1.0f), 0.0f) << "an empty profile is offset 0";
}

TEST(OffsetPath, AZeroProfileGivesTheSourcePoints)
{
    auto source = Polyline({{0, 0, 0}, {4, 0, 0}, {4, 1, 4}, {8, 1, 5}});
    for (bool empty : {false, true})
    {
        OffsetPathQuery q = Constant(source, 0.0f);
        if (empty)
            q.profile.Clear();
        auto path = OffsetPath::BuildOffsetPath(q);
        ASSERT_TRUE(path);
        // Must hold before the loop, which indexes both arrays by the source's count.
        ASSERT_EQ(path->points.Count(), source->points.Count());
        for (uint64_t i = 0; i < source->points.Count(); ++i)
            EXPECT_TRUE(path->points[i] == source->points[i]) << i;
        EXPECT_EQ(path->tangentHalfWindow, 0.25f);
    }
}

// A left turn at (4, 0, 0): a positive offset runs on the right, here the outer side, round the
// corner at radius 1.
TEST(OffsetPath, TheOuterSideOfATurnGetsAnArc)
{
    // The path runs along +x, then +z, so an offset of 1 moves the first leg to z = -1 and the
    // second to x = 5. The checks of the two ends read these values.
    auto source = Polyline({{0, 0, 0}, {4, 0, 0}, {4, 0, 4}});
    auto path = OffsetPath::BuildOffsetPath(Constant(source, 1.0f));
    ASSERT_TRUE(path);
    int onArc = 0;
    for (const PathVec3& p : path->points)
    {
        const float r = std::sqrt((p.x - 4.0f) * (p.x - 4.0f) + p.z * p.z);
        if (p.x > 4.0f && p.z < 0.0f)
        {
            EXPECT_NEAR(r, 1.0f, 0.01f) << p.x << "," << p.z;
            ++onArc;
        }
    }
    // Without a minimum, the radius check would also pass when no point falls in the quadrant.
    EXPECT_GE(onArc, 3);
    EXPECT_NEAR(path->points[0].z, -1.0f, 1e-6f);
    EXPECT_NEAR(path->points.Back().x, 5.0f, 1e-6f);
    // Any chord between consecutive arc points stays within 0.01 of the circle.
    for (uint64_t i = 0; i + 1 < path->points.Count(); ++i)
    {
        // A chord comes nearest the centre at its midpoint, at cos(a / 2) for an arc step of a on
        // radius 1. Staying above 0.99 allows steps of about 16 degrees, so the quarter turn needs
        // at least six chords.
        const PathVec3 m = Mid(path->points[i], path->points[i + 1]);
        if (m.x > 4.0f && m.z < 0.0f)
        {
            EXPECT_GT(std::sqrt((m.x - 4.0f) * (m.x - 4.0f) + m.z * m.z), 0.99f);
        }
    }
}

// The inner side of a sharp turn loops back on itself; the loop is cut at the self-crossing.
TEST(OffsetPath, TheInnerSideOfASharpTurnLosesItsLoop)
{
    auto source = Polyline({{0, 0, 0}, {4, 0, 0}, {0.5f, 0, 1.5f}});
    auto path = OffsetPath::BuildOffsetPath(Constant(source, -0.5f));
    ASSERT_TRUE(path);
    const uint64_t n = path->points.Count();
    // j starts two segments on, because neighbours share a point and would meet there.
    for (uint64_t i = 0; i + 1 < n; ++i)
        for (uint64_t j = i + 2; j + 1 < n; ++j)
        {
            float s, u;
            const bool crosses = OffsetPath::SegmentIntersection2D(path->points[i], path->points[i + 1], path->points[j],
                                                                   path->points[j + 1], s, u);
            // s and u are fractions along the two segments, read only when crosses is true.
            // Meetings within 0.001 of an end do not count as a loop.
            EXPECT_FALSE(crosses && s > 1e-3f && s < 1 - 1e-3f && u > 1e-3f && u < 1 - 1e-3f) << i << " and " << j;
        }
    // Cutting the loop makes the path shorter than the polyline with the loop.
    EXPECT_LT(path->totalLength, source->totalLength);
}

TEST(OffsetPath, CollinearOverlapsCrossOnlyInOneDirectionAndAtOneHeight)
{
    float s, u;
    EXPECT_TRUE(OffsetPath::SegmentIntersection2D({0, 0, 0}, {4, 0, 0}, {2, 0.2f, 0}, {6, 0.2f, 0}, s, u));
    // The overlap runs from x = 2 to x = 4, and its middle, x = 3, is reported: 3 / 4 along the
    // first segment and (3 - 2) / 4 along the second.
    EXPECT_FLOAT_EQ(s, 0.75f);
    EXPECT_FLOAT_EQ(u, 0.25f);
    EXPECT_FALSE(OffsetPath::SegmentIntersection2D({0, 0, 0}, {4, 0, 0}, {2, 1.0f, 0}, {6, 1.0f, 0}, s, u))
        << "heights 1 apart";
    // Both heights are 0 here, so direction alone decides.
    EXPECT_FALSE(OffsetPath::SegmentIntersection2D({0, 0, 0}, {4, 0, 0}, {6, 0, 0}, {2, 0, 0}, s, u))
        << "running against each other";
    EXPECT_TRUE(OffsetPath::SegmentIntersection2D({0, 0, 0}, {2, 0, 2}, {0, 0, 2}, {2, 0, 0}, s, u));
    EXPECT_FLOAT_EQ(s, 0.5f);
}

// An offset that is not a finite number ends the arc at once instead of splitting it without end.
TEST(OffsetPath, RoundJoinsOfNonFiniteOffsetsEnd)
{
    const float inf = std::numeric_limits<float>::infinity();
    for (const float offset : {std::numeric_limits<float>::quiet_NaN(), inf, -inf})
    {
        fArray<PathVec3> out;
        OffsetPath::AppendRoundJoin({4, 0, 0}, {1, 0, 0}, {0, 0, 1}, offset, out);
        EXPECT_LE(out.Count(), 3u) << offset;
    }
    fArray<PathVec3> out;
    // The same corner with a finite radius must exceed the limit of three, or that limit could not
    // tell a stopped arc from a split one.
    OffsetPath::AppendRoundJoin({4, 0, 0}, {1, 0, 0}, {0, 0, 1}, 1.0f, out);
    EXPECT_GT(out.Count(), 3u) << "an ordinary radius still gets its arc";
}

TEST(OffsetPath, QueriesWithoutASourcePathAreRefused)
{
    OffsetPathsRequest request;
    request.queries.PushBack(Constant(fSharedHandle<ComputedPath>(), 1.0f));
    request.queries.PushBack(Constant(Polyline({{0, 0, 0}, {1, 0, 0}}), 1.0f));
    auto result = OffsetPath::OffsetPaths(request);
    ASSERT_EQ(result->results.entries.Count(), 2u);
    // The refused query keeps its slot in the results, and the one after it still runs.
    EXPECT_EQ(result->results.entries[0].status, PathStatus_NoPath);
    EXPECT_EQ(result->results.entries[1].status, PathStatus_Found);
}
