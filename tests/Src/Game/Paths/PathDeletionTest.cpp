// Deleting parts and removing ends: junction repair, continued and stub segments, ramps, join
// parts, blocked parts, the highlight and the plain fallback.
#include "PathEditTestFixture.h"
#include "PathRealNetwork.h"

#include "Src/Game/Paths/JoinPathPart.h"
#include "Src/Game/Paths/PathDeletion.h"
#include "Src/Game/Paths/PathSegmentedReplacement.h"

using namespace PathsTest;
using namespace Game::PathsLib::PathEditMath;

namespace
{
// Lays out small networks, commits them and checks the change list that a deletion proposes.
// Delete runs each deletion on a change list of its own, and Removes asks whether the resulting
// list takes a given part out. The tests never do the resulting lists, so the committed network
// stays as it was and one test can try several deletions on it. A repair shows up as the old part
// being removed and a copy with fewer ends taking its place among the affected parts.
class PathDeletionFixture : public PathEditFixture
{
protected:
    // A three-armed junction on a straight from a to b (width 2): the third end on the +Z side.
    PathPartRef Junction(float x0, float x1)
    {
        // The straight already has ends 0 and 1, so the new one gets index 2. It sits halfway
        // along, on the edge at half the width: Junction(-2, 2) has it at (0, 0, 1).
        PathPartRef s = Straight(V3(x0, 0, 0), V3(x1, 0, 0), 2.0f);
        return CreateSegmentWithAddedEnd(*PathEdit::AsSegment(s.Get()), Builder(), 2, V3(0.5f * (x0 + x1), 0, 1),
                                         V3(0, 0, 1), 2.0f, true);
    }
    bool Delete(const PathPartRef& part, PathEditResult& result, std::vector<PathPartRef>* affected)
    {
        PathEditContext context(system->CreateChangeList());
        return PathEdit::DeletePart(context, result, part, affected);
    }
    static bool Removes(const PathEditResult& r, const PathPartRef& p)
    {
        // Also false when the edit gave no list. Parts are compared by identity, so a repaired
        // part's original counts as removed although a copy replaces it.
        return r.outputChangeList && r.outputChangeList->RemovedParts().Contains(p.Get());
    }
};

TEST_F(PathDeletionFixture, ASegmentBetweenTwoJunctionsLeavesBothRepairedAndListed)
{
    // The junctions end at x = 2 and begin at x = 6, exactly where the middle part starts and
    // stops, so that committing links them.
    const PathPartRef j1 = Junction(-2, 2), j2 = Junction(6, 10);
    const PathPartRef middle = Straight(V3(2, 0, 0), V3(6, 0, 0), 2.0f);
    ASSERT_EQ(j1->NumEnds(), 3u);
    Commit({j1, middle, j2});
    PathEditResult r;
    std::vector<PathPartRef> affected;
    ASSERT_TRUE(Delete(middle, r, &affected));
    EXPECT_TRUE(Removes(r, middle));
    EXPECT_TRUE(Removes(r, j1));
    EXPECT_TRUE(Removes(r, j2));
    EXPECT_TRUE(r.outputChangeList->IsFromDeleteOperation());
    EXPECT_TRUE(r.outputChangeList->CanCommit());
    // How many parts are affected, and in what order, is left open; there must be one on each side
    // of the gap.
    bool nearJ1 = false, nearJ2 = false;
    for (const PathPartRef& p : affected)
    {
        EXPECT_LT(p->NumEnds(), 3u);
        nearJ1 |= p->Centre()->X() < 2.0f;
        nearJ2 |= p->Centre()->X() > 6.0f;
    }
    EXPECT_TRUE(nearJ1 && nearJ2);
}

// Something stands on the first junction: its repaired copy could not be committed, so the
// deletion falls back to taking the part alone out; both junctions stay as they are and are the
// affected parts, neither one-ended, so nothing is highlighted.
TEST_F(PathDeletionFixture, ARepairThatCannotBeCommittedFallsBackToAPlainDeletion)
{
    const PathPartRef j1 = Junction(-2, 2), j2 = Junction(6, 10);
    const PathPartRef middle = Straight(V3(2, 0, 0), V3(6, 0, 0), 2.0f);
    Commit({j1, middle, j2});
    // The box covers x from -1.5 to -1.2, on the first junction but clear of the middle part, so
    // only the repair is blocked and not the deletion itself.
    world.AddObstacle(79, V3(-1.5f, -0.5f, -0.2f), V3(-1.2f, 0.5f, 0.2f));
    PathEditResult r;
    std::vector<PathPartRef> affected;
    ASSERT_TRUE(Delete(middle, r, &affected));
    ASSERT_TRUE(r.outputChangeList);
    EXPECT_TRUE(Removes(r, middle));
    EXPECT_FALSE(Removes(r, j1));
    EXPECT_FALSE(Removes(r, j2));
    EXPECT_TRUE(r.outputChangeList->AddedParts().IsEmpty());
    EXPECT_TRUE(r.outputChangeList->IsFromDeleteOperation());
    ASSERT_EQ(affected.size(), 2u);
    EXPECT_EQ(affected[0].Get(), j1.Get());
    EXPECT_EQ(affected[1].Get(), j2.Get());
    EXPECT_FALSE(r.highlightPart);
    EXPECT_FALSE(r.highlightByPosition);
}

TEST_F(PathDeletionFixture, APartContinuingACutSegmentRebuildsTheParentWithoutThatEnd)
{
    const PathPartRef parent = Straight(V3(0, 0, 0), V3(10, 0, 0), 3.0f);
    std::vector<PathPartRef> pieces;
    PathPartRef last;
    uint64_t lastEnd = 0;
    PathEdit::CreateSegmentedReplacement(Builder(), parent, 1, pieces, last, lastEnd);
    ASSERT_GT(pieces.size(), 2u);
    const PathPartRef next = Straight(V3(10, 0, 0), V3(14, 0, 0), 3.0f);
    std::vector<PathPartRef> all = pieces;
    all.push_back(next);
    // Only the pieces and the part after them are committed, not the uncut parent.
    Commit(all);
    PathEditResult r;
    std::vector<PathPartRef> affected;
    ASSERT_TRUE(Delete(next, r, &affected));
    // All the pieces must go, not just the one that touches the deleted part, because the rebuilt
    // parent covers the same ground.
    for (const PathPartRef& p : pieces)
        EXPECT_TRUE(Removes(r, p));
    // Without this the loop below would pass on an empty list.
    ASSERT_FALSE(affected.empty());
    // The rebuilt parent keeps its far end and has none at the deleted part any more.
    for (const PathPartRef& p : affected)
        for (uint64_t i = 0; i < p->NumEnds(); ++i)
            EXPECT_GT(Distance(Point(*p->EndPos(i)), V3(10, 0, 0)), 0.05f);
}

TEST_F(PathDeletionFixture, AShortStubGoesTooAndThePartBeyondIsRepairedUnlessSomethingStandsOnIt)
{
    for (bool blocked : {false, true})
    {
        SCOPED_TRACE(blocked);
        // The test framework sets up once per test, so each round renews the fixture by hand to
        // start from an empty network.
        TearDown();
        SetUp();
        const PathPartRef deleted = Straight(V3(0, 0, 0), V3(4, 0, 0), 2.0f);
        const PathPartRef stub = Straight(V3(4, 0, 0), V3(4.5f, 0, 0), 2.0f);
        const PathPartRef beyond = Straight(V3(4.5f, 0, 0), V3(9, 0, 0), 2.0f);
        ASSERT_TRUE(PathEdit::IsShortStub(*stub));
        Commit({deleted, stub, beyond});
        // The box spans x from 4.2 to 4.3, on the stub (4 to 4.5) but not on the deleted part (0
        // to 4). The deletion therefore still succeeds, while the stub and the part beyond it
        // stay.
        if (blocked)
            world.AddObstacle(77, V3(4.2f, -0.5f, -0.2f), V3(4.3f, 0.5f, 0.2f));
        PathEditResult r;
        std::vector<PathPartRef> affected;
        ASSERT_TRUE(Delete(deleted, r, &affected));
        EXPECT_TRUE(Removes(r, deleted));
        EXPECT_EQ(Removes(r, stub), !blocked);
        EXPECT_EQ(Removes(r, beyond), !blocked);
        if (blocked)
            continue;
        ASSERT_FALSE(affected.empty());
        // The highlight is the first one-ended affected part, facing back into it.
        EXPECT_TRUE(r.highlightByPosition);
        ASSERT_TRUE(r.highlightPart);
        // The part beyond has lost its end towards the stub and keeps only the far one.
        EXPECT_EQ(r.highlightPart->NumEnds(), 1u);
        EXPECT_NEAR(r.highlightDirection.X(), -r.highlightPart->EndDir(0)->X(), 1e-6f);
    }
}

TEST_F(PathDeletionFixture, RampsAreNeverRepairedAndARampWithoutParentRepairsNothing)
{
    // The last argument is false for raised parts; the ramp climbs 1 over a length of 4 between
    // two level ones.
    const PathPartRef level = Straight(V3(0, 2, 0), V3(4, 2, 0), 2.0f, false);
    const PathPartRef ramp = Straight(V3(4, 2, 0), V3(8, 3, 0), 2.0f, false);
    const PathPartRef top = Straight(V3(8, 3, 0), V3(12, 3, 0), 2.0f, false);
    Commit({level, ramp, top});
    PathEditResult r1;
    ASSERT_TRUE(Delete(level, r1, nullptr));
    EXPECT_FALSE(Removes(r1, ramp));
    // Just the level part goes: its neighbour is the ramp, which is neither replaced nor trimmed.
    EXPECT_EQ(r1.outputChangeList->RemovedParts().Count(), 1u);
    EXPECT_TRUE(r1.outputChangeList->AddedParts().IsEmpty());
    // The first list was not done, so the level part is still in the network for this second
    // deletion.
    PathEditResult r2;
    ASSERT_TRUE(Delete(ramp, r2, nullptr));
    EXPECT_EQ(r2.outputChangeList->RemovedParts().Count(), 1u);
    EXPECT_TRUE(r2.outputChangeList->AddedParts().IsEmpty());
    // Both neighbours keep their two ends, which leaves no one-ended part to highlight.
    EXPECT_FALSE(r2.highlightPart);
}

TEST_F(PathDeletionFixture, AFacilityJoinLosesTheEndAndARidePlatformKeepsIt)
{
    for (int32_t kind : {int32_t(PathJoinPartType_FacilityJoin), int32_t(PathJoinPartType_RidePlatform)})
    {
        SCOPED_TRACE(kind);
        TearDown();
        SetUp();
        JoinPathPart::Desc d;
        d.type = PathType::StandardDefaults();
        d.joinType = kind;
        const PathPartRef join(JoinPathPart::Create(JoinPad(0, 10), d, Builder()).Get());
        ASSERT_EQ(join->NumEnds(), 1u);
        const fVector3 e = Point(*join->EndPos(0));
        // Placed from the join's own end, so the two meet wherever the builder put that end.
        const PathPartRef path = Straight(V3(e.X(), 0, e.Z() - 4), e, 2.2f);
        Commit({join, path});
        PathEditResult r;
        std::vector<PathPartRef> affected;
        ASSERT_TRUE(Delete(path, r, &affected));
        const bool facility = kind == PathJoinPartType_FacilityJoin;
        // The facility join is replaced by a copy without its single end. The ride platform is
        // left alone and is not reported as affected either.
        EXPECT_EQ(Removes(r, join), facility);
        ASSERT_EQ(affected.size(), facility ? 1u : 0u);
        if (facility)
        {
            EXPECT_EQ(affected[0]->NumEnds(), 0u);
        }
    }
}

TEST_F(PathDeletionFixture, ABlockedPartGivesNoListAndEndsOutsideAPartAreRefused)
{
    const PathPartRef part = Straight(V3(0, 0, 0), V3(4, 0, 0), 2.0f);
    Commit({part});
    world.AddObstacle(78, V3(1.5f, -0.5f, -0.2f), V3(2.5f, 0.5f, 0.2f));
    PathEditResult r;
    EXPECT_FALSE(Delete(part, r, nullptr));
    EXPECT_FALSE(r.outputChangeList);
    EXPECT_FALSE(Delete(PathPartRef(), r, nullptr));

    PathEditContext context(system->CreateChangeList());
    // Ends count from 0, so NumEnds() is the first index outside the part.
    EXPECT_FALSE(PathEdit::RemoveEndFromJunction(context, r, part, part->NumEnds(), nullptr));
    EXPECT_FALSE(r.outputChangeList);
    std::vector<PathPartRef> affected;
    // The obstacle still stands on the part, yet taking off one end is granted where deleting the
    // whole part was not.
    ASSERT_TRUE(PathEdit::RemoveEndFromJunction(context, r, part, 1, &affected));
    ASSERT_FALSE(affected.empty());
    EXPECT_EQ(affected[0]->NumEnds(), 1u);
    EXPECT_EQ(r.highlightPart.Get(), affected[0].Get());
}

TEST_F(PathDeletionFixture, EndsAreLevelUnlessAnElevatedPartClimbs)
{
    // The limit lies between a rise of 0.09, which still counts as level, and one of 0.15, which
    // does not. A ground part counts as level even with a rise of 1, and a ramp is noticed in
    // either argument.
    const PathPartRef flat = Straight(V3(0, 2, 0), V3(4, 2, 0), 2.0f, false);
    const PathPartRef slight = Straight(V3(0, 2, 0), V3(4, 2.09f, 0), 2.0f, false);
    const PathPartRef ramp = Straight(V3(0, 2, 0), V3(4, 2.15f, 0), 2.0f, false);
    const PathPartRef groundRamp = Straight(V3(0, 0, 0), V3(4, 1, 0), 2.0f, true);
    EXPECT_TRUE(PathEdit::AreEndsLevel(flat, slight));
    EXPECT_FALSE(PathEdit::AreEndsLevel(ramp, flat));
    EXPECT_FALSE(PathEdit::AreEndsLevel(flat, ramp));
    EXPECT_TRUE(PathEdit::AreEndsLevel(flat, groundRamp));
}
} // namespace
