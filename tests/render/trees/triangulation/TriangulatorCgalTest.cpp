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

Tri Sorted(uint64_t a, uint64_t b, uint64_t c)
{
    Tri t{a, b, c};
    std::sort(t.begin(), t.end());
    return t;
}

// `o` is CGAL::orientation(a, b, c), which a caller testing many points finds once.
bool StrictlyInCircle(CGAL::Orientation o, const Point& a, const Point& b, const Point& c, const Point& p)
{
    const CGAL::Oriented_side s = CGAL::side_of_oriented_circle(a, b, c, p);
    return o == CGAL::LEFT_TURN ? s == CGAL::ON_POSITIVE_SIDE : s == CGAL::ON_NEGATIVE_SIDE;
}
} // namespace

TEST(TriangulatorDelaunay, MatchesCgalDelaunayOnRandomPoints)
{
    std::mt19937 rng(104);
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
                pts.emplace_back(x, z);
                withInfo.emplace_back(pts.back(), uint64_t(i));
            }
            auto r = TriangulateOnce(in, TriangulationOptions());
            ASSERT_TRUE(r->success);

            Delaunay dt(withInfo.begin(), withInfo.end());
            std::set<Tri> reference;
            for (auto f = dt.finite_faces_begin(); f != dt.finite_faces_end(); ++f)
                reference.insert(Sorted(f->vertex(0)->info(), f->vertex(1)->info(), f->vertex(2)->info()));

            std::set<Tri> ours;
            for (uint64_t t = 0; t < TriangleCount(*r); ++t)
            {
                const Tri tri = Sorted(r->indices[3 * t], r->indices[3 * t + 1], r->indices[3 * t + 2]);
                ASSERT_TRUE(ours.insert(tri).second) << "triangle twice";
                ASSERT_TRUE(reference.count(tri)) << tri[0] << " " << tri[1] << " " << tri[2];
                if (n > 400)
                    continue;
                const CGAL::Orientation turn = CGAL::orientation(pts[tri[0]], pts[tri[1]], pts[tri[2]]);
                for (int i = 0; i < n; ++i)
                {
                    ASSERT_FALSE(StrictlyInCircle(turn, pts[tri[0]], pts[tri[1]], pts[tri[2]], pts[i]))
                        << "point " << i << " inside the circumcircle";
                }
            }
            for (const Tri& tri : reference)
                ASSERT_TRUE(ours.count(tri)) << "missing " << tri[0] << " " << tri[1] << " " << tri[2];
        }
}
