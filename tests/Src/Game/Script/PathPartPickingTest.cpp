// The path picks against brute-force references: random networks of box-shaped parts with raised
// and lowered ends, random rays (a quarter of them horizontal), the box clip and the centre-and-end
// rule of every part in double precision, and the near-ray ranking transcribed plainly.
#include "Src/Game/Paths/PathChangeList.h"
#include "Src/Game/Paths/PathPartBase.h"
#include "Src/Game/Paths/PathPartGeometry.h"
#include "Src/Game/Script/PathPartPicking.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

using Game::LuaScript::API::PathPartPicking;
using namespace Game::PathsLib;

namespace
{
// A box-shaped part: contains a point inside its rectangle in plan and within its height band
// (its centre's and its ends' heights); a hollow one (a ring, as a curve's centre may lie off it)
// not in the middle third of the rectangle. It counts every non-finite point it is asked about.
class PickProbePart final : public PathPartBase
{
public:
    // The number of end heights is the number of ends, and an empty vector makes a part with none.
    // For example, centre (0, 0, -20) with half sizes of 1 and one end height of 1.5 puts the end
    // at (-1, 1.5, -20) and gives a height band from 0 to 1.5.
    PickProbePart(const fVector3& centre, float halfX, float halfZ, const std::vector<float>& endHeights, int32_t kind,
                  bool grounded, bool hollow = false)
        : m_halfX(halfX), m_halfZ(halfZ), m_kind(kind), m_hollow(hollow)
    {
        // Parallel arrays: index i describes the same end in all three, so each pass of the loop
        // has to push to each of them.
        fArray<fVector3> positions, directions;
        fArray<fVector1> widths;
        float lo = centre.Y(), hi = centre.Y();
        for (size_t i = 0; i < endHeights.size(); ++i)
        {
            // Even ends lie on the low X side and odd ones on the high X side. A third end
            // therefore shares its place in plan with the first and can differ from it only in
            // height.
            const float side = i % 2 ? 1.0f : -1.0f;
            positions.PushBack(fVector3(centre.X() + side * halfX, endHeights[i], centre.Z(), 0.0f));
            directions.PushBack(fVector3(side, 0.0f, 0.0f, 0.0f));
            widths.PushBack(fVector1(2.0f * halfZ));
            lo = std::min(lo, endHeights[i]);
            hi = std::max(hi, endHeights[i]);
        }
        InitBase(centre, grounded, positions, directions, widths);
        // The box is exact; the 0.01 of slack in height is added in Contains. Without that slack a
        // flat part, whose low and high are equal, could miss a point that float rounding moved
        // slightly off its plane.
        m_bounds.min = fVector3(centre.X() - halfX, lo, centre.Z() - halfZ, 0.0f);
        m_bounds.max = fVector3(centre.X() + halfX, hi, centre.Z() + halfZ, 0.0f);
    }

    bool Contains(const fVector3& p) const override
    {
        // A NaN or infinite point would fail the comparisons below or give a plain false, and the
        // caller would never notice. Counting it lets the test prove afterwards that no such point
        // was asked about.
        if (!std::isfinite(p.X()) || !std::isfinite(p.Y()) || !std::isfinite(p.Z()))
        {
            ++nonFinite;
            return false;
        }
        const float dx = std::fabs(p.X() - m_centre.X()), dz = std::fabs(p.Z() - m_centre.Z());
        // Both axes must lie in the middle third for the hole to apply. With half sizes of 3, an
        // offset of (0.9, 0.9) is in the hole, while (0.9, 1.5) is still on the ring.
        if (m_hollow && dx < m_halfX / 3.0f && dz < m_halfZ / 3.0f)
            return false;
        return dx <= m_halfX && dz <= m_halfZ && p.Y() >= m_bounds.min.Y() - 0.01f && p.Y() <= m_bounds.max.Y() + 0.01f;
    }
    // The distance of a point to the nearest side of the containment test, in plan and height.
    double Margin(double x, double y, double z) const
    {
        // These limits have to mirror those in Contains, including the 0.01 slack and the hole, or
        // the reference would trust rays that rounding can flip.
        const double dx = std::fabs(x - m_centre.X()), dz = std::fabs(z - m_centre.Z());
        // Positive inside the band and negative outside it; in both cases the size is the distance
        // to the nearer limit, hence the fabs on the next line.
        const double my = std::min(y - (m_bounds.min.Y() - 0.01), (m_bounds.max.Y() + 0.01) - y);
        // Each side is measured as an endless plane, so a point in line with a side but far along
        // it also counts as near. That can only skip more rays, never let a doubtful one through.
        double margin = std::min({std::fabs(m_halfX - dx), std::fabs(m_halfZ - dz), std::fabs(my)});
        if (m_hollow)
            margin = std::min({margin, std::fabs(m_halfX / 3.0 - dx), std::fabs(m_halfZ / 3.0 - dz)});
        return margin;
    }

    void CreateTransformedCopy(PathPartRef& out, const fTransformQ&, const fTransformQ&, PathPartBuilder&,
                               int32_t) const override
    {
        out.Release();
    }
    const PathType* GetPathType() const override { return &m_type; }
    // The outlines, hulls, elements and render data are default-built objects that just complete
    // the interface. The shape of the probe lives in Contains and m_bounds.
    const PathOutline* GetContainmentOutline() const override { return &m_outline; }
    const PathOutline* GetCollisionOutline() const override { return &m_outline; }
    const PathOutline* GetOuterOutline() const override { return &m_outline; }
    const PathCollisionHulls* GetCollisionHulls() const override { return &m_hulls; }
    const PathPartBounds* GetBounds() const override { return &m_bounds; }
    const fArray<PathEdgeElement>* GetElements() const override { return &m_elements; }
    int32_t PartType() const override { return m_kind; }
    void ParentPart(PathPartRef& out) const override { out.Release(); }
    const PathPartRenderInfo* GetRenderGeometry() const override { return &m_render; }
    void SetEndCapMesh(const PathEndCapMesh&) override {}
    bool IsValid(const PathPartBuilder&) const override { return true; }
    void GatherForSave(fArray<PathPartRef>&, PathPartSaveIndex&) const override {}
    void Serialise(Serialisation::Writer&, const PathPartSaveIndex&) const override {}

    // Mutable because Contains, which counts here, is const.
    mutable int nonFinite = 0;

private:
    float m_halfX, m_halfZ;
    int32_t m_kind;
    bool m_hollow;
    PathPartBounds m_bounds;
    PathType m_type;
    PathOutline m_outline;
    PathCollisionHulls m_hulls;
    fArray<PathEdgeElement> m_elements;
    PathPartRenderInfo m_render;
};

// The references keep the parts alive for as long as the network exists, so the raw part pointers
// compared in the tests stay valid.
struct PickNetwork
{
    std::vector<PathPartRef> committed;
    std::vector<PathPartRef> added;
};

PickNetwork MakeNetwork(std::mt19937& rng)
{
    std::uniform_real_distribution<float> plan(-30.0f, 30.0f), size(0.5f, 4.0f);
    // Both limits are included: levels 0 to 3 give centre heights of 0, 2, 4 and 6, and a part has
    // between zero and three ends.
    std::uniform_int_distribution<int> level(0, 3), ends(0, 3), raise(0, 4), kind(0, 2);
    // End height offsets: level, under the 0.001 threshold, raised and lowered.
    const float offsets[] = {0.0f, 0.0005f, 1.5f, -1.5f, 3.0f};
    PickNetwork n;
    // Every third part goes to the added set, which makes 8 added and 16 committed parts.
    for (int i = 0; i < 24; ++i)
    {
        const fVector3 centre(plan(rng), 2.0f * float(level(rng)), plan(rng), 0.0f);
        std::vector<float> heights;
        for (int e = ends(rng); e > 0; --e)
            heights.push_back(centre.Y() + offsets[raise(rng)]);
        // Kind, grounded and hollow come from separate draws, so they vary independently; being
        // grounded or hollow has a chance of one in three.
        PathPartRef part(
            new PickProbePart(centre, size(rng), size(rng), heights, kind(rng), kind(rng) == 0, kind(rng) == 0));
        (i % 3 == 0 ? n.added : n.committed).push_back(part);
    }
    return n;
}

// The reference pick of one ray in double precision; `ambiguous` is set when float rounding could
// decide a test (a point within 1e-3 of a part's sides, or two distances within 1e-4 of each
// other), so that the ray says nothing either way.
struct ReferencePick
{
    // bestE is a squared distance. Starting at DBL_MAX, it lets the first part that is hit win at
    // whatever distance.
    const IPathPart* best = nullptr;
    double bestE = DBL_MAX;
    bool ambiguous = false;

    void Test(const PathPartRef& part, const double o[3], const double d[3])
    {
        const PickProbePart& p = static_cast<const PickProbePart&>(*part);
        const double c[3] = {part->Centre()->X(), part->Centre()->Y(), part->Centre()->Z()};
        double pt[3], e = 0.0;
        // A level ray does not cross the centre's height at one point, so the centre itself is the
        // point tested and the distance runs from the origin to it. A hollow part does not contain
        // its centre and so is never picked this way.
        if (d[1] == 0.0)
            for (int k = 0; k < 3; ++k)
                pt[k] = c[k], e += (c[k] - o[k]) * (c[k] - o[k]);
        else
        {
            // The point where the ray's line reaches the centre's height. From (0, 5, 0) along (0,
            // -1, 0) to a centre at height 0, t is (0 - 5) / -1 = 5. A negative t, behind the
            // origin, is not turned away here; for added parts Crosses decides that beforehand.
            const double t = (c[1] - o[1]) / d[1];
            for (int k = 0; k < 3; ++k)
                pt[k] = o[k] + t * d[k], e += (pt[k] - c[k]) * (pt[k] - c[k]);
        }
        // The tolerance is absolute up to a squared distance of 1 and relative above it, so 400
        // allows 0.04. It applies even if the part then turns out not to contain the point, which
        // errs towards skipping the ray.
        if (std::fabs(e - bestE) < 1e-4 * std::max(1.0, e))
            ambiguous = true;
        // An equal distance also returns here, so the earlier candidate stays. The order in which
        // parts are tested is therefore part of the result.
        if (!(e < bestE))
            return;
        // The margin is taken in double, but the answer comes from the part's own float test, as
        // both picks must judge containment by the same shape.
        auto contains = [&](const double q[3]) {
            if (p.Margin(q[0], q[1], q[2]) < 1e-3)
                ambiguous = true;
            return part->Contains(fVector3(float(q[0]), float(q[1]), float(q[2]), 0.0f));
        };
        if (contains(pt))
        {
            best = part.Get(), bestE = e;
            return;
        }
        // A level ray never reaches another height, and the loop below would divide by zero.
        if (d[1] == 0.0)
            return;
        // A sloped part may be missed at its centre's height and still be hit at the height of an
        // end, so each end that is clearly off level gets a second test.
        for (uint64_t i = 0; i < part->NumEnds(); ++i)
        {
            const double y = part->EndPos(i)->Y();
            if (std::fabs(c[1] - y) < 0.001)
                continue;
            const double t = (y - o[1]) / d[1];
            const double q[3] = {o[0] + t * d[0], o[1] + t * d[1], o[2] + t * d[2]};
            if (contains(q))
            {
                // The distance kept is still the one at the centre's height: an end can decide
                // whether the part is hit, but not how it ranks.
                best = part.Get(), bestE = e;
                return;
            }
        }
    }

    // The segment o .. o + 10000 d against the part's box, slab by slab.
    bool Crosses(const PathPartRef& part, const double o[3], const double d[3])
    {
        const PathPartBounds& b = *part->GetBounds();
        const double lo[3] = {b.min.X(), b.min.Y(), b.min.Z()}, hi[3] = {b.max.X(), b.max.Y(), b.max.Z()};
        // Distances are fractions of the segment, 0 at the origin and 1 at its far end. Starting
        // tNear at 0 rejects boxes wholly behind the origin, because their tFar is negative.
        double tNear = 0.0, tFar = DBL_MAX;
        for (int k = 0; k < 3; ++k)
        {
            double l = 10000.0 * d[k];
            // Replacing a tiny component avoids 0 / 0 when the origin lies on a face. With the
            // origin in the middle of a slab 2 wide, the crossings become -1e6 and 1e6, which
            // leaves the range 0 to 1 unrestricted; outside the slab both get the same sign.
            if (std::fabs(l) < 1e-6)
                l = std::copysign(1e-6, l);
            const double t0 = (lo[k] - o[k]) / l, t1 = (hi[k] - o[k]) / l;
            // The ray is inside the box once it has entered all three slabs and until it leaves
            // the first, hence the largest entry and the smallest exit.
            tNear = std::max(tNear, std::max(0.0, std::min(t0, t1)));
            tFar = std::min(tFar, std::max(t0, t1));
        }
        // Grazing an edge, or entering right at the segment's end, is a case that rounding may
        // settle either way.
        if (std::fabs(tFar - tNear) < 1e-6 || std::fabs(tNear - 1.0) < 1e-6)
            ambiguous = true;
        return !(tFar < tNear) && !(tNear > 1.0);
    }
};
} // namespace

TEST(PathPartPicking, RayPicksEqualADoublePrecisionReferenceAndNeverTestNonFinitePoints)
{
    std::mt19937 rng(1234);
    int compared = 0, skipped = 0, picked = 0, horizontalPicks = 0;
    for (int network = 0; network < 20; ++network)
    {
        const PickNetwork n = MakeNetwork(rng);
        PathChangeListRef list(new PathChangeList(0, nullptr));
        for (const PathPartRef& part : n.added)
            list->AddPathPart(part, false);
        // Origins reach 5 further out than the part centres, so some rays start outside the
        // network.
        std::uniform_real_distribution<float> plan(-35.0f, 35.0f), up(2.0f, 30.0f), dir(-1.0f, 1.0f);
        for (int ray = 0; ray < 100; ++ray)
        {
            const fVector3 origin(plan(rng), up(rng), plan(rng), 0.0f);
            const bool horizontal = ray % 4 == 0;
            // Rays that are not level fall by at least 0.05 per unit of t, which keeps the
            // division by the Y component well away from zero.
            const fVector3 direction(dir(rng), horizontal ? 0.0f : -std::fabs(dir(rng)) - 0.05f, dir(rng), 0.0f);
            // One Best runs through both calls, so an added part has to beat the best committed
            // one. The reference below takes the parts in the same order, as ties depend on it.
            PathPartPicking::Best best;
            for (const PathPartRef& part : n.committed)
                PathPartPicking::TestRay(part, origin, direction, best);
            PathPartPicking::TestAddedParts(*list, origin, direction, best);

            const double o[3] = {origin.X(), origin.Y(), origin.Z()};
            const double d[3] = {direction.X(), direction.Y(), direction.Z()};
            ReferencePick reference;
            for (const PathPartRef& part : n.committed)
                reference.Test(part, o, d);
            // Walks the list's own sequence and not n.added, so that equal distances meet the
            // parts in the order the list holds them.
            for (const PathPartRef& part : list->AddedParts().Parts())
                if (reference.Crosses(part, o, d))
                    reference.Test(part, o, d);
            if (reference.ambiguous)
            {
                ++skipped;
                continue;
            }
            ++compared;
            picked += reference.best != nullptr;
            horizontalPicks += horizontal && reference.best;
            EXPECT_EQ(best.part.Get(), reference.best) << "network " << network << " ray " << ray;
        }
        // This covers the Contains calls made for skipped rays too, since the counter belongs to
        // the part.
        for (const std::vector<PathPartRef>* set : {&n.committed, &n.added})
            for (const PathPartRef& part : *set)
                EXPECT_EQ(static_cast<const PickProbePart&>(*part).nonFinite, 0);
    }
    // The comparison must mean something: most rays compared, many of them picking a part.
    EXPECT_GT(compared, 1800);
    EXPECT_GT(picked, 200);
    EXPECT_GT(horizontalPicks, 10);
    // 20 networks of 100 rays make 2000, and each ray is either compared or skipped, so this is
    // the same bound as more than 1800 compared.
    EXPECT_LT(skipped, 200);
}

// Equal distances keep the earlier candidate; a part behind the origin or past 10000 * D is never
// tested; a part whose end lies within 0.001 of its centre's height is not tested at that end.
TEST(PathPartPicking, TiesBoxesAndNearLevelEndsFollowTheRule)
{
    const std::vector<float> none;
    // Two parts of the same shape in the same place: the ray straight down meets both centres at
    // distance 0, so only the order can separate them.
    PathPartRef a(new PickProbePart(fVector3(0, 0, 0, 0), 1, 1, none, PathPartType_Plaza, true));
    PathPartRef b(new PickProbePart(fVector3(0, 0, 0, 0), 1, 1, none, PathPartType_Plaza, true));
    PathPartPicking::Best best;
    PathPartPicking::TestRay(a, fVector3(0, 5, 0, 0), fVector3(0, -1, 0, 0), best);
    PathPartPicking::TestRay(b, fVector3(0, 5, 0, 0), fVector3(0, -1, 0, 0), best);
    EXPECT_EQ(best.part.Get(), a.Get());

    PathChangeListRef list(new PathChangeList(0, nullptr));
    // The raised end gives the box a height, so that a level ray at 0.5 runs through it.
    list->AddPathPart(PathPartRef(new PickProbePart(fVector3(0, 0, -20, 0), 1, 1, {1.5f}, PathPartType_Plaza, true)),
                      false);
    PathPartPicking::Best behind;
    // The part spans z from -21 to -19 and this ray runs towards positive z, away from it. The
    // result stays empty, which is why the next call can reuse it.
    PathPartPicking::TestAddedParts(*list, fVector3(0, 0.5f, 0, 0), fVector3(0, 0, 1, 0), behind);
    EXPECT_FALSE(behind.part);
    PathPartPicking::TestAddedParts(*list, fVector3(0, 0.5f, 0, 0), fVector3(0, 0, -1, 0), behind);
    EXPECT_TRUE(behind.part) << "the same part ahead of the origin";
    PathPartPicking::Best beyond;
    // 10000 times 1e-4 is 1, so the segment ends at z = -1, well short of the box's near side at
    // -19.
    PathPartPicking::TestAddedParts(*list, fVector3(0, 0.5f, 0, 0), fVector3(0, 0, -1e-4f, 0), beyond);
    EXPECT_FALSE(beyond.part) << "past the segment's end";

    // The ray crosses the end's height at (3, 0.0005, 0) inside the box, but the centre's height
    // at (3.0005, 0, 0), outside it: the near-level end is never tested.
    PathPartRef level(new PickProbePart(fVector3(0, 0, 0, 0), 3, 1, {0.0005f}, PathPartType_SplineSegment, false));
    PathPartPicking::Best flat;
    PathPartPicking::TestRay(level, fVector3(3.0f - 0.9995f, 1.0f, 0, 0), fVector3(1, -1, 0, 0), flat);
    EXPECT_FALSE(flat.part);
}

// The near-ray ranking against a plain transcription of its rule, with connectability decided per
// part: the same part wins for every ray.
TEST(PathPartPicking, TheNearRayPickEqualsItsRankingRule)
{
    std::mt19937 rng(99);
    for (int network = 0; network < 20; ++network)
    {
        PickNetwork n = MakeNetwork(rng);
        std::vector<PathPartRef> hits = n.committed;
        hits.insert(hits.end(), n.added.begin(), n.added.end());
        std::vector<bool> connectable;
        // The low two bits are non-zero three times out of four, so about a quarter of the parts
        // cannot be connected to.
        for (size_t i = 0; i < hits.size(); ++i)
            connectable.push_back((rng() & 3) != 0);
        // Finds the part by identity and ignores the second argument, so the answer is fixed per
        // part for all rays of a network.
        auto canConnect = [&](const PathPartRef& part, uint64_t) {
            for (size_t i = 0; i < hits.size(); ++i)
                if (hits[i] == part)
                    return bool(connectable[i]);
            return false;
        };
        std::uniform_real_distribution<float> plan(-30.0f, 30.0f), up(0.0f, 8.0f), dir(-1.0f, 1.0f);
        for (int ray = 0; ray < 50; ++ray)
        {
            // Origins between 0 and 8 lie among the centre heights of 0 to 6, so parts occur both
            // above and below them.
            const fVector3 origin(plan(rng), up(rng), plan(rng), 0.0f);
            const fVector3 direction(dir(rng), ray % 4 == 0 ? 0.0f : dir(rng), dir(rng), 0.0f);
            PathPartPicking::NearRay state;
            for (const PathPartRef& part : hits)
                PathPartPicking::ConsiderNearRay(state, part, origin, direction, canConnect, nullptr);

            const IPathPart* best = nullptr;
            // bestDistance belongs to the last part taken, while nearest runs over all hits,
            // including those that were not taken.
            float bestHeight = -FLT_MAX, bestDistance = FLT_MAX, nearest = FLT_MAX;
            bool deadEndSeen = false, bestGood = false;
            for (size_t i = 0; i < hits.size(); ++i)
            {
                const IPathPart& p = *hits[i];
                const fVector3 c = *p.Centre();
                float h = c.Y(), w;
                if (direction.Y() == 0.0f)
                    w = (c.X() - origin.X()) * (c.X() - origin.X()) + (c.Y() - origin.Y()) * (c.Y() - origin.Y()) +
                        (c.Z() - origin.Z()) * (c.Z() - origin.Z());
                else
                {
                    // Kept in float, as the result is compared exactly and this test has no
                    // allowance for ambiguous rays.
                    const float t = (c.Y() - origin.Y()) / direction.Y();
                    const float ax = origin.X() + t * direction.X(), ay = origin.Y() + t * direction.Y(),
                                az = origin.Z() + t * direction.Z();
                    h = ay;
                    w = (ax - c.X()) * (ax - c.X()) + (ay - c.Y()) * (ay - c.Y()) + (az - c.Z()) * (az - c.Z());
                }
                // Heights less than 2 apart count as one level: 4.0 and 2.5 do, 4.0 and 2.0 do
                // not.
                const bool nearBest = std::fabs(h - bestHeight) < 2.0f;
                // Prefers the highest level not above the origin: with the origin at 5 and the
                // best at 2, a part at 4 replaces it whatever its distance. This ends once a dead
                // end has been taken.
                const bool below = !deadEndSeen && h <= origin.Y() && h > bestHeight && !nearBest;
                // Distance decides within a level, or when the best so far is above the origin.
                // After a dead end has been taken, the part must be closer than all earlier hits.
                const bool closer = (nearBest || bestHeight > origin.Y()) && w < (deadEndSeen ? nearest : bestDistance);
                const bool deadEnd = p.PartType() == 0 && p.NumEnds() == 1 && w < nearest;
                const bool good = connectable[i];
                // The first hit is taken even if it cannot connect, and the first connectable one
                // then replaces it without further tests. From there on a part that cannot connect
                // never wins.
                const bool taken = !best || (!bestGood && good) || (bestGood && good && (below || closer || deadEnd));
                // Has to come after the tests above, which compare with the earlier hits, and
                // before the store below. If a passed-over part had 4 and the one taken has 9,
                // bestDistance becomes 4.
                nearest = std::min(w, nearest);
                if (taken)
                {
                    best = &p, bestHeight = h, bestDistance = nearest, bestGood = good;
                    deadEndSeen = deadEndSeen || deadEnd;
                }
            }
            EXPECT_EQ(state.best.Get(), best) << "network " << network << " ray " << ray;
        }
    }
}
