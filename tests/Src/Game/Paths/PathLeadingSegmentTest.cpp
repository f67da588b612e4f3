// Leading segments: the far end's whole-metre height and ground drop, and the first piece the
// edit adds: sloped pieces and their resets, joins ahead, curves down and one-ended tiles.
#include "PathEditTestFixture.h"

#include "Src/Game/Paths/PathDeletion.h"
#include "Src/Game/Paths/PathLeadingSegment.h"

using namespace PathsTest;
using namespace Game::PathsLib::PathEditMath;

namespace
{
class PathLeadingFixture : public PathEditFixture
{
protected:
    PathEditContext Context(float slope = 0.0f)
    {
        PathEditContext c(system->CreateChangeList());
        c.pathType = PathType::StandardDefaults();
        c.nWidth = fVector1(2.0f);
        c.nLength = fVector1(4.0f);
        c.nSlope = fVector1(slope);
        return c;
    }
    // The far end of a level drag of 4 from (0, 10.3, 0) over ground at the given height.
    float FarHeight(float ground, bool grounded, bool& onGround, float slope = 0.0f, float startY = 10.3f)
    {
        this->ground.baseHeight = ground;
        LeadingSegmentDesc d;
        d.start = V3(0, startY, 0);
        d.direction = V3(1, 0, 0);
        d.slope = slope;
        d.length = 4.0f;
        d.startWidth = d.endWidth = 2.0f;
        d.grounded = grounded;
        const PathPartRef s = PathEdit::CreateLeadingSegment(Builder(), PathType::StandardDefaults(), d);
        onGround = s->EndOnGround(1);
        return s->EndPos(1)->Y();
    }
};

TEST_F(PathLeadingFixture, TheFarEndSitsOnWholeMetresOrDropsOntoNearGround)
{
    const struct
    {
        float ground;
        bool grounded;
        float height;
        bool onGround;
    } cases[] = {
        {-50.0f, false, 10.0f, false}, // no ground in reach: rounded
        {10.2f, false, 10.2f, true},   // under the ground: raised onto it
        {9.6f, true, 9.6f, true},      // 0.4 above, grounded, level drag: dropped
        {9.6f, false, 10.0f, false},   // not grounded: stays
        {9.4f, true, 10.0f, false},    // 0.6 above: stays
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.ground);
        bool onGround = false;
        EXPECT_NEAR(FarHeight(c.ground, c.grounded, onGround), c.height, 1e-4f);
        EXPECT_EQ(onGround, c.onGround);
    }
}

TEST_F(PathLeadingFixture, ASteepRoundedRiseComesOneMetreNearerTheStartAndClimbingEndsStayUp)
{
    bool onGround = false;
    // Rise 2.6 over 4 rounds to 3 (0.75 per metre): one metre back, 12.
    EXPECT_NEAR(FarHeight(-50.0f, false, onGround, 0.65f, 10.0f), 12.0f, 1e-4f);
    // Climbing 1 m over ground 0.4 below the far end: stays in the air.
    EXPECT_NEAR(FarHeight(10.6f, true, onGround, 0.25f, 10.0f), 11.0f, 1e-4f);
    EXPECT_FALSE(onGround);
}

TEST_F(PathLeadingFixture, TheLookAheadIsHalfTheWidthOrTheLengthLessHalfTheWidth)
{
    PathEditContext c = Context();
    c.nWidth = fVector1(3.0f);
    c.nLength = fVector1(10.0f);
    c.bLengthFixed = true;
    EXPECT_FLOAT_EQ(PathEdit::LeadingLookAhead(c), 1.5f);
    c.bLengthFixed = false;
    EXPECT_FLOAT_EQ(PathEdit::LeadingLookAhead(c), 8.5f);
    c.nLength = fVector1(2.0f);
    EXPECT_FLOAT_EQ(PathEdit::LeadingLookAhead(c), 1.5f);
}

TEST_F(PathLeadingFixture, ASlopeThatEndsOnTheGroundIsResetOrBecomesATile)
{
    // Grounded end: the sloped piece drops back onto the ground, the slope is reset and a level
    // start follows (a one-ended tile on flat ground).
    const PathPartRef grounded = Straight(V3(-4, 0, 0), V3(0, 0, 0), 2.0f);
    // End in the air: the piece sloping down lands on the ground, a tile is added instead.
    const PathPartRef raised = Straight(V3(-4, 0.3f, 10), V3(0, 0.3f, 10), 2.0f, false);
    Commit({grounded, raised});
    for (const PathPartRef& part : {grounded, raised})
    {
        PathEditResult r;
        PathJoinInfo info;
        ASSERT_TRUE(PathEdit::AddLeadingSegment(Context(part == grounded ? 0.1f : -0.1f), r, part, 1, info, false,
                                                nullptr));
        EXPECT_TRUE(r.bResetSlope);
        EXPECT_TRUE(r.highlightByPosition);
        ASSERT_EQ(r.outputChangeList->AddedParts().Count(), 1u);
        EXPECT_EQ(r.outputChangeList->AddedParts().Parts()[0]->NumEnds(), 1u);
        EXPECT_EQ(info.joinFromPart.Get(), part.Get());
        EXPECT_FALSE(info.joinIntoPart);
    }
}

TEST_F(PathLeadingFixture, AnElevatedEndCurvesDownWithinHalfAMetreOfTheGroundElseGetsATile)
{
    for (float height : {0.4f, 0.6f})
    {
        SCOPED_TRACE(height);
        const PathPartRef part = Straight(V3(-4, height, 20 * height), V3(0, height, 20 * height), 2.0f, false);
        Commit({part});
        PathEditResult r;
        PathJoinInfo info;
        ASSERT_TRUE(PathEdit::AddLeadingSegment(Context(), r, part, 1, info, false, nullptr));
        ASSERT_EQ(r.outputChangeList->AddedParts().Count(), 1u);
        const PathPartRef& added = r.outputChangeList->AddedParts().Parts()[0];
        if (height < 0.5f)
        {
            ASSERT_EQ(added->NumEnds(), 2u);
            EXPECT_TRUE(added->EndOnGround(1));
            EXPECT_NEAR(added->EndPos(1)->Y(), 0.0f, 1e-4f);
            EXPECT_TRUE(r.highlightByEnd);
        }
        else
        {
            EXPECT_EQ(added->NumEnds(), 1u);
            EXPECT_TRUE(r.highlightByPosition);
        }
    }
}

TEST_F(PathLeadingFixture, APartAheadIsJoinedUnlessJoiningIsOffOrTheTypesCannotMeet)
{
    const PathPartRef part = Straight(V3(-4, 0, 0), V3(0, 0, 0), 2.0f);
    const PathPartRef ahead = Straight(V3(1.5f, 0, 0), V3(5, 0, 0), 2.0f);
    const PathPartRef queue = Straight(V3(-4, 0, 10), V3(0, 0, 10), 2.0f, true, PathType::QueueDefaults());
    const PathPartRef pathAhead = Straight(V3(1.5f, 0, 10), V3(5, 0, 10), 2.0f);
    Commit({part, ahead, queue, pathAhead});

    PathEditResult joined;
    PathJoinInfo info;
    ASSERT_TRUE(PathEdit::AddLeadingSegment(Context(), joined, part, 1, info, false, nullptr));
    EXPECT_EQ(info.joinIntoPart.Get(), ahead.Get());
    EXPECT_TRUE(joined.outputChangeList->CanCommit());

    PathEditResult off;
    PathJoinInfo offInfo;
    ASSERT_TRUE(PathEdit::AddLeadingSegment(Context(), off, part, 1, offInfo, true, nullptr));
    EXPECT_FALSE(offInfo.joinIntoPart);

    PathEditContext queueContext = Context();
    queueContext.pathType = PathType::QueueDefaults();
    PathEditResult refused;
    PathJoinInfo refusedInfo;
    ASSERT_TRUE(PathEdit::AddLeadingSegment(queueContext, refused, queue, 1, refusedInfo, false, nullptr));
    EXPECT_FALSE(refusedInfo.joinIntoPart);
    EXPECT_EQ(refused.outputChangeList->AddedParts().Count(), 1u);
    // A queue end refuses an ordinary path type outright.
    PathEditResult none;
    PathJoinInfo noneInfo;
    EXPECT_FALSE(PathEdit::AddLeadingSegment(Context(), none, queue, 1, noneInfo, false, nullptr));
    EXPECT_FALSE(none.outputChangeList);
}

TEST_F(PathLeadingFixture, AOneEndedStubAheadOfTheEndIsJoinedIntoAndReplaced)
{
    const PathPartRef part = Straight(V3(-4, 0, 0), V3(0, 0, 0), 2.0f);
    // A junction across the drag with a one-ended stub on its arm facing the dragged end.
    const PathPartRef run = Straight(V3(4, 0, -2), V3(4, 0, 2), 2.0f);
    const PathPartRef junction = CreateSegmentWithAddedEnd(*PathEdit::AsSegment(run.Get()), Builder(), 1,
                                                           V3(3, 0, 0), V3(-1, 0, 0), 2.0f, true);
    const PathPartRef stub =
        CreateSegmentOneEndedTile(Builder(), PathType::StandardDefaults(), V3(3, 0, 0), V3(1, 0, 0), 2.0f, true, true);
    const PathPartRef south = Straight(V3(4, 0, -2), V3(4, 0, -6), 2.0f);
    const PathPartRef north = Straight(V3(4, 0, 2), V3(4, 0, 6), 2.0f);
    Commit({part, junction, stub, south, north});
    PathEditResult r;
    PathJoinInfo info;
    ASSERT_TRUE(PathEdit::AddLeadingSegment(Context(), r, part, 1, info, false, nullptr));
    ASSERT_TRUE(info.joinIntoPart);
    EXPECT_TRUE(r.outputChangeList->RemovedParts().Contains(stub.Get()));
    EXPECT_TRUE(r.outputChangeList->CanCommit());
}
} // namespace
