// Path objects: cumulative lengths and sampling along them.
#include "simulation/pathfinding/ComputedPath.h"

#include <gtest/gtest.h>

namespace
{
// With fewer than two points the returned handle is null.
fSharedHandle<ComputedPath> Make(std::initializer_list<PathVec3> points, float halfWindow = 0.0625f)
{
    PathBuildRecord r;
    r.tangentHalfWindow = halfWindow;
    for (const PathVec3& p : points)
        r.points.PushBack(p);
    return r.MakeComputedPath();
}
} // namespace

TEST(ComputedPath, FewerThanTwoPointsMakeNoPath)
{
    EXPECT_FALSE(Make({}));
    EXPECT_FALSE(Make({{1.0f, 2.0f, 3.0f}}));
}

TEST(ComputedPath, CumulativeLengthsRepeatAcrossCoincidentPoints)
{
    // A 3-4-5 triangle, a repeated point and a step of 2 add 5, 0 and 2. These and the window of
    // 1/16 are exact in a float, so plain equality holds.
    auto path = Make({{0, 0, 0}, {3, 4, 0}, {3, 4, 0}, {3, 4, 2}});
    ASSERT_TRUE(path);
    const float expected[] = {0.0f, 5.0f, 5.0f, 7.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(path->cumulativeLength[i], expected[i]);
    EXPECT_EQ(path->totalLength, 7.0f);
    EXPECT_EQ(path->tangentHalfWindow, 0.0625f);
}

TEST(ComputedPath, SamplePositionClampsAndInterpolates)
{
    auto path = Make({{0, 0, 0}, {10, 0, 0}});
    struct Case
    {
        float d, x;
    } cases[] = {{-1.0f, 0.0f}, {0.0f, 0.0f}, {5.0f, 5.0f}, {10.0f, 10.0f}, {12.0f, 10.0f}};
    for (const Case& c : cases)
    {
        const fVector4 p = path->SamplePosition(c.d);
        EXPECT_FLOAT_EQ(p[0], c.x) << c.d;
        EXPECT_EQ(p[3], 0.0f);
    }
    // Inside a zero-length segment the segment's first point comes back, not a division by zero.
    auto repeated = Make({{0, 0, 0}, {2, 0, 0}, {2, 0, 0}, {4, 0, 0}});
    // The cumulative lengths are 0, 2, 2 and 4, so distance 2 lands on the repeated point.
    const fVector4 at = repeated->SamplePosition(2.0f);
    EXPECT_EQ(at[0], 2.0f);
    EXPECT_EQ(at[1], 0.0f);
}

TEST(ComputedPath, SampleSegmentAveragesTheWindowsSegments)
{
    auto straight = Make({{0, 0, 0}, {4, 0, 0}});
    // The answer is the segment's whole vector of length 4, not a unit direction, and distances
    // past either end still give it.
    for (float d : {-3.0f, 0.0f, 2.0f, 9.0f})
        EXPECT_FLOAT_EQ(straight->SampleSegment(d)[0], 4.0f) << d;
    // At the corner the window spans both segments: the mean of (2, 0, 0) and (0, 0, 2).
    auto corner = Make({{0, 0, 0}, {2, 0, 0}, {2, 0, 2}}, 0.5f);
    // The window runs from 1.5 to 2.5 along the path, with the corner at 2.
    const fVector4 v = corner->SampleSegment(2.0f);
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    EXPECT_FLOAT_EQ(v[2], 1.0f);
}
