// Triangulate without constraints against CGAL's Delaunay triangulation (exact predicates) on
// random points: every triangle passes the empty-circle test, and the two triangle sets are
// equal, hull slivers included. The only translation unit with CGAL.
#include "tests/render/trees/triangulation/TriangulationTestShapes.h"

#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

using namespace TriangulationTest;

namespace
{
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
using VertexBase = CGAL::Triangulation_vertex_base_with_info_2<uint64_t, Kernel>;
using Tds = CGAL::Triangulation_data_structure_2<VertexBase>;
using Delaunay = CGAL::Delaunay_triangulation_2<Kernel, Tds>;
using Point = Kernel::Point_2;
using Tri = std::array<uint64_t, 3>;

// Makes a triangle comparable whatever its first corner and winding: (5, 2, 9) and (9, 5, 2) both
// become {2, 5, 9}.
Tri Sorted(uint64_t a, uint64_t b, uint64_t c)
{
    Tri t{a, b, c};
    std::sort(t.begin(), t.end());
    return t;
}

// `o` is CGAL::orientation(a, b, c), which a caller testing many points finds once.
bool StrictlyInCircle(CGAL::Orientation o, const Point& a, const Point& b, const Point& c, const Point& p)
{
    // CGAL's positive side is the inside for a counter-clockwise triple and the outside for a
    // clockwise one, hence the choice by orientation. A point on the circle is on neither side, so
    // the triangle's own corners never count as inside.
    const CGAL::Oriented_side s = CGAL::side_of_oriented_circle(a, b, c, p);
    return o == CGAL::LEFT_TURN ? s == CGAL::ON_POSITIVE_SIDE : s == CGAL::ON_NEGATIVE_SIDE;
}
} // namespace

TEST(TriangulatorDelaunay, MatchesCgalDelaunayOnRandomPoints)
{
    std::mt19937 rng(104);
    // Random coordinates make four points on one circle very unlikely. Without such ties the
    // Delaunay triangulation is unique, which is what allows the two sets to be compared for
    // equality.
    std::uniform_real_distribution<float> coord(-50.0f, 150.0f);
    for (int n : {8, 50, 400, 2000})
        for (int round = 0; round < 3; ++round)
        {
            SCOPED_TRACE(testing::Message() << n << " points, round " << round);
            TriangulationInput in;
            std::vector<Point> pts;
            std::vector<std::pair<Point, uint64_t>> withInfo;
            for (int i = 0; i < n; ++i)
            {
                const float x = coord(rng), z = coord(rng);
                in.points.PushBack(fVector4(x, 0.0f, z, 0.0f));
                // CGAL's y is our z. A float widens to double exactly, so both sides work on the
                // same coordinates.
                pts.emplace_back(x, z);
                // CGAL may insert a range in an order of its own, so each vertex carries its input
                // index to be named by.
                withInfo.emplace_back(pts.back(), uint64_t(i));
            }
            auto r = TriangulateOnce(in, TriangulationOptions());
            ASSERT_TRUE(r->success);

            Delaunay dt(withInfo.begin(), withInfo.end());
            std::set<Tri> reference;
            // Finite faces leave out those that join a hull edge to CGAL's infinite vertex.
            for (auto f = dt.finite_faces_begin(); f != dt.finite_faces_end(); ++f)
                reference.insert(Sorted(f->vertex(0)->info(), f->vertex(1)->info(), f->vertex(2)->info()));

            std::set<Tri> ours;
            for (uint64_t t = 0; t < TriangleCount(*r); ++t)
            {
                const Tri tri = Sorted(r->indices[3 * t], r->indices[3 * t + 1], r->indices[3 * t + 2]);
                ASSERT_TRUE(ours.insert(tri).second) << "triangle twice";
                // This also ensures that the triangle has an area, as CGAL's finite faces do,
                // before its orientation is used below.
                ASSERT_TRUE(reference.count(tri)) << tri[0] << " " << tri[1] << " " << tri[2];
                // The circle test costs triangles times points. 400 points give about 800
                // triangles and 320,000 tests, 2000 points about 8 million, so the largest set
                // relies on the comparison with CGAL alone.
                if (n > 400)
                    continue;
                const CGAL::Orientation turn = CGAL::orientation(pts[tri[0]], pts[tri[1]], pts[tri[2]]);
                for (int i = 0; i < n; ++i)
                {
                    ASSERT_FALSE(StrictlyInCircle(turn, pts[tri[0]], pts[tri[1]], pts[tri[2]], pts[i]))
                        << "point " << i << " inside the circumcircle";
                }
            }
            // The other direction: a triangle left out, such as a thin one on the hull, shows up
            // here and not in the loop above.
            for (const Tri& tri : reference)
                ASSERT_TRUE(ours.count(tri)) << "missing " << tri[0] << " " << tri[1] << " " << tri[2];
        }
}

// Points exactly on edges of the mesh so far (midpoints of earlier points, no repeats): each splits
// the two triangles beside its edge, so the mesh keeps no triangle of no area, covers the hull
// as CGAL's does and leaves every circumcircle empty.
TEST(TriangulatorDelaunay, PointsOnEdgesSplitBothTrianglesBesideThem)
{
    std::mt19937 rng(2207);
    // Doubled below, these give even coordinates from 0 to 80, so a first midpoint is whole: (2,
    // 4) and (8, 10) give (5, 7). Midpoints of midpoints need one more binary digit each time,
    // which a float holds for many steps.
    std::uniform_int_distribution<int> cell(0, 40);
    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE(testing::Message() << "round " << round);
        TriangulationInput in;
        std::vector<Point> pts;
        std::set<std::pair<float, float>> seen;
        auto add = [&](float x, float z) {
            // A repeat is dropped from both lists together, so index i means the same point in the
            // input and in pts.
            if (!seen.insert({x, z}).second)
                return;
            in.points.PushBack(fVector4(x, 0.0f, z, 0.0f));
            pts.emplace_back(x, z);
        };
        for (int i = 0; i < 12; ++i)
            add(float(2 * cell(rng)), float(2 * cell(rng)));
        // Midpoints of earlier pairs, many of which are mesh edges when the midpoint goes in.
        for (int i = 0; i < 60; ++i)
        {
            // Rebuilt on each pass because pts grows. Picking the same point twice gives that
            // point again, which add drops.
            std::uniform_int_distribution<size_t> pick(0, pts.size() - 1);
            const Point& a = pts[pick(rng)];
            const Point& b = pts[pick(rng)];
            // Both coordinates are passed by value, so add may reallocate pts although a and b
            // refer into it.
            add(float(0.5 * (a.x() + b.x())), float(0.5 * (a.y() + b.y())));
        }
        auto r = TriangulateOnce(in, TriangulationOptions());
        ASSERT_TRUE(r->success);

        // No indices are attached here: points on a regular grid often share a circle, so several
        // triangulations are valid and the triangle sets need not agree. The covered area must.
        Delaunay dt(pts.begin(), pts.end());
        double hullArea = 0.0;
        for (auto f = dt.finite_faces_begin(); f != dt.finite_faces_end(); ++f)
            hullArea += std::fabs(CGAL::area(f->vertex(0)->point(), f->vertex(1)->point(), f->vertex(2)->point()));
        double area = 0.0;
        std::set<Tri> ours;
        for (uint64_t t = 0; t < TriangleCount(*r); ++t)
        {
            const Tri tri = Sorted(r->indices[3 * t], r->indices[3 * t + 1], r->indices[3 * t + 2]);
            ASSERT_TRUE(ours.insert(tri).second) << "triangle twice";
            const CGAL::Orientation turn = CGAL::orientation(pts[tri[0]], pts[tri[1]], pts[tri[2]]);
            // Must come before the circle test, since three points on a line have no circle to be
            // inside of.
            ASSERT_NE(turn, CGAL::COLLINEAR) << tri[0] << " " << tri[1] << " " << tri[2];
            area += std::fabs(CGAL::area(pts[tri[0]], pts[tri[1]], pts[tri[2]]));
            for (size_t i = 0; i < pts.size(); ++i)
                ASSERT_FALSE(StrictlyInCircle(turn, pts[tri[0]], pts[tri[1]], pts[tri[2]], pts[i]))
                    << "point " << i << " inside the circumcircle";
        }
        // A gap lowers the sum and an overlap raises it. The tolerance is relative, at most 6.4e-6
        // for the largest possible hull of 80 by 80, and leaves room for rounding in the two sums.
        EXPECT_NEAR(area, hullArea, 1e-9 * hullArea);
    }
}
