// Joining path ends: merging close ends, curves between free ends, facility ends met exactly,
// refusals (same plan spot, queue to path, the dragged part removed) and joins through a junction.
#include "PathEditTestFixture.h"
#include "PathRealNetwork.h"

#include "Src/Game/Paths/JoinPathPart.h"
#include "Src/Game/Paths/PathJoins.h"

using namespace PathsTest;
using namespace Game::PathsLib::PathEditMath;

namespace
{
class PathJoinsFixture : public PathEditFixture
{
protected:
    PathEditContext Context()
    {
        PathEditContext c(system->CreateChangeList());
        c.pathType = PathType::StandardDefaults();
        c.nWidth = fVector1(2.0f);
        return c;
    }
};

TEST_F(PathJoinsFixture, EndsUnderATenthApartMergeMidwayAndFartherOnesGetACurve)
{
    for (float gap : {0.1f, 0.09f})
    {
        SCOPED_TRACE(gap);
        const PathPartRef a = Straight(V3(-4, 0, 0), V3(0, 0, 0), 2.0f);
        const PathPartRef b = Straight(V3(gap, 0, 0.02f), V3(4, 0, 0.02f), 2.0f);
        Commit({a, b});
        PathEditResult r;
        PathJoinInfo info;
        const bool merged = PathEdit::JoinCloseNewJunctionsTogether(Context(), r, a, 1, b, 0, info);
        EXPECT_EQ(merged, gap < 0.095f);
        if (merged)
        {
            const fVector3 m = V3(0.5f * gap, 0, 0.01f);
            EXPECT_LT(Distance(Point(*info.joinFromPart->EndPos(1)), m), 1e-4f);
            EXPECT_LT(Distance(Point(*info.joinIntoPart->EndPos(0)), m), 1e-4f);
            EXPECT_NEAR(info.joinFromPart->EndDir(1)->X(), -info.joinIntoPart->EndDir(0)->X(), 1e-5f);
            EXPECT_TRUE(r.outputChangeList->RemovedParts().Contains(a.Get()));
            EXPECT_TRUE(r.outputChangeList->RemovedParts().Contains(b.Get()));
            EXPECT_TRUE(r.outputChangeList->CanCommit());
            continue;
        }
        EXPECT_FALSE(r.outputChangeList);
        EXPECT_FALSE(info.joinIntoPart);
        // The next case starts from an empty network.
        PathChangeListRef clear = system->CreateChangeList();
        clear->RemovePathPart(a);
        clear->RemovePathPart(b);
        clear->Do(Kestro::Undo::CompletionView());
    }
}

TEST_F(PathJoinsFixture, FreeEndsApartAreBridgedByACurveThatLeavesBothPartsInPlace)
{
    const PathPartRef a = Straight(V3(-4, 0, 0), V3(0, 0, 0), 2.0f);
    const PathPartRef b = Straight(V3(3, 0, 2), V3(3, 0, 6), 2.0f);
    Commit({a, b});
    PathEditResult r;
    PathJoinInfo info;
    ASSERT_TRUE(PathEdit::JoinFreeEnds(Context(), r, a, 1, b, 0, info, nullptr));
    EXPECT_EQ(info.joinFromPart.Get(), a.Get());
    EXPECT_EQ(info.joinIntoPart.Get(), b.Get());
    EXPECT_FALSE(r.outputChangeList->AddedParts().IsEmpty());
    EXPECT_TRUE(r.outputChangeList->RemovedParts().IsEmpty());
    EXPECT_TRUE(r.highlightByEnd);
    EXPECT_EQ(r.highlightPart.Get(), b.Get());
}

TEST_F(PathJoinsFixture, ASegmentEndMeetsAFacilityEndExactlyFacingIt)
{
    JoinPathPart::Desc d;
    d.type = PathType::StandardDefaults();
    d.joinType = PathJoinPartType_FacilityJoin;
    const PathPartRef join(JoinPathPart::Create(JoinPad(0, 10), d, Builder()).Get());
    const fVector3 e = Point(*join->EndPos(0));
    const PathPartRef path = Straight(V3(e.X() + 0.03f, 0, e.Z() - 4), V3(e.X() + 0.03f, 0, e.Z() - 0.04f), 2.2f);
    Commit({join, path});
    PathEditResult r;
    PathJoinInfo info;
    ASSERT_TRUE(PathEdit::JoinCloseNewJunctionsTogether(Context(), r, path, 1, join, 0, info));
    EXPECT_EQ(info.joinIntoPart.Get(), join.Get());
    EXPECT_LT(Distance(Point(*info.joinFromPart->EndPos(1)), e), 1e-5f);
    EXPECT_NEAR(info.joinFromPart->EndDir(1)->Z(), -join->EndDir(0)->Z(), 1e-6f);
    EXPECT_FALSE(r.outputChangeList->RemovedParts().Contains(join.Get()));
    EXPECT_EQ(r.highlightPart.Get(), join.Get());
}

TEST_F(PathJoinsFixture, TheSamePlanSpotAtTwoHeightsCannotBeJoined)
{
    const PathPartRef low = Straight(V3(-4, 0, 0), V3(0, 0, 0), 2.0f, false);
    const PathPartRef high = Straight(V3(4, 1, 0), V3(0, 1, 0), 2.0f, false);
    Commit({low, high});
    PathEditResult r;
    PathJoinInfo info;
    EXPECT_FALSE(PathEdit::JoinFreeEnds(Context(), r, low, 1, high, 1, info, nullptr));
    EXPECT_FALSE(r.outputChangeList);
    EXPECT_FALSE(info.joinIntoPart);
}

TEST_F(PathJoinsFixture, AQueueIsNotJoinedToAnOrdinaryPath)
{
    const PathPartRef queue = Straight(V3(0, 0, -4), V3(0, 0, 0), 2.0f, true, PathType::QueueDefaults());
    const PathPartRef path = Straight(V3(0, 0, 2), V3(0, 0, 6), 2.0f);
    Commit({queue, path});
    PathEditResult r;
    PathJoinInfo info;
    PathPartRef failure;
    EXPECT_FALSE(PathEdit::TryToCreateAJunctionJoin(Context(), r, queue, 1, path, 0.0f, failure, info, nullptr));
    EXPECT_FALSE(r.outputChangeList);
}

TEST_F(PathJoinsFixture, ATakenFacingEndIsJoinedThroughANewJunction)
{
    const PathPartRef dragged = Straight(V3(0, 0, -4), V3(0, 0, 0), 2.0f);
    const PathPartRef target = Straight(V3(-6, 0, 6), V3(6, 0, 6), 2.0f);
    const PathPartRef left = Straight(V3(-10, 0, 6), V3(-6, 0, 6), 2.0f);
    const PathPartRef right = Straight(V3(6, 0, 6), V3(10, 0, 6), 2.0f);
    Commit({dragged, target, left, right});
    PathEditResult r;
    PathJoinInfo info;
    PathPartRef failure;
    ASSERT_TRUE(PathEdit::TryToCreateAJunctionJoin(Context(), r, dragged, 1, target, 0.0f, failure, info, nullptr));
    ASSERT_TRUE(info.joinIntoPart);
    EXPECT_NE(info.joinIntoPart.Get(), target.Get());
    EXPECT_TRUE(r.outputChangeList->RemovedParts().Contains(target.Get()));
    EXPECT_TRUE(r.outputChangeList->CanCommit());
    // Neither neighbour's end was taken over.
    EXPECT_FALSE(r.outputChangeList->RemovedParts().Contains(left.Get()));
    EXPECT_FALSE(r.outputChangeList->RemovedParts().Contains(right.Get()));
}

TEST_F(PathJoinsFixture, AJoinWhoseJunctionWouldRemoveTheDraggedPartFails)
{
    const PathPartRef part = Straight(V3(0, 0, 0), V3(8, 0, 0), 2.0f);
    Commit({part});
    PathEditResult r;
    PathJoinInfo info;
    PathPartRef failure;
    EXPECT_FALSE(PathEdit::JoinEndIntoPart(Context(), r, part, V3(4, 0, 1), part, 1, info, failure, nullptr));
    EXPECT_FALSE(r.outputChangeList);
}

TEST_F(PathJoinsFixture, ImprovingAConnectionThatCanAlreadyBeCommittedAnswersFalse)
{
    const PathPartRef a = Straight(V3(0, 0, 0), V3(4, 0, 0), 2.0f);
    const PathPartRef b = Straight(V3(0, 0, 6), V3(4, 0, 6), 2.0f);
    Commit({a, b});
    PathEditResult r;
    PathJoinInfo info;
    const PathEditContext context = Context();
    EXPECT_FALSE(PathEdit::ImproveConnectionBetweenJunctions(context, r, context.changeList, a, 1, V3(0, 0, 0), b, info));
    EXPECT_FALSE(r.outputChangeList);
}
// A direct curve between two free ends runs through an obstacle, so it cannot be committed.
// Without a hint the join fails; with the junction the dragged path came from as its hint, the
// join goes through a new junction on that junction's segment, aimed at the target's end.
TEST_F(PathJoinsFixture, ABlockedJoinOfFreeEndsGoesThroughAJunctionOnTheHintsSegment)
{
    const PathPartRef a = Straight(V3(-10, 0, 0), V3(0, 0, 0), 2.0f);
    const PathPartRef b = Straight(V3(10, 0, 0), V3(10, 0, 10), 2.0f);
    // The segment the dragged path left through its junction: along x, south of both.
    const PathPartRef hintSegment = Straight(V3(4, 0, -14), V3(16, 0, -14), 2.0f);
    Commit({a, b, hintSegment});
    world.AddObstacle(90, V3(3, -1, -1.5f), V3(6, 2, 1.5f));
    PathEditResult r;
    PathJoinInfo info;
    ASSERT_FALSE(PathEdit::JoinFreeEnds(Context(), r, a, 1, b, 0, info, nullptr));
    EXPECT_FALSE(r.outputChangeList);

    JunctionHint hint;
    hint.junction = hintSegment;
    hint.end = 1;
    hint.position = V3(16, 0, -14);
    ASSERT_TRUE(PathEdit::JoinFreeEnds(Context(), r, a, 1, b, 0, info, &hint));
    ASSERT_TRUE(r.outputChangeList);
    EXPECT_TRUE(r.outputChangeList->CanCommit());
    // The hint's segment is cut by the junction; the join runs from the junction's new end to b.
    EXPECT_TRUE(r.outputChangeList->RemovedParts().Contains(hintSegment.Get()));
    EXPECT_FALSE(r.outputChangeList->RemovedParts().Contains(a.Get()));
    ASSERT_TRUE(info.joinFromPart);
    EXPECT_EQ(info.joinIntoPart.Get(), b.Get());
    EXPECT_EQ(info.joinIntoEnd, 0u);
    const fVector3 from = Point(*info.joinFromPart->EndPos(info.joinFromEnd));
    EXPECT_NEAR(from.Z(), -14.0f, 2.0f) << "the junction's new end stands on the hint's segment";
    EXPECT_EQ(r.highlightPart.Get(), b.Get());
}

// Connecting through junctions on both segments: neither a join part, the first try's list cannot
// be committed, and each segment gets a junction aimed at the other's centre, joined by a curve.
TEST_F(PathJoinsFixture, TwoSegmentsAreConnectedThroughAJunctionOnEach)
{
    const PathPartRef a = Straight(V3(-8, 0, 0), V3(8, 0, 0), 2.0f);
    const PathPartRef b = Straight(V3(-8, 0, 12), V3(8, 0, 12), 2.0f);
    Commit({a, b});
    const PathEditContext base = Context();
    // The list the direct attempt made: a part through an obstacle, so it cannot be committed.
    PathEditContext blocked = Context();
    world.AddObstacle(91, V3(20, -1, -1), V3(22, 2, 1));
    blocked.changeList->AddPathPart(Straight(V3(18, 0, 0), V3(24, 0, 0), 2.0f), true);
    ASSERT_FALSE(blocked.changeList->CanCommit());
    PathEditResult r;
    PathJoinInfo info;
    ASSERT_TRUE(PathEdit::ImproveConnectionBetweenJunctions(blocked, r, base.changeList, a, 1, V3(8, 0, 0), b, info));
    ASSERT_TRUE(r.outputChangeList);
    EXPECT_TRUE(r.outputChangeList->CanCommit());
    EXPECT_TRUE(r.outputChangeList->RemovedParts().Contains(a.Get()));
    EXPECT_TRUE(r.outputChangeList->RemovedParts().Contains(b.Get()));
    ASSERT_TRUE(info.joinFromPart && info.joinIntoPart);
    // The two new junction ends face each other across the gap, a's first.
    EXPECT_NEAR(info.joinFromPart->EndPos(info.joinFromEnd)->Z(), 1.0f, 0.5f);
    EXPECT_NEAR(info.joinIntoPart->EndPos(info.joinIntoEnd)->Z(), 11.0f, 0.5f);
}
} // namespace
