// FindPart and GetConnectedPart against brute-force scans of the committed parts, on random
// networks of curved branching paths with junctions cut into them and a ring filled into a plaza.
#include "PathEditTestFixture.h"
#include "PathRealNetwork.h"

#include "Src/Game/Paths/PathJunctions.h"

#include <cmath>
#include <random>

using namespace PathsTest;
using namespace Game::PathsLib::PathEditMath;

namespace
{
// Two halves work together here: Generate commits random networks through change lists, and the
// two scans give the expected answers by walking CommittedParts() and reading each part's own
// ends, bounds and centre.
class PathFindPartBruteForce : public PathEditFixture
{
protected:
    // Curved pieces chained from random headings, with junctions committed on some of them.
    void Generate(std::mt19937& rng, float originX)
    {
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::vector<PathPartRef> parts;
        for (int chain = 0; chain < 3; ++chain)
        {
            // Chains start 50 apart and hold at most four pieces with chords under 12, so a chain
            // advances less than 48 and its centreline stops short of the next start. The last one
            // ends before originX + 148, inside the 200 between networks.
            fVector3 at = P3(originX + 50.0f * float(chain), 0, 60);
            fVector3 dir = P3(1, 0, 0);
            for (int k = 0; k < 4; ++k)
            {
                const float bend = (unit(rng) - 0.5f) * 1.0f, length = 6.0f + unit(rng) * 6.0f;
                // Turns the heading about the up axis by the bend, which lies within half a radian
                // either way.
                const fVector3 d1 = Normalise(P3(dir.X() * std::cos(bend) - dir.Z() * std::sin(bend), 0,
                                                 dir.X() * std::sin(bend) + dir.Z() * std::cos(bend)));
                // The chord follows the bisector of the old and new headings, so the piece turns
                // evenly: a bend of 0.4 from +x puts the far end at 0.2 radians. The sum cannot
                // vanish at such small bends.
                const fVector3 to = Mad(at, Normalise(Add(dir, d1)), length);
                // End directions point out of the piece, hence the negated heading at the start.
                // The next piece starts at this end with the opposite direction, so the two ends
                // face each other.
                PathPartRef s = CreateSegmentCurve(Builder(), PathType::StandardDefaults(), at, to, Neg(dir), d1, 3, 3,
                                                   true, true, PathPartRef());
                if (!s->IsValid(Builder()))
                    break;
                parts.push_back(s);
                at = to;
                dir = d1;
            }
        }
        ListWith(parts)->Do(Kestro::Undo::CompletionView());
        for (const PathPartRef& s : parts)
        {
            // A junction committed earlier in this loop may have replaced this part, while the
            // local list still holds it. Of the parts still committed, about 40% are left uncut.
            if (!system->IsCommitted(s.Get()) || unit(rng) < 0.4f)
                continue;
            const float angle = unit(rng) * 6.2831853f;
            const fVector3 at = Mad(*s->Centre(), P3(std::cos(angle), 0, std::sin(angle)), 2.0f);
            PathChangeListRef list = system->CreateChangeList();
            JunctionResult r;
            if (!PathEdit::TryCreateJunctionOnPart(list.Get(), s, at, 2.5f, 0.0f, false, true, r))
                continue;
            list->RemovePathParts(r.removed);
            list->AddPathParts(r.added);
            // A list that cannot be committed is dropped, and the network stays as it was.
            if (list->CanCommit())
                list->Do(Kestro::Undo::CompletionView());
        }
    }

    // The committed part with an end at the end (within 0.001 across, under 3 in height), scanning
    // every part; null when none.
    PathPartRef ScanConnected(const PathPartRef& part, uint64_t end, uint64_t& outEnd) const
    {
        const fVector3 p = *part->EndPos(end);
        for (const PathPartRef& q : system->CommittedParts())
        {
            if (q.Get() == part.Get())
                continue;
            for (uint64_t j = 0; j < q->NumEnds(); ++j)
            {
                const fVector3 e = *q->EndPos(j);
                const float dx = e.X() - p.X(), dz = e.Z() - p.Z();
                // Compared squared, so 1e-6 stands for 0.001. The first match wins, and outEnd is
                // left untouched when there is none.
                if (dx * dx + dz * dz < 1e-6f && std::fabs(e.Y() - p.Y()) < 3.0f)
                {
                    outEnd = j;
                    return q;
                }
            }
        }
        return PathPartRef();
    }

    // The committed part whose bounds meet the query cube around the point with the nearest centre.
    PathPartRef ScanFind(const fVector3& p) const
    {
        const float r = kPathPartSphereRadius;
        const PathPartBounds cube{P3(p.X() - r, p.Y() - r, p.Z() - r), P3(p.X() + r, p.Y() + r, p.Z() + r)};
        PathPartRef best;
        float bestDistance = 0.0f;
        for (const PathPartRef& q : system->CommittedParts())
        {
            if (!q->GetBounds()->Overlaps(cube))
                continue;
            const float d = fLane::LengthSq3(q->Centre()->m - p.m);
            // Squared distance is enough for ranking. The test for an empty best admits the first
            // candidate, and on a tie the earlier part stays.
            if (!best || d < bestDistance)
            {
                best = q;
                bestDistance = d;
            }
        }
        return best;
    }
};
} // namespace

TEST_F(PathFindPartBruteForce, FindPartAndConnectedPartsAgreeWithScansOnRandomNetworks)
{
    // The fixed seed repeats the same draws on each run, so a failure can be reproduced.
    std::mt19937 rng(1405);
    BuildRealNetwork(*system, Builder(), false);
    for (int network = 0; network < 4; ++network)
        Generate(rng, 200.0f * float(network));
    ASSERT_GT(system->CommittedCount(), 20u);

    uint64_t linked = 0, junctions = 0, plazas = 0;
    for (const PathPartRef& p : system->CommittedParts())
    {
        junctions += p->NumEnds() > 2 ? 1 : 0;
        plazas += p->PartType() == PathPartType_Plaza ? 1 : 0;
        for (uint64_t i = 0; i < p->NumEnds(); ++i)
        {
            PathPartRef q;
            uint64_t j = 0;
            uint64_t scannedEnd = 0;
            const PathPartRef scanned = ScanConnected(p, i, scannedEnd);
            const bool found = system->GetConnectedPart(p, i, q, j, nullptr);
            ASSERT_EQ(found, bool(scanned)) << "part at " << p->Centre()->X() << " end " << i;
            if (!found)
                continue;
            // A joint is counted from both of its sides, so more than 20 links means more than ten
            // joints.
            ++linked;
            EXPECT_EQ(q.Get(), scanned.Get());
            EXPECT_EQ(j, scannedEnd);
        }
    }
    // These minimums keep the comparison from passing on networks without junctions, plazas or
    // joined ends.
    EXPECT_GT(junctions, 0u);
    EXPECT_GT(plazas, 0u);
    EXPECT_GT(linked, 20u);

    // Points scattered around the parts, at their heights: inside one, between neighbours, outside.
    const std::vector<PathPartRef> parts = system->CommittedParts();
    std::uniform_real_distribution<float> offset(-4.0f, 4.0f);
    uint64_t hits = 0;
    for (int k = 0; k < 4000; ++k)
    {
        const fVector3& c = *parts[size_t(rng() % parts.size())]->Centre();
        const fVector3 point = P3(c.X() + offset(rng), c.Y() + 0.1f, c.Z() + offset(rng));
        PathPartRef found;
        uint64_t end = 0;
        const PathPartRef scanned = ScanFind(point);
        // Points that miss are checked too: FindPart must then report false.
        ASSERT_EQ(system->FindPart(point, found, end, nullptr), bool(scanned)) << k;
        if (!scanned)
            continue;
        ++hits;
        EXPECT_EQ(found.Get(), scanned.Get()) << k;
        EXPECT_EQ(end, scanned->FindClosestEnd(point)) << k;
    }
    EXPECT_GT(hits, 1000u);
}
