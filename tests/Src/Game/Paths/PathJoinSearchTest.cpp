// The potential join search: the search area's length, candidates found and refused, scoring by
// angle steps and nearness, and the tie-breaks of equal scores.
#include "PathEditTestFixture.h"

#include "Src/Game/Paths/PathJoinSearch.h"

using namespace PathsTest;
using namespace Game::PathsLib::PathEditMath;

namespace
{
class PathJoinSearchFixture : public PathEditFixture
{
protected:
    // The dragged end: a 2-wide segment ending at the origin, facing +Z.
    void SetUp() override
    {
        PathEditFixture::SetUp();
        dragged = Straight(V3(0, 0, -4), V3(0, 0, 0), 2.0f);
    }
    void TearDown() override
    {
        dragged = PathPartRef();
        PathEditFixture::TearDown();
    }
    void Commit(const std::vector<PathPartRef>& parts) { ListWith(parts)->Do(Kestro::Undo::CompletionView()); }
    PathPartRef Search(float angleStep, bool queue = false, PathPartRef from = PathPartRef())
    {
        PathChangeListRef list = system->CreateChangeList();
        return PathEdit::FindPotentialJoinPart(*list, V3(0, 0, 0), V3(0, 0, 1), 2.0f, angleStep, 0.0f, queue,
                                               from ? from : dragged);
    }
    JoinCandidateSearch Context(float angleStep, bool queue, const PathChangeList* list, PathPartRef from)
    {
        JoinCandidateSearch s = PathEdit::MakeJoinCandidateSearch(V3(0, 0, 0), V3(0, 0, 1), 2.0f);
        s.halfAngleStep = angleStep * 0.5f;
        s.queue = queue;
        s.list = list;
        s.existing = from;
        return s;
    }
    PathPartRef dragged;
};

TEST_F(PathJoinSearchFixture, SearchLengthDropsToOneAndAHalfWidthsAboveTwo)
{
    const struct
    {
        float width, length;
    } cases[] = {{1.0f, 2.0f}, {2.0f, 4.0f}, {2.5f, 3.75f}, {4.0f, 6.0f}};
    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ(PathEdit::JoinSearchLength(c.width), c.length) << c.width;
        const PathOutline poly = PathEdit::JoinSearchPolygon(c.width);
        ASSERT_EQ(poly.Count(), 6u);
        EXPECT_FLOAT_EQ(poly[3].Z(), 1.1f * c.length);
        EXPECT_FLOAT_EQ(poly[2].X(), c.width);
    }
}

TEST_F(PathJoinSearchFixture, NothingAheadAndPartsBehindOrAsideAreNotFound)
{
    Commit({dragged, Straight(V3(0, 0, 8), V3(0, 0, 12), 2.0f), Straight(V3(6, 0, 1), V3(9, 0, 1), 2.0f)});
    EXPECT_FALSE(Search(0.5f));
}

TEST_F(PathJoinSearchFixture, TheNearerOfTwoPartsStraightAheadWinsWithinOneAngleStep)
{
    const PathPartRef nearPart = Straight(V3(-1, 0, 1), V3(1, 0, 1), 1.0f);
    const PathPartRef farPart = Straight(V3(-1, 0, 3.8f), V3(1, 0, 3.8f), 1.0f);
    Commit({dragged, farPart, nearPart});
    EXPECT_EQ(Search(0.5f).Get(), nearPart.Get());
    PathChangeListRef list = system->CreateChangeList();
    const JoinCandidateSearch s = Context(0.5f, false, list.Get(), dragged);
    const float nearScore = PathEdit::ScoreJoinCandidate(s, nearPart);
    const float farScore = PathEdit::ScoreJoinCandidate(s, farPart);
    EXPECT_LT(nearScore, farScore);
    EXPECT_GT(nearScore, -1.0f);
    // Straight ahead, the aim point is where the forward axis crosses the part's outline.
    const fVector3 aim = PathEdit::FindAimPointOnPart(*nearPart, s, V3(0, 0, 0), s.length);
    EXPECT_NEAR(aim.X(), 0.0f, 1e-4f);
    EXPECT_GT(aim.Z(), 0.49f);
    EXPECT_LT(aim.Z(), 1.51f);
}

TEST_F(PathJoinSearchFixture, WithoutAnAngleStepThePartMostNearlyAheadWinsWhateverTheDistance)
{
    const PathPartRef aside = Straight(V3(0.6f, 0, 1.5f), V3(1.8f, 0, 1.5f), 1.0f);
    const PathPartRef ahead = Straight(V3(-1, 0, 3.8f), V3(1, 0, 3.8f), 1.0f);
    Commit({dragged, aside, ahead});
    EXPECT_EQ(Search(0.0f).Get(), ahead.Get());
}

TEST_F(PathJoinSearchFixture, EqualScoresGoToThePartOnTheNegativeSide)
{
    const PathPartRef plus = Straight(V3(1, 0, 2), V3(1.8f, 0, 2), 1.0f);
    const PathPartRef minus = Straight(V3(-1, 0, 2), V3(-1.8f, 0, 2), 1.0f);
    PathChangeListRef list = system->CreateChangeList();
    const JoinCandidateSearch s = Context(1.0f, false, list.Get(), dragged);
    ASSERT_EQ(PathEdit::ScoreJoinCandidate(s, plus), PathEdit::ScoreJoinCandidate(s, minus));
    EXPECT_EQ(PathEdit::ChooseJoinCandidate(s, {plus, minus}).Get(), minus.Get());
    EXPECT_EQ(PathEdit::ChooseJoinCandidate(s, {minus, plus}).Get(), minus.Get());
}

TEST_F(PathJoinSearchFixture, AQueueTowardsAnOrdinaryPathIsRefusedYetStillAnsweredAlone)
{
    const PathPartRef queue = Straight(V3(0, 0, -4), V3(0, 0, 0), 2.0f, true, PathType::QueueDefaults());
    const PathPartRef path = Straight(V3(-1, 0, 2), V3(1, 0, 2), 1.0f);
    Commit({queue, path});
    PathChangeListRef list = system->CreateChangeList();
    EXPECT_EQ(PathEdit::ScoreJoinCandidate(Context(0.5f, true, list.Get(), queue), path), kJoinScoreRejected);
    EXPECT_EQ(Search(0.5f, true, queue).Get(), path.Get());
}

TEST_F(PathJoinSearchFixture, AQueueOnlyJoinsAFreeQueueEnd)
{
    const PathPartRef queue = Straight(V3(0, 0, -4), V3(0, 0, 0), 2.0f, true, PathType::QueueDefaults());
    const PathPartRef target = Straight(V3(0, 0, 2), V3(0, 0, 6), 2.0f, true, PathType::QueueDefaults());
    Commit({queue, target});
    PathChangeListRef free = system->CreateChangeList();
    EXPECT_LT(PathEdit::ScoreJoinCandidate(Context(0.5f, true, free.Get(), queue), target), kJoinScoreRejected);
    // A piece ending on the target's facing end (uncommitted: the list's overlay links them).
    PathChangeListRef taken = ListWith({Straight(V3(0, 0, 1), V3(0, 0, 2), 2.0f, true, PathType::QueueDefaults())});
    EXPECT_EQ(PathEdit::ScoreJoinCandidate(Context(0.5f, true, taken.Get(), queue), target), kJoinScoreRejected);
}

TEST_F(PathJoinSearchFixture, TheFacingEndUsesTheLookAheadOnlyWhenThePartLiesBeyondIt)
{
    // A long part across the drag: its centre lies beyond a short look-ahead, not a long one.
    const PathPartRef across = Straight(V3(-6, 0, 3), V3(6, 0, 3), 2.0f);
    fVector3 f;
    PathEdit::FindFacingEnd(dragged, 1, 1.0f, across, &f);
    EXPECT_NEAR(f.Z(), 1.0f, 1e-5f);
    PathEdit::FindFacingEnd(dragged, 1, 5.0f, across, &f);
    EXPECT_NEAR(f.Z(), 0.0f, 1e-5f);
}
} // namespace
