// A hull placed for a spatial query: every point moved by the centre with w = 0, whether it fits
// the inline storage or not.
#include "Src/Game/Paths/PathPlacedHull.h"

#include <gtest/gtest.h>

using Game::PathsLib::PathPlacedHull;

TEST(PathPlacedHull, EveryPointIsMovedByTheCentreWithinAndBeyondTheInlineStorage)
{
    const fVector3 centre(10.0f, -2.0f, 0.5f, 1.0f);
    for (const uint64_t n : {0u, 8u, 32u, 33u, 100u})
    {
        fArray<fVector3> hull;
        for (uint64_t i = 0; i < n; ++i)
            hull.PushBack(fVector3(float(i), float(i) * 0.5f, -float(i), 1.0f));
        const PathPlacedHull placed(hull, centre);
        ASSERT_EQ(placed.Count(), n);
        for (uint64_t i = 0; i < n; ++i)
        {
            const fVector3& p = placed.Data()[i];
            EXPECT_EQ(p.X(), float(i) + 10.0f) << n << " points, point " << i;
            EXPECT_EQ(p.Y(), float(i) * 0.5f - 2.0f) << n << " points, point " << i;
            EXPECT_EQ(p.Z(), 0.5f - float(i)) << n << " points, point " << i;
            EXPECT_EQ(p.f[3], 0.0f) << n << " points, point " << i;
        }
    }
}
