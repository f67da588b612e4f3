// Join parts built from ends (plan hull chains) and junctions cut into join parts: snap points,
// the flush and offset modes, too wide ends, and the new end's index.
#include "PathEditTestFixture.h"

#include "Src/Game/Paths/JoinPathPart.h"
#include "Src/Game/Paths/PathCurves.h"
#include "Src/Game/Paths/PathJoinPartJunction.h"
#include "Src/Game/Paths/PathJunctions.h"
#include "Src/Game/Paths/PathSystem.h"

#include <cmath>
#include <memory>

using namespace PathsTest;

namespace
{
// A straight side is stored as a cubic with each end point doubled, which keeps the curve on the
// segment from a to b. The closing field is not set here, as it marks the elements that are ends.
PathEdgeElement JoinSide(const fVector3& a, const fVector3& b)
{
    PathEdgeElement e{};
    e.controlPoints[0] = e.controlPoints[1] = fVector4(a.X(), a.Y(), a.Z(), 1);
    e.controlPoints[2] = e.controlPoints[3] = fVector4(b.X(), b.Y(), b.Z(), 1);
    e.endSite = e.edge = 1;
    return e;
}

// A 10 x 6 pad around the origin, running with increasing angle, with an end on its -z side; the
// +z side is straight, or bulges out to z = 5.25 when curved.
fArray<PathEdgeElement> JoinPadEdges(bool curvedTop)
{
    // The order fixes the indices: the end is element 1 and the +z side element 4, which the
    // splice checks below rely on. The sides next to the end stop at x = -1 and x = 1, because an
    // end 2.2 wide, pulled in by 0.1 on both sides, spans 2.
    fArray<PathEdgeElement> edges;
    edges.PushBack(JoinSide(P3(-5, 0, -3), P3(-1, 0, -3)));
    edges.PushBack(PathEdit::MakeEndEdge(P3(0, 0, -3), P3(0, 0, -1), 2.2f, true, 0));
    edges.PushBack(JoinSide(P3(1, 0, -3), P3(5, 0, -3)));
    edges.PushBack(JoinSide(P3(5, 0, -3), P3(5, 0, 3)));
    PathEdgeElement top = JoinSide(P3(5, 0, 3), P3(-5, 0, 3));
    if (curvedTop)
    {
        // Only the inner control points move, so the corners still meet the neighbouring sides.
        // Halfway along, z is (3 + 3 * 6 + 3 * 6 + 3) / 8 = 5.25.
        top.controlPoints[1] = fVector4(5, 0, 6, 1);
        top.controlPoints[2] = fVector4(-5, 0, 6, 1);
    }
    edges.PushBack(top);
    edges.PushBack(JoinSide(P3(-5, 0, 3), P3(-5, 0, -3)));
    return edges;
}

class PathJoinJunctionFixture : public PathEditFixture
{
protected:
    // The snap points travel in the description as resource points, so a pad made without them
    // leaves a junction where it was pointed.
    PathPartRef Pad(bool curvedTop, const fArray<fVector3>& snaps = {})
    {
        JoinPathPart::Desc d;
        d.type = PathType::StandardDefaults();
        d.joinType = PathJoinPartType_FacilityJoin;
        d.resourcePoints = snaps;
        return PathPartRef(JoinPathPart::Create(JoinPadEdges(curvedTop), d, system->Builder()).Get());
    }

    // The new end's position after a junction at the position.
    bool Junction(const PathPartRef& pad, const fVector3& at, float width, JunctionResult& r)
    {
        // The list lives only for this call and is not committed, so a test can cut the same pad
        // again. The return value tells whether a junction was made; the new part, its end index
        // and the added and removed parts come back in r.
        PathChangeListRef list = system->CreateChangeList();
        return PathEdit::TryCreateJunctionOnPart(list.Get(), pad, at, width, 0.0f, false, true, r);
    }

};

PathEndRecord End(const fVector3& p, const fVector3& d, float w)
{
    return PathEndRecord{p, d, fVector1(w), true};
}

// Compares x and z only; a difference in height passes.
bool PlanEqual(const fVector4& a, const fVector3& b)
{
    return std::fabs(a.X() - b.X()) < 1e-3f && std::fabs(a.Z() - b.Z()) < 1e-3f;
}
} // namespace

TEST_F(PathJoinJunctionFixture, ChainsFromEndsWrapThePlanHullAndStartWithAnEnd)
{
    PathOutline outline;
    for (const fVector3& p : {P3(-4, 0, -3), P3(4, 0, -3), P3(4, 0, 3), P3(-4, 0, 3)})
        outline.PushBack(p);
    // The first two ends lie 0.5 outside the outline, so the hull has to reach out to them. The
    // third sits at the centre, where the hull cannot touch it, and must not become an end of the
    // part.
    fArray<PathEndRecord> ends;
    ends.PushBack(End(P3(0, 0, -3.5f), P3(0, 0, -1), 2.2f));
    ends.PushBack(End(P3(4.5f, 0, 0), P3(1, 0, 0), 2.2f));
    ends.PushBack(End(P3(0, 0, 0), P3(0, 0, 1), 2.2f));  // hidden inside the outline
    JoinPathPart::Desc d;
    d.type = PathType::StandardDefaults();
    const PathPartBuilder flat;
    fRefHandle<JoinPathPart> part = JoinPathPart::CreateFromEnds(ends, outline, d, flat);
    const fArray<PathEdgeElement>& chain = *part->GetElements();
    ASSERT_FALSE(chain.IsEmpty());
    EXPECT_TRUE(chain[0].closing);
    int closing = 0;
    for (const PathEdgeElement& e : chain)
    {
        if (!e.closing)
        {
            EXPECT_TRUE(e.edge);
            continue;
        }
        ++closing;
        // An end element spans the end's two edge points, pulled 0.1 in from its sides.
        const fVector3 side = P3(-e.endDirection.Z(), 0, e.endDirection.X());
        // For the first end, direction (0, 0, -1) gives side (1, 0, 0) and k = 1.1 - 0.1 = 1. The
        // element must then run from r at x = -1 to l at x = 1, both at z = -3.5, which also fits
        // the chain's increasing angle.
        const float k = e.endWidth.X() * 0.5f - 0.1f;
        const fVector3 l(e.endPosition.m + side.m * fLane::Splat(k)), r(e.endPosition.m - side.m * fLane::Splat(k));
        EXPECT_TRUE((PlanEqual(e.controlPoints[0], r) && PlanEqual(e.controlPoints[3], l)));
    }
    EXPECT_EQ(closing, 2);
    EXPECT_EQ(part->NumEnds(), 2u);
    EXPECT_TRUE(part->IsValid(flat));
    // The chain runs with increasing angle: its signed plan area is positive.
    float area = 0.0f;
    // Each term is the cross product of an element's first and last points in plan, so the sum is
    // twice the area inside the chords. The end on the -z side alone adds (-1)(-3.5) - (1)(-3.5) =
    // 7; a chain running the other way would turn the sum negative.
    for (const PathEdgeElement& e : chain)
        area += e.controlPoints[0].X() * e.controlPoints[3].Z() - e.controlPoints[3].X() * e.controlPoints[0].Z();
    EXPECT_GT(area, 0.0f);
}

// The outline is at height 5 and the ends at 2 and 3, so the expected heights show which input
// each case takes its level from.
TEST_F(PathJoinJunctionFixture, ElevatedJoinsAreLevelledAndEndlessShapesAreAllSides)
{
    PathOutline outline;
    for (const fVector3& p : {P3(-4, 5, -3), P3(4, 5, -3), P3(4, 5, 3), P3(-4, 5, 3)})
        outline.PushBack(p);
    fArray<PathEndRecord> ends;
    ends.PushBack(End(P3(0, 2, -3.5f), P3(0, 0, -1), 2.2f));
    ends.PushBack(End(P3(4.5f, 3, 0), P3(1, 0, 0), 2.2f));
    JoinPathPart::Desc d;
    d.type = PathType::StandardDefaults();
    d.grounded = false;
    const PathPartBuilder flat;
    fRefHandle<JoinPathPart> raised = JoinPathPart::CreateFromEnds(ends, outline, d, flat);
    ASSERT_EQ(raised->NumEnds(), 2u);
    // Both ends of a raised part come out at 2, the height of the lower end, which is also the
    // first one given.
    for (uint64_t i = 0; i < 2; ++i)
        EXPECT_NEAR(raised->EndPos(i)->Y(), 2.0f, 1e-4f) << i;
    d.grounded = true;
    fRefHandle<JoinPathPart> grounded = JoinPathPart::CreateFromEnds(ends, outline, d, flat);
    ASSERT_EQ(grounded->NumEnds(), 2u);
    // A grounded part keeps the ends' own heights, 2 + 3 = 5. Checking the sum makes the order of
    // the ends in the finished part irrelevant.
    EXPECT_NEAR(grounded->EndPos(0)->Y() + grounded->EndPos(1)->Y(), 5.0f, 1e-4f);

    // Without ends there is no end height to level to, so the sides stay at the outline's 5. The
    // description still has grounded set from the case above.
    fRefHandle<JoinPathPart> endless = JoinPathPart::CreateFromEnds(fArray<PathEndRecord>(), outline, d, flat);
    EXPECT_EQ(endless->NumEnds(), 0u);
    for (const PathEdgeElement& e : *endless->GetElements())
    {
        EXPECT_FALSE(e.closing);
        EXPECT_NEAR(e.controlPoints[0].Y(), 5.0f, 1e-5f);
    }
}

TEST_F(PathJoinJunctionFixture, StraightEdgesTakeFlushEndsAndCurvedOnesTheOffsetMode)
{
    JunctionResult r;
    PathPartRef straight = Pad(false);
    ASSERT_TRUE(Junction(straight, P3(0, 0, 3.5f), 2.0f, r));
    ASSERT_EQ(r.removed.size(), 1u);
    EXPECT_EQ(r.removed[0].Get(), straight.Get());
    ASSERT_EQ(r.added.size(), 1u);
    EXPECT_EQ(r.added[0].Get(), r.junction.Get());
    // The pad's old end survives the cut, so the new one makes two.
    ASSERT_EQ(r.junction->NumEnds(), 2u);
    // The end is found through junctionEnd, as its place among the part's ends is not fixed. It
    // stands 0.375 outside the straight side at z = 3.
    const fVector3 flush = *r.junction->EndPos(r.junctionEnd);
    EXPECT_NEAR(flush.X(), 0.0f, 1e-3f);
    EXPECT_NEAR(flush.Z(), 3.375f, 1e-3f);
    EXPECT_NEAR(r.junction->EndDir(r.junctionEnd)->Z(), 1.0f, 1e-4f);
    EXPECT_TRUE(r.junction->IsValid(system->Builder()));

    PathPartRef curved = Pad(true);
    ASSERT_TRUE(Junction(curved, P3(0, 0, 6), 2.0f, r));
    // The same 0.375 is measured from the bulge's top at z = 5.25, giving 5.625. The tolerance is
    // wider here than for the straight side.
    const fVector3 offset = *r.junction->EndPos(r.junctionEnd);
    EXPECT_NEAR(offset.X(), 0.0f, 0.02f);
    EXPECT_NEAR(offset.Z(), 5.25f + 0.375f, 0.02f);

    // Wider than the stretch that may carry it: refused, nothing reported.
    EXPECT_FALSE(Junction(straight, P3(0, 0, 3.5f), 12.0f, r));
    // r still held the curved pad's junction when this call began, so finding it empty shows that
    // a refusal clears the old result. The width of 12 exceeds the whole side, which is 10 long.
    EXPECT_TRUE(r.added.empty() && r.removed.empty() && !r.junction);
}

TEST_F(PathJoinJunctionFixture, SnapPointsCentreTheEndAndTheEndIndexIsFound)
{
    fArray<fVector3> snaps;
    snaps.PushBack(P3(2, 0, 3));
    JunctionResult r;
    // The pointed place is 0.5 from the snap point along the side and about 0.71 in a straight
    // line, within reach either way, so the end moves from x = 2.5 to x = 2.
    ASSERT_TRUE(Junction(Pad(false, snaps), P3(2.5f, 0, 3.5f), 2.0f, r));
    const fVector3 snapped = *r.junction->EndPos(r.junctionEnd);
    EXPECT_NEAR(snapped.X(), 2.0f, 1e-3f);
    EXPECT_NEAR(snapped.Z(), 3.375f, 1e-3f);
    // Too far from the snap point (more than 0.75): the end stays where it was pointed.
    ASSERT_TRUE(Junction(Pad(false, snaps), P3(3.2f, 0, 3.5f), 2.0f, r));
    // Here the snap point is 1.2 away along the side alone, so x stays at 3.2.
    EXPECT_NEAR(r.junction->EndPos(r.junctionEnd)->X(), 3.2f, 0.02f);

    // The splice names the crossing elements and the runs; the new part keeps the old end.
    fArray<PathEdgeElement> elements = JoinPadEdges(false);
    PathEdit::JoinJunctionSplice splice;
    ASSERT_TRUE(PathEdit::FindJoinPartJunctionSite(system->Builder(), elements, P3(0, 0, 3.5f), 2.0f, true, 6, false,
                                                   fArray<fVector3>(), splice));
    EXPECT_EQ(splice.rightCrossing, 4u);
    EXPECT_EQ(splice.leftCrossing, 4u);
    // Both edges of the new end cross the same element, the +z side, so that one element is
    // removed and five take its place: the end in the middle, at index 2, with two elements before
    // it and two after.
    ASSERT_EQ(splice.replacement.Count(), 5u);
    EXPECT_TRUE(splice.replacement[2].closing);
    ASSERT_EQ(splice.removed.Count(), 1u);
}
