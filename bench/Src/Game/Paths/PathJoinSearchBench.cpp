// The potential join search of a dragged path end in a park of 5,000 committed parts (50 rows of
// 100 connected segments, 3 m apart) over a spatial database tree of their hulls: the search's
// region query with its scoring and aim points, against scanning every committed part with
// IntersectsPolygon and choosing among the parts found with the same scoring. 64 drags, along and
// across the rows; the chosen parts are cross-checked.
#include "PathBenchWorld.h"
#include "Src/Game/Paths/PathJoinSearch.h"
#include "common/PairedRatio.h"

namespace
{
using namespace Game::PathsLib;

constexpr int kJoinSearchRows = 50;
constexpr int kJoinSearchPerRow = 100;
constexpr float kJoinSearchRowSpacing = 3.0f;
constexpr float kJoinSearchWidth = 2.0f;

// Row-major order in parts is relied on by the drags: the segment centred at x = i + 0.5, z = 3r
// sits at index 100r + i.
struct JoinSearchPark
{
    // The system keeps a pointer to this world, so the world is declared first and destroyed last.
    PathBench::BenchPathWorld world;
    std::unique_ptr<PathSystem> system;
    std::vector<PathPartRef> parts;

    JoinSearchPark()
    {
        system = std::make_unique<PathSystem>(1, &world);
        PathChangeListRef list = system->CreateChangeList();
        for (int r = 0; r < kJoinSearchRows; ++r)
            for (int i = 0; i < kJoinSearchPerRow; ++i)
            {
                parts.push_back(PathBench::Segment(float(i) + 0.5f, float(r) * kJoinSearchRowSpacing));
                list->AddPathPart(parts.back(), true);
            }
        list->Do(Kestro::Undo::CompletionView());
        // The commit only queues the parts' spatial entries; until they are processed the tree has
        // nothing for the region query to find.
        world.ProcessQueuedEntries();
        system->UpdateChangedPartGeometry();
    }
    ~JoinSearchPark()
    {
        parts.clear();
        system.reset();
    }
};

// One search request: the part being dragged, which may not be its own answer, the point searched
// from and the unit direction searched along.
struct Drag
{
    PathPartRef existing;
    fVector3 position;
    fVector3 direction;
};

// The peer's buffers, kept across drags as ours keeps its own: no allocation inside the timing.
struct ScanScratch
{
    PathOutline placed;
    std::vector<PathPartRef> found;
};

// The peer: every committed part tested against the placed search polygon, then the same choice.
PathPartRef ScanForJoin(const std::vector<PathPartRef>& all, const PathChangeList& list, const Drag& d,
                        ScanScratch& scratch, size_t* candidates = nullptr)
{
    JoinCandidateSearch s = PathEdit::MakeJoinCandidateSearch(d.position, d.direction, kJoinSearchWidth);
    // These settings have to score as FindPotentialJoinPart does with the arguments the timed
    // lambda passes, or the two sides could choose different parts.
    s.halfAngleStep = 0.25f;
    s.list = &list;
    s.existing = d.existing;
    s.lookAhead = 1.0f;
    PathOutline& placed = scratch.placed;
    placed.Clear();
    // Starts empty so that only the placed corners count. Each corner is grown by 1 both ways
    // along up, the same 1.0f the cross-check hands to FindPartsInRegion.
    PathPartBounds bounds = PathPartBounds::Empty();
    for (const fVector3& p : PathEdit::JoinSearchPolygon(kJoinSearchWidth))
    {
        placed.PushBack(fVector3(s.position.m + p.X() * s.side.m + p.Y() * s.up.m + p.Z() * s.forward.m));
        for (float dy : {-1.0f, 1.0f})
            bounds.Grow(fVector3(placed.Back().m + dy * s.up.m));
    }
    std::vector<PathPartRef>& found = scratch.found;
    found.clear();
    // The dragged part lies at the search position itself, so it is skipped by identity before the
    // polygon test.
    for (const PathPartRef& p : all)
        if (p.Get() != d.existing.Get() && p->IntersectsPolygon(placed, bounds))
            found.push_back(p);
    // Null in the timed runs; the cross-check passes a pointer to learn how many parts reached the
    // scoring.
    if (candidates)
        *candidates = found.size();
    return PathEdit::ChooseJoinCandidate(s, found);
}

KESTRO_BENCH_GROUP(PathJoinSearch)
{
    JoinSearchPark park;
    PathSystem& system = *park.system;
    Bench::Check(system.CommittedCount() == uint64_t(kJoinSearchRows * kJoinSearchPerRow), "the park holds every part");
    // Left empty, so both sides search the committed network with no pending edits.
    PathChangeListRef list = system.CreateChangeList();

    std::vector<Drag> drags;
    for (int k = 0; k < 64; ++k)
    {
        // The modulus 49 leaves out the last row, which has no row beyond it for an across drag.
        // Along drags have even k, so at is even too and never 99, the row's last part with
        // nothing ahead. For k = 3, row is 21 and at is 11: part 2111, dragged across.
        const int row = (k * 7) % (kJoinSearchRows - 1), at = (k * 37) % kJoinSearchPerRow;
        const PathPartRef& from = park.parts[size_t(row * kJoinSearchPerRow + at)];
        const bool across = k % 2 == 1;
        const fVector3 centre = *from->Centre();
        // An across drag starts half a unit past the centre towards the next row: from z = 63 in
        // row 21 it starts at 63.5, and row 22 lies at 66.
        drags.push_back({from,
                         across ? fVector3(centre.X(), 0.0f, centre.Z() + 0.5f, 0.0f) : *from->EndPos(1),
                         across ? fVector3(0.0f, 0.0f, 1.0f, 0.0f) : fVector3(1.0f, 0.0f, 0.0f, 0.0f)});
    }

    // Raw pointers are enough to compare by identity, since park.parts keeps the parts alive; null
    // means no part was chosen.
    std::vector<const IPathPart*> ours(drags.size()), peer(drags.size());
    // Still holds references to the last drag's parts after a scan; being declared after the park,
    // it releases them first.
    ScanScratch scratch;
    if (Bench::Pair("Potential join search in a park of 5000 vs scanning every part with IntersectsPolygon", 20.0,
                    [&] {
                        return Bench::Time([&] {
                            for (size_t i = 0; i < drags.size(); ++i)
                                ours[i] = PathEdit::FindPotentialJoinPart(*list, drags[i].position, drags[i].direction,
                                                                          kJoinSearchWidth, 0.5f, 1.0f, false,
                                                                          drags[i].existing)
                                              .Get();
                        });
                    },
                    [&] {
                        return Bench::Time([&] {
                            for (size_t i = 0; i < drags.size(); ++i)
                                peer[i] = ScanForJoin(park.parts, *list, drags[i], scratch).Get();
                        });
                    }))
    {
        size_t found = 0;
        for (size_t i = 0; i < drags.size(); ++i)
            found += ours[i] ? 1 : 0;
        Bench::Check(ours == peer, "both sides choose the same part for every drag");
        // Both sides score the same candidates.
        for (const Drag& d : drags)
        {
            const JoinCandidateSearch s = PathEdit::MakeJoinCandidateSearch(d.position, d.direction, kJoinSearchWidth);
            // Built from the same axes and origin ScanForJoin places its polygon with, so both
            // cover the same region.
            fTransformQ frame;
            fQuaternion::FromRotation(frame.orientation, fRotation{s.side, s.up, s.forward});
            frame.position = s.position;
            PathPartSet region;
            system.FindPartsInRegion(region, PathEdit::JoinSearchPolygon(kJoinSearchWidth), 1.0f, frame, list.Get(),
                                     d.existing.Get());
            size_t scanned = 0;
            ScanForJoin(park.parts, *list, d, scratch, &scanned);
            Bench::Check(region.Count() == scanned, "both sides score the same candidates");
        }
        // Two sides that both found nothing would also compare equal, so all 64 drags must yield a
        // part.
        Bench::Check(found == drags.size(), "every drag finds a part ahead");
    }
}
} // namespace
