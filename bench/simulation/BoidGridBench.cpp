// The boid grid's rebuild and neighbour search against a nanoflann k-d tree built over the same
// positions and searched with the same radius; both apply the same forward-cone rule, and their
// neighbour sets are compared after the timing.
#include "common/PairedRatio.h"
#include "simulation/boids/BoidGridSearch.h"

#include <nanoflann.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace
{
// Lets nanoflann read the positions in place, so the vector must outlive the index and stay
// unchanged while it is in use.
struct Cloud
{
    const std::vector<fVector4>* pts;
    size_t kdtree_get_point_count() const { return pts->size(); }
    float kdtree_get_pt(size_t i, size_t dim) const { return (*pts)[i][int(dim)]; }
    template <class B>
    bool kdtree_get_bbox(B&) const
    {
        // False tells nanoflann to compute the bounding box from the points itself.
        return false;
    }
};
using KdTree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, Cloud>, Cloud, 3>;

// The direction runs from the other boid to this one. With forward (0, 0, 1), another boid one
// unit along +Z gives -1 and is dropped, while one a unit along -Z gives 1 and is kept. Boids at
// the same point use forward itself, which avoids dividing by zero and passes the test.
bool Accept(const fVector4& own, const fVector4& other, const fVector4& forward)
{
    const __m128 d = own.m - other.m;
    const float dd = fLane::LengthSq3(d);
    const __m128 dir = dd > 0.0f ? d * fLane::Splat(1.0f / std::sqrt(dd)) : forward.m;
    return fLane::Dot3(forward, dir) > -0.5f;
}

void GridAgainstNanoflann(uint32_t n)
{
    // The fixed seed gives the same flock on every run, so a difference can be reproduced.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    BoidFlockData flock;
    flock.Extents = fVector3(20.0f, 8.0f, 20.0f);
    flock.NeighbourDistanceSq = 9.0f;
    flock.UseGrid = 1;
    // The target is 16 bits wide, so n must stay at or below 65535.
    flock.GridCellTarget = uint16_t(n);  // about one boid per cell, as content sizes it for the flock
    std::vector<fVector4> pos(n), fwd(n);
    std::vector<uint8_t> present(n, 1);
    for (uint32_t i = 0; i < n; ++i)
    {
        Boid b;
        b.Entity = i;
        flock.Boids.PushBack(b);
        // The factors match Extents, which keeps every position within plus or minus that size on
        // each axis.
        pos[i] = fVector4(u(rng) * 20.0f, u(rng) * 8.0f, u(rng) * 20.0f, 0.0f);
        fwd[i] = fVector4(fSafeNormalise(fVector3(u(rng), u(rng), u(rng))).m);
    }
    BoidGridSearch::LayOut(flock);
    flock.Neighbours.Reserve(n);  // as the manager reserves it for the flock's boid count
    std::vector<std::vector<uint32_t>> ours(n), peer(n);
    Cloud cloud{&pos};
    const std::string pair = "boid grid rebuild and neighbours of " + std::to_string(n) + " boids vs nanoflann kd-tree";
    const bool ran = Bench::Pair(
        pair, 1.5,
        [&] { return Bench::Time([&] {
            BoidGridSearch::Rebuild(flock, pos.data(), present.data());
            for (uint32_t i = 0; i < n; ++i)
            {
                flock.Neighbours.Clear();
                BoidGridSearch::FindNeighbours(flock, i, pos.data(), fwd.data(), present.data());
                // The result is copied out because the next search clears and refills the same
                // list.
                ours[i].assign(flock.Neighbours.begin(), flock.Neighbours.end());
            }
        }); },
        [&] { return Bench::Time([&] {
            KdTree index(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
            index.buildIndex();
            std::vector<std::pair<uint32_t, float>> found;
            for (uint32_t i = 0; i < n; ++i)
            {
                found.clear();
                const float q[3] = {pos[i].X(), pos[i].Y(), pos[i].Z()};
                // The L2 adaptor works in squared distances, so the radius is passed squared: 9
                // means 3 units. Passing 3 would search only about 1.73 units.
                index.radiusSearch(q, flock.NeighbourDistanceSq, found, nanoflann::SearchParams());
                // The tree also returns the query point itself and knows nothing of the direction
                // rule, so both are filtered here, inside the timing, as part of the peer's work.
                peer[i].clear();
                for (const auto& r : found)
                    if (r.first != i && Accept(pos[i], pos[r.first], fwd[i]))
                        peer[i].push_back(r.first);
            }
        }); });
    if (!ran)
        return;
    for (uint32_t i = 0; i < n; ++i)
    {
        // The two searches visit boids in different orders, so the lists are sorted before they
        // are compared as sets. The first mismatch ends the comparison.
        std::sort(ours[i].begin(), ours[i].end());
        std::sort(peer[i].begin(), peer[i].end());
        if (ours[i] != peer[i])
        {
            Bench::Check(false, pair + ": neighbour sets differ");
            return;
        }
    }
}
} // namespace

KESTRO_BENCH_GROUP(BoidGrid)
{
    for (uint32_t n : {100u, 500u, 2000u})
        GridAgainstNanoflann(n);
}
