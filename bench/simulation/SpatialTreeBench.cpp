// The spatial tree at 100,000 leaves against Boost.Geometry's R-tree (quadratic split, 16 per
// node): moving 10% of the entries per frame (ours sets the frame's boxes, then refits the moved
// leaves at once, as the database does; the peer removes and inserts each) and box, sphere and
// segment queries over the leaf boxes. Both sides get the same boxes and queries; hits are
// compared outside the timing. Both trees are built by insertion, untimed; ours then runs the
// check the database makes at the start of every frame update, which after so many insertions
// renumbers its nodes in walk order. The queries also run against the peer's strongest ordinary
// form: an rtree bulk-loaded by its packing constructor and read with query() into a vector. Our
// queries use the tree's four-wide walk; the same walk one box at a time is beside.
#include "common/PairedRatio.h"
#include "simulation/spatial/SpatialTree.h"

#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <vector>

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

namespace
{
using Point = bg::model::point<float, 3, bg::cs::cartesian>;
using Box = bg::model::box<Point>;
using Value = std::pair<Box, uint32_t>;
using RTree = bgi::rtree<Value, bgi::quadratic<16>>;

constexpr uint32_t kLeaves = 100000;

struct Boxes
{
    std::vector<fVector4> lo, hi;
};

Boxes RandomBoxes(std::mt19937& rng, uint32_t n)
{
    std::uniform_real_distribution<float> p(-500.0f, 500.0f), s(0.2f, 3.0f);
    Boxes b;
    for (uint32_t i = 0; i < n; ++i)
    {
        const float x = p(rng), y = p(rng) * 0.1f, z = p(rng), h = s(rng);
        b.lo.push_back(fVector4(x - h, y - h, z - h, 0.0f));
        b.hi.push_back(fVector4(x + h, y + h, z + h, 0.0f));
    }
    return b;
}

Box ToBox(const fVector4& lo, const fVector4& hi) { return Box(Point(lo.X(), lo.Y(), lo.Z()), Point(hi.X(), hi.Y(), hi.Z())); }

struct Setup
{
    SpatialTree tree;
    std::vector<SpatialLeafHandle> handles;
    RTree rtree;
    std::unique_ptr<RTree> packed;
    std::vector<Box> current;

    explicit Setup(const Boxes& b) : handles(b.lo.size())
    {
        for (uint32_t i = 0; i < b.lo.size(); ++i)
        {
            const uint32_t n = tree.TakeNode(SpatialTreeNode::Leaf);
            SpatialTreeNode& node = tree.nodes[n];
            tree.SetBounds(n, b.lo[i], b.hi[i]);
            node.handle = &handles[i];
            tree.Entry(n) = {i, nullptr, 0, 1};
            handles[i] = {&tree, n};
            tree.InsertLeaf(n);
            current.push_back(ToBox(b.lo[i], b.hi[i]));
            // Entries arrive one by one, as entities do: both trees are built by insertion.
            rtree.insert(Value(current.back(), i));
        }
        // The database's first frame update after the additions.
        tree.RelayoutIfChurned();
    }
    // The same entries bulk-loaded (the packing algorithm), as a user with every box in hand builds it.
    void Pack()
    {
        std::vector<Value> values;
        for (uint32_t i = 0; i < current.size(); ++i)
            values.emplace_back(current[i], i);
        packed = std::make_unique<RTree>(values.begin(), values.end());
    }
};

KESTRO_BENCH_GROUP(SpatialTreeMoves)
{
    std::mt19937 rng(1);
    Setup s(RandomBoxes(rng, kLeaves));
    // The frames' moves, made before the timing: entity and new box.
    const int frames = 8;
    std::vector<std::vector<uint32_t>> who(frames);
    std::vector<Boxes> where(frames);
    std::uniform_int_distribution<uint32_t> pick(0, kLeaves - 1);
    for (int f = 0; f < frames; ++f)
    {
        where[f] = RandomBoxes(rng, kLeaves / 10);
        for (uint32_t k = 0; k < kLeaves / 10; ++k)
            who[f].push_back(pick(rng));
    }
    int oursFrame = 0, peerFrame = 0;
    std::vector<uint32_t> moved;
    moved.reserve(kLeaves / 10);
    const bool ran = Bench::Pair(
        "spatial tree: moving 10% of 100,000 leaves (refit) vs boost rtree remove+insert", 5.0,
        [&] { return Bench::Time([&] {
            const auto& w = who[oursFrame % frames];
            const Boxes& b = where[oursFrame % frames];
            ++oursFrame;
            s.tree.RelayoutIfChurned();
            // As the database moves its entries: every box first, then the refits.
            moved.clear();
            for (size_t k = 0; k < w.size(); ++k)
            {
                const uint32_t leaf = s.handles[w[k]].leafIndex;
                s.tree.SetBounds(leaf, b.lo[k], b.hi[k]);
                moved.push_back(leaf);
            }
            s.tree.RefitLeaves(moved.data(), moved.size());
        }); },
        [&] { return Bench::Time([&] {
            const auto& w = who[peerFrame % frames];
            const Boxes& b = where[peerFrame % frames];
            ++peerFrame;
            for (size_t k = 0; k < w.size(); ++k)
            {
                s.rtree.remove(Value(s.current[w[k]], w[k]));
                s.current[w[k]] = ToBox(b.lo[k], b.hi[k]);
                s.rtree.insert(Value(s.current[w[k]], w[k]));
            }
        }); });
    if (!ran)
        return;
    // Cross-check: one box query gives the same ids on both.
    const fVector4 lo(-50.0f, -50.0f, -50.0f, 0.0f), hi(50.0f, 50.0f, 50.0f, 0.0f);
    std::vector<uint32_t> a, b;
    s.tree.VisitOverlapping(lo.m, hi.m, [&](const SpatialEntry& n) { a.push_back(uint32_t(n.entity)); });
    for (const Value& v : s.rtree | bgi::adaptors::queried(bgi::intersects(ToBox(lo, hi))))
        b.push_back(v.second);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    Bench::Check(a == b, "spatial tree and boost rtree agree after the moves");
}

enum QueryKind
{
    kBoxQuery,
    kSphereQuery,
    kSegmentQuery,
};

float BoxDistanceSq(const fVector4& c, const fVector4& lo, const fVector4& hi)
{
    const __m128 d = fLane::Min(fLane::Max(c.m, lo.m), hi.m) - c.m;
    return fLane::LengthSq3(d);
}

// Segment p + t d, t in [0, 1], against a box (slab test, touching included).
bool SegmentHitsBox(const fVector4& p, const fVector4& d, const fVector4& lo, const fVector4& hi)
{
    float t0 = 0.0f, t1 = 1.0f;
    for (int a = 0; a < 3; ++a)
    {
        if (d[a] == 0.0f)
        {
            if (p[a] < lo[a] || p[a] > hi[a])
                return false;
            continue;
        }
        float ta = (lo[a] - p[a]) / d[a], tb = (hi[a] - p[a]) / d[a];
        if (ta > tb)
            std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1)
            return false;
    }
    return true;
}

// SegmentHitsBox lane by lane over a four-wide record (the same divisions, comparisons and
// std::max/std::min choices), for the tree's four-wide walk.
struct SegmentQuadTest
{
    fVector4 p, d;
    int operator()(const SpatialQuadNode& q) const
    {
        auto stdMax = [](__m128 a, __m128 b) { return fLane::Select(_mm_cmplt_ps(a, b), b, a); };
        auto stdMin = [](__m128 a, __m128 b) { return fLane::Select(_mm_cmplt_ps(b, a), b, a); };
        __m128 pass = _mm_castsi128_ps(_mm_set1_epi32(-1));
        __m128 t0 = fLane::Zero(), t1 = fLane::Splat(1.0f);
        for (int a = 0; a < 3; ++a)
        {
            const __m128 lo = _mm_load_ps(q.min[a]), hi = _mm_load_ps(q.max[a]), pa = fLane::Splat(p[a]);
            if (d[a] == 0.0f)
            {
                pass = _mm_andnot_ps(_mm_or_ps(_mm_cmplt_ps(pa, lo), _mm_cmpgt_ps(pa, hi)), pass);
                continue;
            }
            const __m128 da = fLane::Splat(d[a]);
            const __m128 ta = (lo - pa) / da, tb = (hi - pa) / da;
            const __m128 swap = _mm_cmpgt_ps(ta, tb);
            t0 = stdMax(t0, fLane::Select(swap, tb, ta));
            t1 = stdMin(t1, fLane::Select(swap, ta, tb));
        }
        return _mm_movemask_ps(_mm_andnot_ps(_mm_cmpgt_ps(t0, t1), pass));
    }
};

void QueriesAgainstBoostRTree(QueryKind kind)
{
    std::mt19937 rng(2);
    Setup s(RandomBoxes(rng, kLeaves));
    std::uniform_real_distribution<float> p(-450.0f, 450.0f), r(2.0f, 20.0f), dir(-60.0f, 60.0f);
    struct Q
    {
        fVector4 a, b;
        float radius;
    };
    std::vector<Q> queries;
    for (int i = 0; i < 2000; ++i)
    {
        const fVector4 c(p(rng), p(rng) * 0.1f, p(rng), 0.0f);
        const float e = r(rng);
        if (kind == kSegmentQuery)
            queries.push_back({c, fVector4(dir(rng), dir(rng) * 0.05f, dir(rng), 0.0f), 0.0f});
        else
            queries.push_back({fVector4(c.m - fLane::Splat(e)), fVector4(c.m + fLane::Splat(e)), e});
    }
    std::vector<uint32_t> ours, peer;
    auto runOurs = [&] {
        ours.clear();
        for (const Q& q : queries)
        {
            if (kind == kSegmentQuery)
                s.tree.VisitQuads(SegmentQuadTest{q.a, q.b}, [&](const SpatialEntry& n) { ours.push_back(uint32_t(n.entity)); });
            else
            {
                const fVector4 centre((q.a.m + q.b.m) * fLane::Splat(0.5f));
                s.tree.VisitOverlapping(q.a.m, q.b.m, [&](const SpatialEntry& n, const fVector4& lo, const fVector4& hi) {
                    if (kind == kBoxQuery || BoxDistanceSq(centre, lo, hi) <= q.radius * q.radius)
                        ours.push_back(uint32_t(n.entity));
                });
            }
        }
    };
    auto runPeer = [&] {
        peer.clear();
        for (const Q& q : queries)
        {
            if (kind == kSegmentQuery)
            {
                const bg::model::segment<Point> seg(Point(q.a.X(), q.a.Y(), q.a.Z()),
                                                    Point(q.a.X() + q.b.X(), q.a.Y() + q.b.Y(), q.a.Z() + q.b.Z()));
                for (auto it = s.rtree.qbegin(bgi::intersects(seg)); it != s.rtree.qend(); ++it)
                    peer.push_back(it->second);
            }
            else
            {
                const fVector4 centre((q.a.m + q.b.m) * fLane::Splat(0.5f));
                for (auto it = s.rtree.qbegin(bgi::intersects(ToBox(q.a, q.b))); it != s.rtree.qend(); ++it)
                {
                    const Box& b = it->first;
                    const fVector4 lo(b.min_corner().get<0>(), b.min_corner().get<1>(), b.min_corner().get<2>(), 0.0f);
                    const fVector4 hi(b.max_corner().get<0>(), b.max_corner().get<1>(), b.max_corner().get<2>(), 0.0f);
                    if (kind == kBoxQuery || BoxDistanceSq(centre, lo, hi) <= q.radius * q.radius)
                        peer.push_back(it->second);
                }
            }
        }
    };
    // The packed rtree's query() into one reused vector, the distance filter after it.
    std::vector<Value> found;
    auto runPacked = [&] {
        peer.clear();
        for (const Q& q : queries)
        {
            found.clear();
            if (kind == kSegmentQuery)
            {
                const bg::model::segment<Point> seg(Point(q.a.X(), q.a.Y(), q.a.Z()),
                                                    Point(q.a.X() + q.b.X(), q.a.Y() + q.b.Y(), q.a.Z() + q.b.Z()));
                s.packed->query(bgi::intersects(seg), std::back_inserter(found));
                for (const Value& v : found)
                    peer.push_back(v.second);
            }
            else
            {
                s.packed->query(bgi::intersects(ToBox(q.a, q.b)), std::back_inserter(found));
                const fVector4 centre((q.a.m + q.b.m) * fLane::Splat(0.5f));
                for (const Value& v : found)
                {
                    const Box& b = v.first;
                    const fVector4 lo(b.min_corner().get<0>(), b.min_corner().get<1>(), b.min_corner().get<2>(), 0.0f);
                    const fVector4 hi(b.max_corner().get<0>(), b.max_corner().get<1>(), b.max_corner().get<2>(), 0.0f);
                    if (kind == kBoxQuery || BoxDistanceSq(centre, lo, hi) <= q.radius * q.radius)
                        peer.push_back(v.second);
                }
            }
        }
    };
    // Hits of both sides, sorted; segment tests may differ on boxes the segment only grazes
    // (float slab against exact).
    auto agree = [&](const std::string& pair, const std::function<void()>& other) {
        runOurs();
        other();
        std::sort(ours.begin(), ours.end());
        std::sort(peer.begin(), peer.end());
        const double diff = std::fabs(double(ours.size()) - double(peer.size()));
        Bench::Check((kind == kSegmentQuery || ours == peer) && diff <= 0.001 * double(peer.size() + 1),
                     pair + ": hits agree");
    };
    static const char* const kNames[] = {"box", "sphere", "segment"};
    s.Pack();
    // The same tree walked one box at a time (the threaded walk with the same overlap test), beside.
    auto runBinary = [&] {
        peer.clear();
        for (const Q& q : queries)
        {
            if (kind == kSegmentQuery)
            {
                s.tree.Visit([&](const fVector4& mn, const fVector4& mx) { return SegmentHitsBox(q.a, q.b, mn, mx); },
                             [&](const SpatialEntry& n) { peer.push_back(uint32_t(n.entity)); });
                continue;
            }
            const fVector4 centre((q.a.m + q.b.m) * fLane::Splat(0.5f));
            s.tree.Visit([&](const fVector4& mn, const fVector4& mx) {
                return (_mm_movemask_ps(_mm_cmple_ps(fLane::Max(q.a.m, mn.m), fLane::Min(q.b.m, mx.m))) & 7) == 7;
            }, [&](const SpatialEntry& n, const fVector4& lo, const fVector4& hi) {
                if (kind == kBoxQuery || BoxDistanceSq(centre, lo, hi) <= q.radius * q.radius)
                    peer.push_back(uint32_t(n.entity));
            });
        }
    };
    {
        const std::string walkPair = std::string("spatial tree ") + kNames[kind] + " queries: four-wide walk vs one box at a time";
        if (Bench::Wanted(walkPair))
        {
            runOurs();
            runBinary();
            Bench::Check(ours == peer, walkPair + ": the same hits in the same order");
        }
        Bench::Pair(walkPair, 0, [&] { return Bench::Time(runOurs); }, [&] { return Bench::Time(runBinary); });
    }
    const std::string packedPair = std::string("spatial tree ") + kNames[kind] + " queries vs packed boost rtree query()";
    if (Bench::Wanted(packedPair))
        agree(packedPair, runPacked);
    Bench::Pair(packedPair, 1.0, [&] { return Bench::Time(runOurs); }, [&] { return Bench::Time(runPacked); });
    // The insertion-built rtree read through its query iterator, beside it.
    const std::string pair = std::string("spatial tree ") + kNames[kind] + " queries vs insertion-built boost rtree qbegin()";
    if (Bench::Wanted(pair))
        agree(pair, runPeer);
    Bench::Pair(pair, 0, [&] { return Bench::Time(runOurs); }, [&] { return Bench::Time(runPeer); });
}
} // namespace

KESTRO_BENCH_GROUP(SpatialTreeQueries)
{
    for (QueryKind kind : {kBoxQuery, kSphereQuery, kSegmentQuery})
        QueriesAgainstBoostRTree(kind);
}
