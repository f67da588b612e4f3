// The path network's commit work in a park of 5,000 committed parts (50 rows of 100 connected
// segments) over a spatial database tree of their hulls:
// - the commit check of a 20-part list laid in the gaps between the rows (nothing blocks), against
//   testing each added hull against every committed hull with the same query test (the database's
//   GJK for convex hulls) after a test of the two hulls' bounds (the pair with the target; the
//   same without the bounds test is reported beside it); both sides answer "can commit" and find no hit (cross-checked), and a
//   list with one overlapping part is refused by both;
// - committing and undoing one segment at a row's end (the connections follow the change; the
//   part's spatial entry is queued and dropped again, as the prefab queue takes it), against
//   rebuilding the connections of the whole network from all ends after the commit and again after
//   the undo, with a hash of the ends' positions; the links are cross-checked.
#include "PathBenchWorld.h"
#include "common/PairedRatio.h"

#include <cmath>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

using namespace Game::PathsLib;
using PathBench::BenchPathWorld;
using PathBench::Segment;

namespace
{
constexpr int kRows = 50;
constexpr int kPerRow = 100;
constexpr float kRowSpacing = 3.0f;

struct Park
{
    BenchPathWorld world;
    std::unique_ptr<PathSystem> system;

    Park()
    {
        system = std::make_unique<PathSystem>(1, &world);
        PathChangeListRef list = system->CreateChangeList();
        for (int r = 0; r < kRows; ++r)
            for (int i = 0; i < kPerRow; ++i)
                list->AddPathPart(Segment(float(i) + 0.5f, float(r) * kRowSpacing), true);
        list->Do(Kestro::Undo::CompletionView());
        world.ProcessQueuedEntries();
        system->UpdateChangedPartGeometry();
    }
    ~Park() { system.reset(); }
};

// Every committed entry, as the brute-force side walks them.
std::vector<SpatialEntry> AllEntries(const BenchPathWorld& world)
{
    std::vector<SpatialEntry> out;
    for (const auto& [e, handle] : world.handles)
        out.push_back(world.tree.Entry(handle.leafIndex));
    return out;
}

// The added parts' hulls (world space) tested against every committed entry.
// With boundsFirst, an entry whose world bounds miss the added hull's bounds is passed over before
// the exact test, as any competent brute force does; without it every pair runs the exact test.
uint64_t BruteForceHits(const std::vector<PathPartRef>& added, const std::vector<SpatialEntry>& entries, bool boundsFirst)
{
    uint64_t hits = 0;
    for (const PathPartRef& p : added)
        for (const fArray<fVector3>& local : *p->GetCollisionHulls())
        {
            fArray<fVector3> points;
            for (const fVector3& v : local)
                points.PushBack(fVector3(v.m + p->Centre()->m));
            SpatialConvexQuery query;
            BenchPathWorld::MakeHullQuery(points, kPathCommitHullFilter, query);
            const fAABB& box = query.hull.GetBounds();
            for (const SpatialEntry& e : entries)
            {
                if (boundsFirst)
                {
                    const fAABB& b = e.shape->WorldBounds();
                    const __m128 lo = fLane::Max(box.min.m, b.min.m), hi = fLane::Min(box.max.m, b.max.m);
                    if ((_mm_movemask_ps(_mm_cmple_ps(lo, hi)) & 7) != 7)
                        continue;
                }
                hits += SpatialQueryAccepts(query, e) ? 1 : 0;
            }
        }
    return hits;
}

// Ends paired as the path system pairs them (within 0.001 horizontally and under 3 in height),
// found through a hash of their positions on a 0.01 grid (neighbouring cells included).
uint64_t RebuildLinks(const std::vector<PathPartRef>& parts)
{
    auto key = [](int64_t x, int64_t z) { return uint64_t(x) * 0x9E3779B97F4A7C15ull ^ uint64_t(z); };
    std::unordered_map<uint64_t, std::vector<std::pair<const IPathPart*, uint64_t>>> cells;
    cells.reserve(parts.size() * 2);
    for (const PathPartRef& p : parts)
        for (uint64_t i = 0; i < p->NumEnds(); ++i)
        {
            const fVector3& e = *p->EndPos(i);
            cells[key(int64_t(std::floor(e.X() * 100.0f)), int64_t(std::floor(e.Z() * 100.0f)))].push_back({p.Get(), i});
        }
    uint64_t links = 0;
    for (const PathPartRef& p : parts)
        for (uint64_t i = 0; i < p->NumEnds(); ++i)
        {
            const fVector3& e = *p->EndPos(i);
            const int64_t cx = int64_t(std::floor(e.X() * 100.0f)), cz = int64_t(std::floor(e.Z() * 100.0f));
            bool found = false;
            for (int64_t dx = -1; dx <= 1 && !found; ++dx)
                for (int64_t dz = -1; dz <= 1 && !found; ++dz)
                {
                    auto c = cells.find(key(cx + dx, cz + dz));
                    if (c == cells.end())
                        continue;
                    for (const auto& [q, j] : c->second)
                    {
                        if (q == p.Get())
                            continue;
                        const fVector3& o = *q->EndPos(j);
                        const float hx = o.X() - e.X(), hz = o.Z() - e.Z();
                        if (hx * hx + hz * hz <= 1e-6f && std::fabs(o.Y() - e.Y()) < 3.0f)
                        {
                            found = true;
                            break;
                        }
                    }
                }
            links += found ? 1 : 0;
        }
    return links;
}

uint64_t SystemLinks(const PathSystem& s)
{
    uint64_t links = 0;
    for (const auto& [part, entry] : s.Connections())
        for (const PathPartRef& c : entry.ends)
            links += c ? 1 : 0;
    return links;
}

KESTRO_BENCH_GROUP(PathCommit)
{
    Park park;
    PathSystem& system = *park.system;
    Bench::Check(system.CommittedCount() == uint64_t(kRows * kPerRow), "the park holds every part");
    const std::vector<SpatialEntry> entries = AllEntries(park.world);

    // Twenty parts in the gap between rows 10 and 11.
    std::vector<PathPartRef> added;
    for (int i = 0; i < 20; ++i)
        added.push_back(Segment(float(30 + 2 * i) + 0.5f, 10.0f * kRowSpacing + 1.5f, 0.4f));
    PathChangeListRef list = system.CreateChangeList();
    for (const PathPartRef& p : added)
        list->AddPathPart(p, false);

    bool ours = false;
    uint64_t peerHits = 1;
    auto oursCheck = [&] {
        return Bench::Time([&] {
            ++park.world.revision;  // the cached answer is stale: the check runs
            ours = list->CanCommit();
        });
    };
    if (Bench::Pair("Commit check of 20 parts in a park of 5000 vs every hull against every hull, bounds tested first", 20.0,
                    oursCheck, [&] { return Bench::Time([&] { peerHits = BruteForceHits(added, entries, true); }); }))
        Bench::Check(ours && peerHits == 0, "both sides let the list commit (bounds first)");
    peerHits = 1;
    if (Bench::Pair("Commit check of 20 parts in a park of 5000 vs every hull against every hull", 0, oursCheck,
                    [&] { return Bench::Time([&] { peerHits = BruteForceHits(added, entries, false); }); }))
    {
        Bench::Check(ours && peerHits == 0, "both sides let the list commit");
        // One part over row 10: both sides see it.
        std::vector<PathPartRef> blocked = added;
        blocked.back() = Segment(35.5f, 10.0f * kRowSpacing, 0.4f);
        PathChangeListRef refused = system.CreateChangeList();
        for (const PathPartRef& p : blocked)
            refused->AddPathPart(p, false);
        Bench::Check(!refused->CanCommit() && BruteForceHits(blocked, entries, false) != 0 && BruteForceHits(blocked, entries, true) != 0,
                     "both sides see the overlap");
    }

    // One segment appended to row 20, committed and undone.
    const PathPartRef appended = Segment(float(kPerRow) + 0.5f, 20.0f * kRowSpacing);
    std::vector<PathPartRef> all = system.CommittedParts();
    const uint64_t linksBefore = SystemLinks(system);
    uint64_t oursAfterCommit = 0, peerAfterCommit = 0, peerAfterUndo = 0;
    if (Bench::Pair("Commit and undo of a segment in a park of 5000 vs rebuilding connections from all ends", 50.0,
                    [&] {
                        return Bench::Time([&] {
                            PathChangeListRef edit = system.CreateChangeList();
                            edit->AddPathPart(appended, true);
                            edit->Do(Kestro::Undo::CompletionView());
                            edit->Undo(Kestro::Undo::CompletionView());
                            // The frame's geometry step takes the two commits' follow-ups.
                            system.UpdateChangedPartGeometry();
                        });
                    },
                    [&] {
                        return Bench::Time([&] {
                            all.push_back(appended);
                            peerAfterCommit = RebuildLinks(all);
                            all.pop_back();
                            peerAfterUndo = RebuildLinks(all);
                        });
                    }))
    {
        PathChangeListRef edit = system.CreateChangeList();
        edit->AddPathPart(appended, true);
        edit->Do(Kestro::Undo::CompletionView());
        oursAfterCommit = SystemLinks(system) - linksBefore;
        edit->Undo(Kestro::Undo::CompletionView());
        Bench::Check(oursAfterCommit == 2 && peerAfterCommit == peerAfterUndo + 2, "the new link is made on both sides");
        Bench::Check(SystemLinks(system) == peerAfterUndo && linksBefore == peerAfterUndo,
                     "both sides hold the same links after the undo");
    }
}
} // namespace
