// Point and part queries over a generated park of 5,000 path parts (curved segments, join pads
// and filled plazas over a 400 m square), against Boost.Geometry on the same outlines:
// - Contains of points drawn in each part's bounds (away from its edges) vs the part's outline
//   as a Boost polygon with `within`;
// - IntersectsPart of pairs of parts whose bounds overlap vs `intersects` of their collision
//   outlines as Boost polygons.
// Both sides start with a bounds rejection on precomputed boxes (the parts' bounds, the polygons'
// envelopes); the answers are cross-checked outside the timing.
#include "Src/Game/Paths/JoinPathPart.h"
#include "Src/Game/Paths/PathPlazaFill.h"
#include "Src/Game/Paths/PathSegmentBuilders.h"
#include "Src/Game/Paths/PathSystem.h"
#include "common/PairedRatio.h"
#include "kestro/src/core/symbols/SymbolTable.h"
#include "tests/Src/Game/Paths/PathRealNetwork.h"
#include "tests/Src/Game/Paths/PathWorldFake.h"

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include <cmath>
#include <random>
#include <vector>

using namespace Game::PathsLib;
namespace bg = boost::geometry;

namespace
{
using BPoint = bg::model::d2::point_xy<double>;
using BPolygon = bg::model::polygon<BPoint>;
using BBox = bg::model::box<BPoint>;
using BLine = bg::model::linestring<BPoint>;

constexpr int kParts = 5000;

struct PeerShape
{
    BPolygon outline;
    BPolygon collision;
    BBox box;
};

BPolygon ToPolygon(const PathOutline& outline)
{
    BPolygon p;
    for (const fVector3& v : outline)
        bg::append(p.outer(), BPoint(v.X(), v.Z()));
    bg::correct(p);
    return p;
}

PathPartRef RandomPart(std::mt19937& rng, const PathPartBuilder& builder)
{
    std::uniform_real_distribution<float> pos(-200.0f, 200.0f), ang(0.0f, 6.2831853f), len(2.0f, 12.0f),
        width(1.5f, 5.0f), turn(-1.0f, 1.0f);
    const int kind = int(rng() % 50);
    if (kind < 44)
    {
        const float a = ang(rng), l = len(rng), b = a + turn(rng);
        const fVector3 p0(pos(rng), 0.0f, pos(rng), 0.0f);
        const fVector3 p1(p0.X() + l * std::cos(a), 0.0f, p0.Z() + l * std::sin(a), 0.0f);
        PathPartRef s = CreateSegmentCurve(builder, PathType::StandardDefaults(), p0, p1,
                                           fVector3(-std::cos(a), 0, -std::sin(a), 0),
                                           fVector3(std::cos(b), 0, std::sin(b), 0), width(rng), width(rng), true, true,
                                           PathPartRef());
        // The park lays no S-bends sharp enough to fold a side behind the fan's centre.
        return PathsTest::StarShapedAroundCentre(*s) ? s : PathPartRef();
    }
    if (kind < 48)
    {
        JoinPathPart::Desc d;
        d.type = PathType::StandardDefaults();
        PathPartRef pad(JoinPathPart::Create(PathsTest::JoinPad(0, 0), d, builder).Get());
        const float a = ang(rng) * 0.5f;
        PathPartRef moved;
        pad->CreateTransformedCopy(moved, fTransformQ{fQuaternion::Identity(), fVector3(0, 0, 0, 0)},
                                   fTransformQ{fQuaternion(0, std::sin(a), 0, std::cos(a)), fVector3(pos(rng), 0, pos(rng), 0)},
                                   const_cast<PathPartBuilder&>(builder), 1);
        return moved;
    }
    PathsTest::PathWorldFake world;
    PathSystem system(7, &world);
    std::vector<PathPartRef> ring;
    for (int k = 0; k < 4; ++k)
        ring.push_back(PathsTest::RingArc(builder, k, len(rng) + 4.0f));
    PathChangeListRef list = system.CreateChangeList();
    for (const PathPartRef& r : ring)
        list->AddPathPart(r, true);
    fArray<PathPartRef> added, removed;
    PathPartRef plaza;
    if (PathEdit::TryCreatePlazaFill(builder, *list, ring[0], fVector3(0, 0, 0, 0), added, removed))
        plaza = added[0];
    list.Release();
    world.entries.clear();
    return plaza;
}

// The polygons' bounding boxes, made once before any timing.
BBox BoxOf(const BPolygon& a, const BPolygon& b)
{
    double x0 = 1e30, z0 = 1e30, x1 = -1e30, z1 = -1e30;
    for (const BPolygon* p : {&a, &b})
        for (const BPoint& q : p->outer())
        {
            x0 = std::min(x0, q.x());
            z0 = std::min(z0, q.y());
            x1 = std::max(x1, q.x());
            z1 = std::max(z1, q.y());
        }
    return BBox(BPoint(x0, z0), BPoint(x1, z1));
}

bool BoxesOverlap(const BBox& a, const BBox& b)
{
    return !(a.max_corner().x() < b.min_corner().x() || b.max_corner().x() < a.min_corner().x() ||
             a.max_corner().y() < b.min_corner().y() || b.max_corner().y() < a.min_corner().y());
}
} // namespace

KESTRO_BENCH_GROUP(PathPartQueries)
{
    SymbolTable::CreateGlobal();
    {
        PathPartBuilder builder;
        std::mt19937 rng(2024);
        std::vector<PathPartRef> parts;
        std::vector<PeerShape> peer;
        while (int(parts.size()) < kParts)
        {
            PathPartRef p = RandomPart(rng, builder);
            if (!p || !p->IsValid(builder))
                continue;
            PeerShape s;
            s.outline = ToPolygon(*p->GetContainmentOutline());
            s.collision = ToPolygon(*p->GetCollisionOutline());
            s.box = BoxOf(s.outline, s.collision);
            parts.push_back(p);
            peer.push_back(s);
        }

        // Eight points per part (as a part is asked about the positions near it), inside its bounds
        // and 0.04 or more from its outline (where the fan and the even-odd rule agree),
        // alternately inside and outside where the outline allows.
        struct Probe
        {
            size_t part;
            fVector3 point;
        };
        std::vector<Probe> probes;
        for (size_t i = 0; i < parts.size(); ++i)
        {
            const PathPartBounds& b = *parts[i]->GetBounds();
            std::uniform_real_distribution<float> x(b.min.X(), b.max.X()), z(b.min.Z(), b.max.Z());
            const BLine boundary(peer[i].outline.outer().begin(), peer[i].outline.outer().end());
            for (int tries = 0, made = 0; tries < 400 && made < 8; ++tries)
            {
                const fVector3 p(x(rng), parts[i]->Centre()->Y(), z(rng), 0.0f);
                if (bg::distance(BPoint(p.X(), p.Z()), boundary) < 0.04)
                    continue;
                if (bg::within(BPoint(p.X(), p.Z()), peer[i].outline) != (made % 2 == 0) && tries < 300)
                    continue;
                probes.push_back({i, p});
                ++made;
            }
        }

        uint64_t oursInside = 0, peerInside = 0;
        if (Bench::Pair("Contains in a park of 5000 parts vs Boost.Geometry within", 2.0,
                    [&] {
                        return Bench::Time([&] {
                            uint64_t n = 0;
                            for (const Probe& p : probes)
                                n += parts[p.part]->Contains(p.point);
                            oursInside = n;
                        });
                    },
                    [&] {
                        return Bench::Time([&] {
                            uint64_t n = 0;
                            for (const Probe& p : probes)
                            {
                                const BPoint q(p.point.X(), p.point.Z());
                                n += bg::within(q, peer[p.part].box) && bg::within(q, peer[p.part].outline);
                            }
                            peerInside = n;
                        });
                    }))
            Bench::Check(oursInside == peerInside && oursInside > probes.size() / 4, "both sides find the same points inside");

        // Pairs whose bounds overlap (both sides' boxes), without near-touching outlines where the
        // strict crossing rule and exact intersection part ways on purpose.
        std::vector<std::pair<size_t, size_t>> pairs;
        for (size_t i = 0; i < parts.size() && pairs.size() < 20000; ++i)
            for (size_t k = i + 1; k < parts.size(); ++k)
            {
                if (!parts[i]->GetBounds()->Overlaps(*parts[k]->GetBounds()) || !BoxesOverlap(peer[i].box, peer[k].box))
                    continue;
                const BLine la(peer[i].collision.outer().begin(), peer[i].collision.outer().end());
                const BLine lb(peer[k].collision.outer().begin(), peer[k].collision.outer().end());
                if (!bg::intersects(la, lb) && bg::distance(la, lb) < 0.02)
                    continue;
                pairs.emplace_back(i, k);
            }
        uint64_t oursHits = 0, peerHits = 0;
        if (Bench::Pair("IntersectsPart in a park of 5000 parts vs Boost.Geometry intersects", 2.0,
                    [&] {
                        return Bench::Time([&] {
                            uint64_t n = 0;
                            for (const auto& [i, k] : pairs)
                                n += parts[i]->CollidesWithPart(parts[k]);
                            oursHits = n;
                        });
                    },
                    [&] {
                        return Bench::Time([&] {
                            uint64_t n = 0;
                            for (const auto& [i, k] : pairs)
                                n += BoxesOverlap(peer[i].box, peer[k].box) && bg::intersects(peer[i].collision, peer[k].collision);
                            peerHits = n;
                        });
                    }))
            Bench::Check(oursHits == peerHits && oursHits > 0, "both sides find the same intersecting pairs");
    }
    SymbolTable::ReleaseGlobal();
}
