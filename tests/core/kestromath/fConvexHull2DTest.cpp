// Gift-wrapping hull: the fixed cases, random point sets checked for convexity and containment,
// and repeated or collinear input that must end with an in-range result.
#include "kestro/src/core/kestromath/fConvexHull2D.h"

#include "kestro/src/core/kestromath/fMathsRandom.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
fArray<fVector4> Points(std::initializer_list<std::pair<float, float>> xy)
{
    fArray<fVector4> a;
    for (auto [x, y] : xy)
        a.PushBack(fVector4(x, y, 0, 1));
    return a;
}
std::vector<uint32_t> Hull(const fArray<fVector4>& pts)
{
    // The dummy entry stands in for earlier output: no expected list holds 99, so fConvexHull2D
    // must clear the array before it writes, even for an empty point set.
    fArray<uint32_t> h;
    h.PushBack(99);
    fConvexHull2D(h, pts);
    return std::vector<uint32_t>(h.begin(), h.end());
}
} // namespace

TEST(ConvexHull2D, FixedCases)
{
    // The walk starts at the leftmost point. Indices 0 and 3 tie at x = 0 and the higher one, 3,
    // wins, then 2, 1, 0 follow clockwise.
    EXPECT_EQ(Hull(Points({{0, 0}, {1, 0}, {1, 1}, {0, 1}})), (std::vector<uint32_t>{3, 2, 1, 0}));
    // Index 4 lies in the middle of the bottom edge and must not be reported as a corner.
    EXPECT_EQ(Hull(Points({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5f, 0}})), (std::vector<uint32_t>{3, 2, 1, 0}));
    EXPECT_EQ(Hull(Points({{2, 3}})), (std::vector<uint32_t>{0}));
    EXPECT_EQ(Hull(Points({})), (std::vector<uint32_t>{}));
    EXPECT_EQ(Hull(Points({{1, 1}, {1, 1}})), (std::vector<uint32_t>{0, 1}));
    // Indices 1, 2 and 3 share x = 0. The larger y leaves 2 and 3, which are equal, and the first
    // of them is kept.
    EXPECT_EQ(fFindLeftmostPoint(Points({{1, 0}, {0, 0}, {0, 2}, {0, 2}})), 2u);
}

TEST(ConvexHull2D, RandomSetsGiveConvexClockwiseHullsContainingEveryPoint)
{
    fMathsRandomSeed.store(101);
    for (int i = 0; i < 200; ++i)
    {
        fArray<fVector4> pts;
        const int n = 3 + i % 40;
        for (int k = 0; k < n; ++k)
            pts.PushBack(fVector4(fMathsRandomFloat() * 10, fMathsRandomFloat() * 10, 0, 1));
        std::vector<uint32_t> h = Hull(pts);
        ASSERT_GE(h.size(), 3u);
        for (size_t e = 0; e < h.size(); ++e)
        {
            const fVector4& a = pts[h[e]];
            // The modulo closes the polygon, so the edge from the last index back to the first is
            // tested too.
            const fVector4& b = pts[h[(e + 1) % h.size()]];
            for (uint32_t k = 0; k < pts.Count(); ++k)
            {
                // Clockwise: every point lies on the right of (or on) each hull edge.
                float cross = (b.X() - a.X()) * (pts[k].Y() - a.Y()) - (b.Y() - a.Y()) * (pts[k].X() - a.X());
                ASSERT_LE(cross, 1e-4f) << i;
            }
        }
    }
}

TEST(ConvexHull2D, RepeatedAndCollinearPointsEnd)
{
    std::vector<std::vector<std::pair<float, float>>> sets = {
        {{0, 0}, {1, 0}, {2, 0}, {3, 0}},
        {{0, 0}, {0, 0}, {0, 0}},
        {{0, 0}, {1, 1}, {1, 1}, {2, 2}, {0, 0}},
        {{0, 0}, {2, 0}, {2, 0}, {1, 1}, {0, 0}, {1, 1}},
        {{5, 5}, {5, 5}, {5, 6}, {5, 7}, {5, 6}},
    };
    for (const auto& set : sets)
    {
        fArray<fVector4> pts;
        for (auto [x, y] : set)
            pts.PushBack(fVector4(x, y, 0, 1));
        std::vector<uint32_t> h = Hull(pts);
        // Only the size and the index range are checked here, because degenerate input has no
        // single right corner list. A walk that failed to close would break the size bound or not
        // return.
        ASSERT_LE(h.size(), pts.Count());
        for (uint32_t v : h)
            ASSERT_LT(v, pts.Count());
    }
}
