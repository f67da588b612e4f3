// The shared part answers: ends, opposite ends, containment, part and polygon collisions and
// curve subdivisions, on the convex test kind.
#include "PathTestPart.h"
#include "PathsTestFixture.h"

#include <cmath>

using namespace PathsTest;

namespace
{
// Adds nothing to PathsFixture; the separate name groups the part tests in a suite of their own,
// and each still runs with the base's set-up and tear-down.
class PathPartBaseFixture : public PathsFixture
{
};
} // namespace

TEST_F(PathPartBaseFixture, ClosestAndOppositeEnds)
{
    // The arguments act as a centre (0, 0) and half extents 3 and 1: the ends lie at x = -3 and x
    // = 3, and the centre width is 2 * 1 = 2.
    PathPartRef part = TestPathPart::Make(RectanglePart(0, 0, 3, 1));
    EXPECT_EQ(part->NumEnds(), 2u);
    EXPECT_FLOAT_EQ(part->CentreWidth()->X(), 2.0f);
    EXPECT_EQ(part->FindClosestEnd(P3(-2, 0, 0)), 0u);
    EXPECT_EQ(part->FindClosestEnd(P3(2, 5, 0)), 1u);
    EXPECT_EQ(part->FindClosestEnd(P3(0, 0, 7)), 0u);  // equal distances keep the lower index
    EXPECT_EQ(part->FindOppositeEnd(0), 1u);
    EXPECT_EQ(part->FindOppositeEnd(1), 0u);
    EXPECT_TRUE(part->IsValidEnd(1));
    EXPECT_FALSE(part->IsValidEnd(2));
    // All ones is the index that a check in the form end + 1 <= count would wrap to 0 and accept,
    // and that a signed comparison would read as -1.
    EXPECT_FALSE(part->IsValidEnd(~uint64_t(0)));
    EXPECT_TRUE(part->EndOnGround(1));

    TestPartDesc noEnds = RectanglePart(0, 0, 1, 1);
    // Positions, directions and widths are parallel arrays with one entry per end, so all three
    // are emptied together.
    noEnds.endPositions.Clear();
    noEnds.endDirections.Clear();
    noEnds.endWidths.Clear();
    PathPartRef bare = TestPathPart::Make(noEnds);
    // With no ends the answer is still 0, which IsValidEnd would refuse; a caller must check the
    // index or the number of ends before using it.
    EXPECT_EQ(bare->FindClosestEnd(P3(0, 0, 0)), 0u);
    // The rectangle is 2 across, so this 1 is a fixed fallback and not a width measured from the
    // outline.
    EXPECT_FLOAT_EQ(bare->CentreWidth()->X(), 1.0f);
    uint32_t id = 0;
    EXPECT_EQ(*bare->GetTypeID(id), IPathPart::ClassTypeID());
    EXPECT_TRUE(bare->QueryClassFlag());
}

// Bounds are grown by 0.01 before the outline test; the outline decides the rest.
TEST_F(PathPartBaseFixture, ContainsUsesGrownBoundsThenTheOutline)
{
    PathPartRef part = TestPathPart::Make(RectanglePart(0, 0, 3, 1, 2.0f));
    // Bounds in y run from 1.2 to 5.19 for an outline at height 2.
    EXPECT_TRUE(part->Contains(P3(0, 1.195f, 0)));
    // Growth moves the limits in y to 1.19 and 5.20: 1.195 and 5.195 pass, 1.18 and 5.21 do not.
    EXPECT_FALSE(part->Contains(P3(0, 1.18f, 0)));
    EXPECT_TRUE(part->Contains(P3(0, 5.195f, 0)));
    EXPECT_FALSE(part->Contains(P3(0, 5.21f, 0)));
    // The outline test is not symmetric: points close to the -x side still count as inside, while
    // a thin strip along the +x side counts as outside.
    EXPECT_TRUE(part->Contains(P3(-2.99f, 2, 0.5f)));
    EXPECT_FALSE(part->Contains(P3(2.995f, 2, 0)));  // within 0.01 of the +x side
    EXPECT_FALSE(part->Contains(P3(0, 2, 1.5f)));
    EXPECT_TRUE(part->ContainsInOuterOutline(P3(0, 2, 0)));
}

TEST_F(PathPartBaseFixture, PartCollisionsNeedOverlapAndThenCentreOrCrossingOutlines)
{
    PathPartRef a = TestPathPart::Make(RectanglePart(0, 0, 3, 1));
    struct Case
    {
        const char* name;
        TestPartDesc other;
        // Each answer rests on one step. The small rectangle at x = 1 crosses no side of a, so its
        // centre decides. The one at x = 4 shares only the line x = 3, which the strict crossing
        // test does not count. The one at height 8 crosses a in XZ, but its bounds start at 7.2,
        // above a's top at 3.19.
        bool collides;
    } cases[] = {
        {"crossing outlines", RectanglePart(0, 0, 1, 3), true},
        {"centre inside", RectanglePart(1, 0, 0.5f, 0.5f), true},
        {"apart", RectanglePart(10, 0, 1, 1), false},
        {"touching sides only", RectanglePart(4, 0, 1, 1), false},
        {"above the hull top", RectanglePart(0, 0, 1, 3, 8.0f), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PathPartRef b = TestPathPart::Make(c.other);
        EXPECT_EQ(a->CollidesWithPart(b), c.collides);
        // The swapped call matters for the centre case: b's centre lies in a, but a's centre (0,
        // 0) is outside b, which starts at x = 0.5. Both centres have to be tried for the two
        // answers to agree.
        EXPECT_EQ(b->CollidesWithPart(a), c.collides);
    }
    EXPECT_FALSE(a->CollidesWithPart(PathPartRef()));
}

TEST_F(PathPartBaseFixture, PolygonIntersections)
{
    PathPartRef a = TestPathPart::Make(RectanglePart(0, 0, 3, 1));
    // Corners run from +X towards +Z, the turning sense in which outlines yield hulls; h is half
    // the side.
    auto square = [](float cx, float cz, float h) {
        PathOutline o;
        o.PushBack(P3(cx - h, 0, cz - h));
        o.PushBack(P3(cx + h, 0, cz - h));
        o.PushBack(P3(cx + h, 0, cz + h));
        o.PushBack(P3(cx - h, 0, cz + h));
        return o;
    };
    auto boundsOf = [](const PathOutline& o) {
        PathPartBounds b = PathPartBounds::Empty();
        for (const fVector3& p : o)
            b.Grow(p);
        return b;
    };
    // The first two cross no side of the part: one lies wholly within it and the other wholly
    // surrounds it, so containment has to be tested both ways. The third is centred on the corner
    // (3, 1) and crosses two sides.
    const PathOutline inside = square(1, 0, 0.2f);
    const PathOutline around = square(0, 0, 10);
    const PathOutline crossing = square(3, 1, 0.5f);
    const PathOutline apart = square(8, 8, 1);
    EXPECT_TRUE(a->IntersectsPolygon(inside, boundsOf(inside)));
    EXPECT_TRUE(a->IntersectsPolygon(around, boundsOf(around)));
    EXPECT_TRUE(a->IntersectsPolygon(crossing, boundsOf(crossing)));
    EXPECT_FALSE(a->IntersectsPolygon(apart, boundsOf(apart)));
    // Bounds that miss decide alone.
    EXPECT_FALSE(a->IntersectsPolygon(inside, boundsOf(apart)));
}

TEST_F(PathPartBaseFixture, CurveSubdivisionsBySegmentShapeAndJoinKind)
{
    struct Case
    {
        const char* name;
        int32_t kind;
        int32_t joinKind;
        float length;  // end to end
        float endRise;
        bool grounded;
        int32_t expected;
    } cases[] = {
        {"plaza", PathPartType_Plaza, PathJoinPartType_None, 6, 0, true, 6},
        {"long segment", PathPartType_SplineSegment, PathJoinPartType_None, 6, 0, true, 6},
        {"short piece", PathPartType_SplineSegment, PathJoinPartType_None, 0.5f, 0, true, 1},
        {"elevated ramp", PathPartType_SplineSegment, PathJoinPartType_None, 6, 0.1f, false, 1},
        {"grounded ramp", PathPartType_SplineSegment, PathJoinPartType_None, 6, 0.5f, true, 6},
        {"ride platform", PathPartType_JoinPart, PathJoinPartType_RidePlatform, 6, 0, true, 5},
        {"facility join", PathPartType_JoinPart, PathJoinPartType_FacilityJoin, 6, 0, true, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestPartDesc d = RectanglePart(0, 0, c.length / 2, 1);
        // Only the second end is raised, so the rise is the height difference between the ends;
        // the outline itself stays flat.
        d.endPositions[1] = P3(c.length / 2, c.endRise, 0);
        d.kind = c.kind;
        d.joinKind = c.joinKind;
        d.grounded = c.grounded;
        EXPECT_EQ(TestPathPart::Make(d)->GetCurveSubdivisions(), c.expected);
    }
}

// A part outlives the handles that made it while any counted reference remains.
TEST_F(PathPartBaseFixture, CountedReferencesShareOnePart)
{
    PathPartRef a = TestPathPart::Make(RectanglePart(0, 0, 1, 1));
    PathPartRef b = a;
    EXPECT_EQ(a->RefCount(), 2);
    // Gives up one of the two counts; the part stays alive through b, and a is not used again.
    a.Release();
    EXPECT_EQ(b->RefCount(), 1);
    EXPECT_EQ(b->NumEnds(), 2u);
}
