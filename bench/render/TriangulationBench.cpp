// Planar triangulation against CGAL's constrained Delaunay triangulation (exact predicates,
// inexact constructions): path-like outlines with the outside and holes removed on both sides,
// and random point sets. Both sides return the same indexed triangles.
#include "common/PairedRatio.h"

#include "render/trees/triangulation/Triangulator.h"

#include <benchmark/benchmark.h>

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <CGAL/Triangulation_vertex_base_with_info_2.h>

#include <algorithm>
#include <cmath>
#include <list>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using Kernel = CGAL::Exact_predicates_inexact_constructions_kernel;
// Per-face mark for MarkDomains: -1 is not reached yet, 0 is outside, and each constrained edge
// crossed adds one.
struct FaceInfo
{
    int nesting = -1;
    // Odd levels are inside: 1 is the plaza floor, 2 a hole in it. An unreached face is outside
    // too, since -1 % 2 is -1 in C++, not 1.
    bool InDomain() const { return nesting % 2 == 1; }
};
using Vb = CGAL::Triangulation_vertex_base_with_info_2<uint64_t, Kernel>;
using Fbi = CGAL::Triangulation_face_base_with_info_2<FaceInfo, Kernel>;
using Fb = CGAL::Constrained_triangulation_face_base_2<Kernel, Fbi>;
using Tds = CGAL::Triangulation_data_structure_2<Vb, Fb>;
using Cdt = CGAL::Constrained_Delaunay_triangulation_2<Kernel, Tds, CGAL::Exact_predicates_tag>;
using Point = Kernel::Point_2;
// Points without constraints: CGAL's plain Delaunay type, which keeps no constraint marks.
using PlainTds = CGAL::Triangulation_data_structure_2<Vb, CGAL::Triangulation_face_base_2<Kernel>>;
using Dt = CGAL::Delaunay_triangulation_2<Kernel, PlainTds>;

// One test case held in both sides' forms. Entry i of points must be the same point as entry i of
// input.points and carry i as its info, because constraints and result indices are shared between
// the sides. Only our side reads options.
struct Work
{
    TriangulationInput input;
    TriangulationOptions options;
    std::vector<std::pair<Point, uint64_t>> points;
};

// Appends one closed outline to both forms; it may be called repeatedly, as for a plaza and its
// holes.
void AddLoop(Work& w, const std::vector<std::pair<double, double>>& loop)
{
    // Taken before the points are added, so the edges below refer to this loop and not to earlier
    // ones.
    const uint64_t base = w.input.points.Count();
    for (const auto& [x, z] : loop)
    {
        w.input.points.PushBack(fVector4(float(x), 0.0f, float(z), 0.0f));
        // Rounded to float first, as for our input, so CGAL triangulates exactly the same
        // coordinates.
        w.points.emplace_back(Point(float(x), float(z)), w.input.points.Count() - 1);
    }
    // The modulo closes the loop: with base 10 and four points the edges are 10-11, 11-12, 12-13
    // and 13-10.
    for (uint64_t i = 0; i < loop.size(); ++i)
        w.input.constraints.PushBack({base + i, base + (i + 1) % loop.size()});
}

// A path strip: a wandering centre line offset 1.5 to either side, closed at both ends.
Work PathStrip(std::mt19937& rng, int points)
{
    // A turn of at most 0.25 radians per 2-unit step keeps the bend radius near 8 or more, well
    // above the 1.5 offset, so the inner side does not fold back on itself.
    std::uniform_real_distribution<double> turn(-0.25, 0.25);
    const int k = points / 2;
    std::vector<std::pair<double, double>> left, right;
    double x = 0.0, z = 0.0, heading = 0.0;
    for (int i = 0; i < k; ++i)
    {
        const double nx = -std::sin(heading), nz = std::cos(heading);
        left.emplace_back(x + 1.5 * nx, z + 1.5 * nz);
        right.emplace_back(x - 1.5 * nx, z - 1.5 * nz);
        heading += turn(rng);
        x += 2.0 * std::cos(heading);
        z += 2.0 * std::sin(heading);
    }
    // Right side forwards, then left side backwards, walks round the strip: for three points a
    // side, r0 r1 r2 l2 l1 l0. Without the reversal the outline would cross itself.
    std::vector<std::pair<double, double>> loop(right.begin(), right.end());
    loop.insert(loop.end(), left.rbegin(), left.rend());
    Work w;
    AddLoop(w, loop);
    w.options.removeOutside = true;
    return w;
}

// Point i stays within the middle 80% of its own angular slot, so angles strictly increase and
// neighbours are at most 1.8 slots apart. From four points up that is under half a turn, so the
// loop never crosses itself and contains its centre.
std::vector<std::pair<double, double>> Star(std::mt19937& rng, int n, double cx, double cz, double r0, double r1)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::pair<double, double>> loop;
    for (int i = 0; i < n; ++i)
    {
        const double a = (i + 0.1 + 0.8 * unit(rng)) * 2.0 * M_PI / n;
        const double r = r0 + (r1 - r0) * unit(rng);
        loop.emplace_back(cx + r * std::cos(a), cz + r * std::sin(a));
    }
    return loop;
}

// A plaza: a star outline with star holes around a ring, each hole seeded at its centre.
Work Plaza(std::mt19937& rng, int points, int holes)
{
    // Holes share about a quarter of the points, at least 6 each, and the outline gets the rest,
    // so the total stays at points. For 100 points and 3 holes: 100 / 12 = 8 per hole, 76 for the
    // outline.
    const int holePoints = std::max(6, points / (4 * holes));
    Work w;
    AddLoop(w, Star(rng, points - holes * holePoints, 0.0, 0.0, 20.0, 25.0));
    for (int h = 0; h < holes; ++h)
    {
        // Centres lie at radius 11 and holes reach at most 3 from them, so they span radii 8 to
        // 14, clear of the outline at 20 to 25. With three holes the centres are about 19 apart,
        // so holes do not touch.
        const double a = 2.0 * M_PI * h / holes, cx = 11.0 * std::cos(a), cz = 11.0 * std::sin(a);
        AddLoop(w, Star(rng, holePoints, cx, cz, 1.5, 3.0));
        w.options.holeSeeds.PushBack(fVector4(float(cx), 0.0f, float(cz), 0.0f));
    }
    w.options.removeOutside = true;
    return w;
}

// Leaves constraints empty and options at their defaults, so the whole triangulation is kept on
// both sides.
Work RandomPoints(std::mt19937& rng, int n)
{
    // About 10 units apart, as scattered objects in a park are.
    const double side = 10.0 * std::sqrt(double(n));
    std::uniform_real_distribution<float> coord(0.0f, float(side));
    Work w;
    for (int i = 0; i < n; ++i)
    {
        const float x = coord(rng), z = coord(rng);
        w.input.points.PushBack(fVector4(x, 0.0f, z, 0.0f));
        w.points.emplace_back(Point(x, z), uint64_t(i));
    }
    return w;
}

// CGAL's documented way of keeping the faces inside the constraints: nesting levels grow by one
// across each constrained edge from the infinite face.
void MarkDomains(Cdt& cdt)
{
    // Covers the infinite faces too, as the flood starts from one of them.
    for (auto f = cdt.all_faces_begin(); f != cdt.all_faces_end(); ++f)
        f->info().nesting = -1;
    // Constrained edges met by a flood but not crossed, each stored from its marked side.
    std::list<Cdt::Edge> border;
    auto markFrom = [&](Cdt::Face_handle start, int level) {
        if (start->info().nesting != -1)
            return;
        std::list<Cdt::Face_handle> queue{start};
        while (!queue.empty())
        {
            Cdt::Face_handle f = queue.front();
            queue.pop_front();
            // A face can be queued by several neighbours before it is popped, so it is checked
            // again here.
            if (f->info().nesting != -1)
                continue;
            f->info().nesting = level;
            for (int i = 0; i < 3; ++i)
            {
                Cdt::Face_handle n = f->neighbor(i);
                if (n->info().nesting != -1)
                    continue;
                if (cdt.is_constrained(Cdt::Edge(f, i)))
                    border.push_back(Cdt::Edge(f, i));
                else
                    queue.push_back(n);
            }
        }
    };
    // The outside is level 0; everything reachable from it without crossing a constraint gets the
    // same level.
    markFrom(cdt.infinite_face(), 0);
    while (!border.empty())
    {
        const Cdt::Edge e = border.front();
        border.pop_front();
        Cdt::Face_handle n = e.first->neighbor(e.second);
        // The border is first in, first out, so lower levels finish before deeper ones start. In a
        // plaza, the outline's edges lead to level 1 and the hole edges found there lead to level
        // 2.
        if (n->info().nesting == -1)
            markFrom(n, e.first->info().nesting + 1);
    }
}

std::vector<uint64_t> CgalTriangulate(const Work& w)
{
    Cdt cdt;
    cdt.insert(w.points.begin(), w.points.end());
    const bool constrained = !w.input.constraints.IsEmpty();
    if (constrained)
    {
        // Range insertion may reorder points, so each vertex is found again through the input
        // index in its info.
        std::vector<Cdt::Vertex_handle> handles(w.points.size());
        for (auto v = cdt.finite_vertices_begin(); v != cdt.finite_vertices_end(); ++v)
            handles[v->info()] = v;
        for (const TriangulationEdgeInput& c : w.input.constraints)
            cdt.insert_constraint(handles[c.first], handles[c.second]);
        // Runs after the last constraint, because inserting one replaces faces and would lose
        // their marks.
        MarkDomains(cdt);
    }
    std::vector<uint64_t> indices;
    // A planar triangulation of n points has fewer than 2n triangles, so 6n indices are enough:
    // under 6,000 for 1,000 points.
    indices.reserve(6 * w.points.size());
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f)
        if (!constrained || f->info().InDomain())
            for (int i = 0; i < 3; ++i)
                indices.push_back(f->vertex(i)->info());
    return indices;
}

// For works without constraints only: it ignores w.input.constraints and returns every finite
// face.
std::vector<uint64_t> CgalPlainTriangulate(const Work& w)
{
    Dt dt;
    dt.insert(w.points.begin(), w.points.end());
    std::vector<uint64_t> indices;
    indices.reserve(6 * w.points.size());
    for (auto f = dt.finite_faces_begin(); f != dt.finite_faces_end(); ++f)
        for (int i = 0; i < 3; ++i)
            indices.push_back(f->vertex(i)->info());
    return indices;
}

using PeerTriangulate = std::vector<uint64_t> (*)(const Work&);

// Takes ownership of the raw result, so freeing it falls inside the timed call, as the peer's
// vector does.
std::unique_ptr<TriangulationResult> OursTriangulate(const Work& w)
{
    return std::unique_ptr<TriangulationResult>(Triangulate(w.input, w.options));
}

// Sums half the absolute cross product in the x-z plane, so winding does not matter: (0,0), (1,0),
// (0,1) gives 0.5. Writing t + 2 < count also handles a count of 0, where count - 2 would wrap.
double Area(const fArray<fVector4>& v, const uint64_t* idx, uint64_t count)
{
    double a = 0.0;
    for (uint64_t t = 0; t + 2 < count; t += 3)
    {
        const fVector4 &p = v[idx[t]], &q = v[idx[t + 1]], &r = v[idx[t + 2]];
        a += 0.5 * std::fabs((double(q.X()) - p.X()) * (double(r.Z()) - p.Z()) -
                             (double(r.X()) - p.X()) * (double(q.Z()) - p.Z()));
    }
    return a;
}

// Compares triangle count and total area, not index lists, since face order and the diagonal
// chosen among cocircular points may differ.
void CheckSame(const std::string& name, const Work& w, PeerTriangulate peerTriangulate)
{
    auto ours = OursTriangulate(w);
    const std::vector<uint64_t> peer = peerTriangulate(w);
    Bench::Check(ours->success, name + ": triangulation failed");
    const double a = Area(ours->vertices, ours->indices.Data(), ours->indices.Count());
    // Peer indices are looked up in our output vertices, which relies on those keeping the input
    // numbering.
    const double b = Area(ours->vertices, peer.data(), peer.size());
    Bench::Check(ours->indices.Count() == peer.size(), name + ": triangle counts differ");
    // The tolerance is relative: an area of 100 may differ by 0.0001.
    Bench::Check(std::fabs(a - b) <= 1e-6 * b, name + ": areas differ");
}

void RunPair(const std::string& name, const std::vector<Work>& set, double target,
             PeerTriangulate peerTriangulate = &CgalTriangulate)
{
    if (!Bench::Wanted(name))
        return;
    // Every work is checked before any timing, and only for a wanted name, as the checks run both
    // triangulators in full.
    for (size_t i = 0; i < set.size(); ++i)
        CheckSame(name + " #" + std::to_string(i), set[i], peerTriangulate);
    Bench::Pair(
        name, target,
        [&] {
            return Bench::Time([&] {
                for (const Work& w : set)
                    benchmark::DoNotOptimize(OursTriangulate(w)->indices.Count());
            });
        },
        [&] {
            return Bench::Time([&] {
                for (const Work& w : set)
                    benchmark::DoNotOptimize(peerTriangulate(w).size());
            });
        });
}
} // namespace

KESTRO_BENCH_GROUP(Triangulation)
{
    // One generator feeds all sets, so adding or reordering a draw changes every later input. Sets
    // are built even for unwanted names, which keeps the others' inputs the same under a filter.
    std::mt19937 rng(32103);
    for (int n : {20, 100, 500})
    {
        std::vector<Work> set;
        for (int i = 0; i < 8; ++i)
            set.push_back(PathStrip(rng, n));
        // Plazas need enough points: with 20 points and 3 holes, the minimum of 6 per hole would
        // leave only 2 for the outline.
        if (n >= 100)
            for (int holes : {1, 3})
                set.push_back(Plaza(rng, n, holes));
        RunPair("path outlines of " + std::to_string(n) + " points vs CGAL CDT", set, 1.6);
    }
    for (int n : {1000, 10000})
    {
        // Both comparisons below use this same set, so our side does identical work against each
        // peer.
        std::vector<Work> set{RandomPoints(rng, n)};
        RunPair("random " + std::to_string(n) + " points vs CGAL Delaunay_triangulation_2", set,
                n >= 10000 ? 1.0 : 0.0, &CgalPlainTriangulate);
        RunPair("random " + std::to_string(n) + " points vs CGAL CDT", set, 0.0);
    }
}
