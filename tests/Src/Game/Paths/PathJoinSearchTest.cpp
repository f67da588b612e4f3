// The potential join search: the search area's length, candidates found and refused, scoring by
// angle steps and nearness, and the tie-breaks of equal scores.
#include "PathEditTestFixture.h"

#include "Src/Game/Paths/PathJoinSearch.h"
#include "Src/Game/Paths/PathSystem.h"

#include <random>

using namespace PathsTest;
using namespace Game::PathsLib::PathEditMath;

namespace
{
// Fixture for searches that start at the origin, face +Z and are 2 wide, so a candidate ahead has
// a positive z and one aside a non-zero x. Tests reach the search in two ways. Search runs all of
// it over the committed parts, while Context fills in the same search state by hand, so that
// scoring and choice can be called on parts that need not be committed.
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
        // The reference is dropped first, so the fixture holds no part while the base is torn
        // down.
        dragged = PathPartRef();
        PathEditFixture::TearDown();
    }
    // Commits the parts, after which any list made from the system sees them. Parts that are to be
    // found by Search must go through here first.
    void Commit(const std::vector<PathPartRef>& parts) { ListWith(parts)->Do(Kestro::Undo::CompletionView()); }
    // Uses a fresh, empty change list, so the committed parts are the only candidates, and a
    // look-ahead of 0. A null `from` stands for the fixture's dragged segment.
    PathPartRef Search(float angleStep, bool queue = false, PathPartRef from = PathPartRef())
    {
        PathChangeListRef list = system->CreateChangeList();
        return PathEdit::FindPotentialJoinPart(*list, V3(0, 0, 0), V3(0, 0, 1), 2.0f, angleStep, 0.0f, queue,
                                               from ? from : dragged);
    }
    // The state keeps the list as a raw pointer, so the caller must hold its reference to the list
    // for as long as the state is used.
    JoinCandidateSearch Context(float angleStep, bool queue, const PathChangeList* list, PathPartRef from)
    {
        JoinCandidateSearch s = PathEdit::MakeJoinCandidateSearch(V3(0, 0, 0), V3(0, 0, 1), 2.0f);
        // The search functions take the whole step but the state stores half of it: a step of 0.5
        // is kept as 0.25. Leaving out the halving would make direct scores disagree with Search.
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
    // Up to and including width 2 the length is twice the width, above it one and a half times. It
    // therefore falls as the width passes 2: 2.0 gives 4.0, but 2.5 gives only 3.75.
    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ(PathEdit::JoinSearchLength(c.width), c.length) << c.width;
        const PathOutline poly = PathEdit::JoinSearchPolygon(c.width);
        ASSERT_EQ(poly.Count(), 6u);
        // The outline reaches a tenth beyond the search length and as far sideways as the full
        // width. For width 2 that is z = 4.4 and x = 2.
        EXPECT_FLOAT_EQ(poly[3].Z(), 1.1f * c.length);
        EXPECT_FLOAT_EQ(poly[2].X(), c.width);
    }
}

TEST_F(PathJoinSearchFixture, NothingAheadAndPartsBehindOrAsideAreNotFound)
{
    // For width 2 the searched outline ends at z = 4.4 and x = 2. The second part starts at z = 8
    // and the third at x = 6, so both miss it. The dragged segment lies behind the origin and is
    // also the part being joined.
    Commit({dragged, Straight(V3(0, 0, 8), V3(0, 0, 12), 2.0f), Straight(V3(6, 0, 1), V3(9, 0, 1), 2.0f)});
    EXPECT_FALSE(Search(0.5f));
}

TEST_F(PathJoinSearchFixture, TheNearerOfTwoPartsStraightAheadWinsWithinOneAngleStep)
{
    const PathPartRef nearPart = Straight(V3(-1, 0, 1), V3(1, 0, 1), 1.0f);
    const PathPartRef farPart = Straight(V3(-1, 0, 3.8f), V3(1, 0, 3.8f), 1.0f);
    // The far part is listed before the near one, so the order of the list does not hand the near
    // part its win.
    Commit({dragged, farPart, nearPart});
    EXPECT_EQ(Search(0.5f).Get(), nearPart.Get());
    PathChangeListRef list = system->CreateChangeList();
    const JoinCandidateSearch s = Context(0.5f, false, list.Get(), dragged);
    const float nearScore = PathEdit::ScoreJoinCandidate(s, nearPart);
    const float farScore = PathEdit::ScoreJoinCandidate(s, farPart);
    // A lower score is better. Both parts cross the forward axis, so their angles are equal and
    // the distance alone separates them.
    EXPECT_LT(nearScore, farScore);
    EXPECT_GT(nearScore, -1.0f);
    // Straight ahead, the aim point is where the forward axis crosses the part's outline.
    const fVector3 aim = PathEdit::FindAimPointOnPart(*nearPart, s, V3(0, 0, 0), s.length);
    EXPECT_NEAR(aim.X(), 0.0f, 1e-4f);
    // The part is 1 wide and centred on z = 1, so its outline crosses the axis at 0.5 and 1.5. The
    // bounds admit either crossing with 0.01 to spare.
    EXPECT_GT(aim.Z(), 0.49f);
    EXPECT_LT(aim.Z(), 1.51f);
}

TEST_F(PathJoinSearchFixture, WithoutAnAngleStepThePartMostNearlyAheadWinsWhateverTheDistance)
{
    // This part is much nearer, but it begins at x = 0.6 and so misses the forward axis, which the
    // other one crosses at z = 3.8. With a step of 0 the smaller angle decides and nearness cannot
    // make up for it.
    const PathPartRef aside = Straight(V3(0.6f, 0, 1.5f), V3(1.8f, 0, 1.5f), 1.0f);
    const PathPartRef ahead = Straight(V3(-1, 0, 3.8f), V3(1, 0, 3.8f), 1.0f);
    Commit({dragged, aside, ahead});
    EXPECT_EQ(Search(0.0f).Get(), ahead.Get());
}

TEST_F(PathJoinSearchFixture, EqualScoresGoToThePartOnTheNegativeSide)
{
    const PathPartRef plus = Straight(V3(1, 0, 2), V3(1.8f, 0, 2), 1.0f);
    // Drawn outwards from the axis like its twin, so the two are exact mirror images. The
    // assertion below compares the floats for equality, and the tie-break is reached only if they
    // match to the last bit.
    const PathPartRef minus = Straight(V3(-1, 0, 2), V3(-1.8f, 0, 2), 1.0f);
    PathChangeListRef list = system->CreateChangeList();
    const JoinCandidateSearch s = Context(1.0f, false, list.Get(), dragged);
    ASSERT_EQ(PathEdit::ScoreJoinCandidate(s, plus), PathEdit::ScoreJoinCandidate(s, minus));
    // Angle size and distance are equal too, which leaves the signed angle to decide. Both orders
    // are tried to show that the result does not depend on which candidate comes first.
    EXPECT_EQ(PathEdit::ChooseJoinCandidate(s, {plus, minus}).Get(), minus.Get());
    EXPECT_EQ(PathEdit::ChooseJoinCandidate(s, {minus, plus}).Get(), minus.Get());
}

TEST_F(PathJoinSearchFixture, AQueueTowardsAnOrdinaryPathIsRefusedYetStillAnsweredAlone)
{
    const PathPartRef queue = Straight(V3(0, 0, -4), V3(0, 0, 0), 2.0f, true, PathType::QueueDefaults());
    const PathPartRef path = Straight(V3(-1, 0, 2), V3(1, 0, 2), 1.0f);
    Commit({queue, path});
    PathChangeListRef list = system->CreateChangeList();
    // The refusal shows only in the score. The choice takes its first candidate whatever that
    // scores, so a refused part is still returned when nothing else was found. A part returned by
    // the search is thus no proof that the join is allowed.
    EXPECT_EQ(PathEdit::ScoreJoinCandidate(Context(0.5f, true, list.Get(), queue), path), kJoinScoreRejected);
    EXPECT_EQ(Search(0.5f, true, queue).Get(), path.Get());
}

TEST_F(PathJoinSearchFixture, AQueueOnlyJoinsAFreeQueueEnd)
{
    const PathPartRef queue = Straight(V3(0, 0, -4), V3(0, 0, 0), 2.0f, true, PathType::QueueDefaults());
    const PathPartRef target = Straight(V3(0, 0, 2), V3(0, 0, 6), 2.0f, true, PathType::QueueDefaults());
    Commit({queue, target});
    PathChangeListRef free = system->CreateChangeList();
    // The target's facing end, at z = 2, has nothing on it, so the score stays below the refusal
    // value.
    EXPECT_LT(PathEdit::ScoreJoinCandidate(Context(0.5f, true, free.Get(), queue), target), kJoinScoreRejected);
    // A piece ending on the target's facing end (uncommitted: the list's overlay links them).
    PathChangeListRef taken = ListWith({Straight(V3(0, 0, 1), V3(0, 0, 2), 2.0f, true, PathType::QueueDefaults())});
    // The added piece runs from z = 1 to z = 2 and takes that end in the list alone. The same
    // target is now refused with the committed network unchanged, so scoring must look up links
    // through the list.
    EXPECT_EQ(PathEdit::ScoreJoinCandidate(Context(0.5f, true, taken.Get(), queue), target), kJoinScoreRejected);
}

TEST_F(PathJoinSearchFixture, TheFacingEndUsesTheLookAheadOnlyWhenThePartLiesBeyondIt)
{
    // A long part across the drag: its centre lies beyond a short look-ahead, not a long one.
    const PathPartRef across = Straight(V3(-6, 0, 3), V3(6, 0, 3), 2.0f);
    fVector3 f;
    // A look-ahead of 1 stops short of the part's centre at z = 3, so the facing point moves to z
    // = 1. A look-ahead of 5 would pass the centre, and the point stays on the segment's end at z
    // = 0.
    PathEdit::FindFacingEnd(dragged, 1, 1.0f, across, &f);
    EXPECT_NEAR(f.Z(), 1.0f, 1e-5f);
    PathEdit::FindFacingEnd(dragged, 1, 5.0f, across, &f);
    EXPECT_NEAR(f.Z(), 0.0f, 1e-5f);
}

// The search's own collection and choice (facing ends and aim points found once, no set) answer
// exactly as the set-collecting region search followed by the choice as written, scoring every
// candidate afresh and measuring both aim points at each tie. A regular lattice of paths and
// queues gives many exactly equal scores.
TEST_F(PathJoinSearchFixture, TheSearchAnswersAsTheSetSearchAndThePlainChoice)
{
    std::vector<PathPartRef> lattice{dragged};
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
        {
            // Type follows i + j modulo 3 and direction follows its parity, so queues and paths
            // each occur both along x and along z. A sum of 0 is a queue along z, 3 a queue along
            // x, 1 a path along x and 2 a path along z.
            const bool queue = (i + j) % 3 == 0;
            const PathType type = queue ? PathType::QueueDefaults() : PathType::StandardDefaults();
            const float x = float(i) * 1.5f - 4.0f, z = float(j) * 1.5f + 1.0f;
            lattice.push_back((i + j) % 2 ? Straight(V3(x - 0.5f, 0, z), V3(x + 0.5f, 0, z), 1.0f, true, type)
                                          : Straight(V3(x, 0, z - 0.5f), V3(x, 0, z + 0.5f), 1.0f, true, type));
        }
    Commit(lattice);
    PathChangeListRef list = system->CreateChangeList();

    // The reference answer: collect a set, score each part afresh and break ties by measuring
    // again. It counts the ties it meets in `ties`, so the test can tell that the tie-break was
    // exercised.
    auto plain = [&](const fVector3& at, const fVector3& direction, float step, float lookAhead, bool queue,
                     uint64_t& ties) {
        JoinCandidateSearch s = PathEdit::MakeJoinCandidateSearch(at, direction, 2.0f);
        s.halfAngleStep = step * 0.5f;
        s.queue = queue;
        s.list = list.Get();
        s.existing = dragged;
        s.lookAhead = lookAhead;
        fTransformQ frame;
        // The search polygon is laid out in local axes, x to the side and z forward. This frame
        // turns and moves it to the drag.
        fQuaternion::FromRotation(frame.orientation, fRotation{s.side, s.up, s.forward});
        frame.position = s.position;
        PathPartSet found;
        system->FindPartsInRegion(found, PathEdit::JoinSearchPolygon(2.0f), 1.0f, frame, list.Get(), dragged.Get());
        PathPartRef best;
        float bestScore = kJoinScoreRejected;
        for (const PathPartRef& q : found.Parts())
        {
            const float score = PathEdit::ScoreJoinCandidate(s, q);
            // The first candidate is taken even when its score is the refusal value. Without the
            // null check, a drag with refused candidates only would answer null here.
            if (!best || score < bestScore)
            {
                best = q;
                bestScore = score;
                continue;
            }
            if (score > bestScore)
                continue;
            ++ties;
            const fVector3 vq = Sub(PathEdit::FindAimPointOnPart(*q, s, s.position, s.length), s.position);
            const fVector3 vo = Sub(PathEdit::FindAimPointOnPart(*best, s, s.position, s.length), s.position);
            const float aq = PathEdit::SignedAngle(s.forward, s.side, vq), ao = PathEdit::SignedAngle(s.forward, s.side, vo);
            const float dq = Dot(vq, vq), d0 = Dot(vo, vo);
            // Equal scores go to the smaller angle, then to the shorter squared distance, then to
            // the lower signed angle. If all three match, the earlier candidate stays.
            if (std::fabs(aq) < std::fabs(ao) || (std::fabs(aq) == std::fabs(ao) && dq < d0) ||
                (std::fabs(aq) == std::fabs(ao) && dq == d0 && aq < ao))
                best = q;
        }
        return best;
    };

    // The fixed seed repeats the same drags from run to run, so a failing drag number can be
    // looked up again.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> x(-5.0f, 4.0f), z(-1.0f, 8.0f), angle(-3.2f, 3.2f);
    uint64_t ties = 0, found = 0;
    for (int k = 0; k < 600; ++k)
    {
        // Half the drags run along the lattice's axes from its points, where scores tie exactly.
        const bool onAxis = k % 2 == 0;
        // Even k give 0 to 3 quarter turns: k = 2 gives 2 % 8 / 2 = 1, a drag along +X.
        const float a = onAxis ? float(k % 8 / 2) * 1.5707964f : angle(rng);
        // On-axis starts lie midway between the lattice's columns and rows. For k = 2 this is x =
        // -1.75, between columns -2.5 and -1, and z = 3.25, between rows 2.5 and 4.
        const fVector3 at = onAxis ? V3(float(k % 7) * 1.5f - 4.75f, 0, float(k % 5) * 1.5f + 0.25f) : V3(x(rng), 0, z(rng));
        const fVector3 direction = V3(std::sin(a), 0, std::cos(a));
        const float step = k % 3 == 0 ? 0.0f : k % 3 == 1 ? 0.5f : 1.0f;
        const float lookAhead = k % 4 < 2 ? 0.0f : 1.5f;
        const bool queue = k % 5 == 0;
        const PathPartRef expected = plain(at, direction, step, lookAhead, queue, ties);
        ASSERT_EQ(PathEdit::FindPotentialJoinPart(*list, at, direction, 2.0f, step, lookAhead, queue, dragged).Get(),
                  expected.Get())
            << "drag " << k;
        found += expected ? 1 : 0;
    }
    // Two null answers also count as equal, so the loop alone could pass without testing much.
    // These floors demand that over half of the 600 drags find a part and that more than 50 ties
    // are decided.
    EXPECT_GT(found, 300u);
    EXPECT_GT(ties, 50u);
}
} // namespace
