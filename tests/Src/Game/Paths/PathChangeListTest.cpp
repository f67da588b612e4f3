// Change lists against a path system: the cached commit check (hulls, added parts, footprint,
// join targets), the frozen preview answer, the overlay and undo steps that move the revision and
// restore connections.
#include "Src/Game/Paths/PathChangeList.h"

#include "PathGroundFake.h"
#include "PathTestPart.h"
#include "PathWorldFake.h"
#include "PathsTestFixture.h"
#include "Src/Game/Paths/PathSystem.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "tests/support/CapturedLogLines.h"

#include <atomic>
#include <random>
#include <thread>
#include <set>

using namespace PathsTest;
using Kestro::Undo::CompletionView;

namespace
{
// Gives each test an empty path system over a fake world and a fake ground, with helpers to build
// segments on a line, commit a list and ask what an end is linked to.
class PathChangeListFixture : public PathsFixture
{
protected:
    void SetUp() override
    {
        PathsFixture::SetUp();
        system = std::make_unique<PathSystem>(7, &world, &ground);
        system->SetVoxelTerrain(ground.terrain);
    }
    // The system was given pointers to both fakes, so it goes first, while they are still alive;
    // the world's entries are emptied before the base fixture is torn down.
    void TearDown() override
    {
        system.reset();
        world.entries.clear();
        PathsFixture::TearDown();
    }

    // A unit segment along x from (k, 0, 0) to (k + 1, 0, 0): neighbours share one end point.
    static PathPartRef Segment(int k, bool grounded = true, float y = 0.0f)
    {
        // The arguments act as centre x, centre z, half sizes in x and z, then height. For k = 2
        // the piece covers x 2 to 3 and z -0.5 to 0.5, with end 0 at x = 2 and end 1 at x = 3.
        TestPartDesc d = RectanglePart(float(k) + 0.5f, 0.0f, 0.5f, 0.5f, y);
        d.grounded = grounded;
        d.kind = PathPartType_SplineSegment;
        return TestPathPart::Make(d);
    }

    // Takes the previewed route to a commit and reports nothing back, so tests that depend on the
    // commit check the revision or the connections afterwards.
    void Commit(const PathChangeListRef& list)
    {
        list->Preview(CompletionView());
        list->CommitPreview(CompletionView());
    }

    // A null expected part means the end must be open. With a list the question is answered as if
    // its changes were applied; without one it concerns the committed network alone.
    bool Connected(const PathPartRef& a, uint64_t end, const PathPartRef& expected,
                   const PathChangeList* list = nullptr)
    {
        PathPartRef other;
        uint64_t otherEnd = 0;
        const bool found = system->GetConnectedPart(a, end, other, otherEnd, list);
        return expected ? found && other == expected : !found;
    }

    // Both fakes are declared before the system, so they are destroyed after it even if TearDown
    // did not reset it.
    PathWorldFake world;
    PathGroundFake ground;
    std::unique_ptr<PathSystem> system;
};
} // namespace

TEST_F(PathChangeListFixture, EmptyListCommitsAndCollidesWithNothing)
{
    PathChangeListRef list = system->CreateChangeList();
    EXPECT_TRUE(list->CanCommit());
    EXPECT_TRUE(list->GetCollidingEntities().empty());
    EXPECT_FALSE(list->IsColliding());
    // The preview check answers Yes although Preview was never called on this list.
    EXPECT_EQ(list->CanCommitPreview(), Kestro::Undo::CommitCheck::Yes);
}

TEST_F(PathChangeListFixture, ObstacleHullsBlockAndRemovingThePartClearsTheRefusal)
{
    // The box spans x 2.2 to 2.4, inside Segment(2) and clear of Segment(0) at 0 to 1, so exactly
    // one of the two parts is refused.
    world.AddObstacle(55, P3(2.2f, 0, -0.2f), P3(2.4f, 1, 0.2f));
    PathChangeListRef list = system->CreateChangeList();
    PathPartRef blocked = Segment(2);
    list->AddPathPart(Segment(0), true);
    list->AddPathPart(blocked, true);
    EXPECT_FALSE(list->CanCommit());
    EXPECT_EQ(list->GetCollidingEntities(), std::unordered_set<EntityID>{55});
    EXPECT_TRUE(list->IsColliding());
    EXPECT_EQ(list->CanCommitPreview(), Kestro::Undo::CommitCheck::No);

    // The refusal has already been computed and cached, so taking out the blocked part has to
    // discard it, together with the colliding entity.
    list->RemovePathPart(blocked);
    EXPECT_TRUE(list->CanCommit());
    EXPECT_FALSE(list->IsColliding());
    EXPECT_EQ(list->AddedParts().Count(), 1u);
}

TEST_F(PathChangeListFixture, CrossingAddedPartsRefuseWithoutCollidingEntities)
{
    PathChangeListRef list = system->CreateChangeList();
    // A 6 by 2 and a 2 by 6 rectangle share the middle 2 by 2 square. The conflict lies inside the
    // list, so there is no entity to report: a list can be refused while IsColliding is false.
    list->AddPathPart(TestPathPart::Make(RectanglePart(0, 0, 3, 1)), true);
    list->AddPathPart(TestPathPart::Make(RectanglePart(0, 0, 1, 3)), true);
    EXPECT_FALSE(list->CanCommit());
    EXPECT_TRUE(list->GetCollidingEntities().empty());
    EXPECT_FALSE(list->IsColliding());
}

// Grounded parts must fit the terrain footprint; raised parts are not tested against it.
TEST_F(PathChangeListFixture, GroundedPartsOnASteepSlopeAreRefused)
{
    // The slope starts at x = 10, so the piece at 2 lies on flat ground and the one at 12 lies
    // fully on the slope.
    ground.slopeMinX = 10.0f;
    ground.slopeMaxX = 20.0f;
    ground.slopeRise = 1.0f;  // 45 degrees, steeper than atan(0.58)
    struct Case
    {
        int at;
        bool grounded;
        bool allowed;
    } cases[] = {{2, true, true}, {12, true, false}, {12, false, true}};
    // The last two cases use the same place and differ only in grounded, which shows that the flag
    // alone decides whether the slope matters.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.at);
        PathChangeListRef list = system->CreateChangeList();
        list->AddPathPart(Segment(c.at, c.grounded), true);
        EXPECT_EQ(list->CanCommit(), c.allowed);
    }
    ground.slopeRise = 0.5f;  // gentler than the limit
    // A new list is asked after the ground changes, so no answer cached under the steep slope can
    // be returned.
    PathChangeListRef gentle = system->CreateChangeList();
    gentle->AddPathPart(Segment(12), true);
    EXPECT_TRUE(gentle->CanCommit());
}

// A refused preview logs one warning naming the first refused part and why; an accepted one logs
// nothing. Crossing parts refuse each other, so the first of them is named.
TEST_F(PathChangeListFixture, ARefusedPreviewLogsOneLineNamingThePartAndTheReason)
{
    // Each hazard has its own stretch of the line: the obstacle touches only Segment(12), and the
    // slope from 30 to 40 only Segment(32). A case can therefore fail for one reason only.
    world.AddObstacle(55, P3(12.2f, 0, -0.2f), P3(12.4f, 1, 0.2f));
    ground.slopeMinX = 30.0f;
    ground.slopeMaxX = 40.0f;
    ground.slopeRise = 1.0f;
    struct Case
    {
        const char* name;
        // Added after Segment(0), so it is reported as part 2 of 2. In the crossing case
        // Segment(0) overlaps it too and comes first in the list, which is why part 1 is named
        // there.
        PathPartRef second;
        const char* expected;  // null: accepted
    } cases[] = {
        {"accepted", Segment(2), nullptr},
        {"obstacle", Segment(12), "part 2 of 2 (segment, grounded) at (12.5, 0.0, 0.0): it collides with entity 55"},
        {"crossing", TestPathPart::Make(RectanglePart(0.5f, 0, 0.5f, 3)),
         "part 1 of 2 (segment, grounded) at (0.5, 0.0, 0.0): it overlaps another part of the same change"},
        {"steep", Segment(32), "part 2 of 2 (segment, grounded) at (32.5, 0.0, 0.0): the ground under it is too steep"},
        {"raised over the slope", Segment(32, false), nullptr},
    };
    for (Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Created anew for each case and before the preview, so the lines counted belong to this
        // case alone.
        CapturedLogLines refusals("Path change refused");
        PathChangeListRef list = system->CreateChangeList();
        list->AddPathPart(Segment(0), true);
        list->AddPathPart(c.second, true);
        list->Preview(CompletionView());
        // Ends the preview before the next case starts its own. The reason is read after this
        // point, so DescribeRefusal has to work on a list that is no longer previewed.
        list->CancelPreview(CompletionView());
        if (!c.expected)
        {
            EXPECT_TRUE(refusals.Lines().empty());
            EXPECT_TRUE(list->DescribeRefusal().IsEmpty());
            continue;
        }
        // Exactly one line is allowed across both calls, so cancelling a refused preview must not
        // log the refusal again.
        ASSERT_EQ(refusals.Lines().size(), 1u);
        EXPECT_NE(refusals.Lines()[0].find(c.expected), std::string::npos) << refusals.Lines()[0];
        EXPECT_NE(std::string(list->DescribeRefusal().CStr()).find(c.expected), std::string::npos);
    }
}

// A hit on the ride a join part joins (or anything below it) blocks neither the join part nor,
// while the join part is in the list, the other added parts.
TEST_F(PathChangeListFixture, HitsOnTheOwnerAJoinPartJoinsDoNotBlock)
{
    const EntityID ride = 300, booth = 301;
    // The obstacle belongs to the booth while the join part targets the ride, so the check has to
    // climb from 301 to its parent 300 to recognise the hit as harmless.
    world.parents[booth] = ride;
    // The box straddles x = 0, where the segment (-1 to 0) and the join part (0 to 0.5) meet, so
    // it hits both of them.
    world.AddObstacle(booth, P3(-0.2f, 0, -0.2f), P3(0.2f, 1, 0.2f));

    TestPartDesc joinDesc = RectanglePart(0.25f, 0, 0.25f, 0.5f);
    joinDesc.kind = PathPartType_JoinPart;
    joinDesc.joinKind = PathJoinPartType_RideEntranceBooth;
    PathPartRef join = TestPathPart::Make(joinDesc);
    world.joinTargets[join.Get()] = ride;
    PathPartRef segment = TestPathPart::Make(RectanglePart(-0.5f, 0, 0.5f, 0.5f));

    PathChangeListRef alone = system->CreateChangeList();
    // The baseline: without the join part in the list, the same segment is refused because of the
    // booth.
    alone->AddPathPart(segment, true);
    EXPECT_FALSE(alone->CanCommit());

    PathChangeListRef withJoin = system->CreateChangeList();
    withJoin->AddPathPart(segment, true);
    // The join part comes second, yet it also lifts the booth's hit on the segment added before
    // it.
    withJoin->AddPathPart(join, true);
    EXPECT_TRUE(withJoin->CanCommit());

    // A hit on something else still blocks the join part.
    world.AddObstacle(400, P3(0.3f, 0, -0.1f), P3(0.4f, 1, 0.1f));
    PathChangeListRef other = system->CreateChangeList();
    other->AddPathPart(join, true);
    EXPECT_FALSE(other->CanCommit());
    // Entity 400 has no parent and is not the join target. The booth is still hit as well, but
    // being exempt it must not appear in the set.
    EXPECT_EQ(other->GetCollidingEntities(), std::unordered_set<EntityID>{400});
}

// While previewed the answer is frozen against world changes, but a change of the list itself is
// answered afresh on every call, and CopyFrom into a frozen list takes the new contents' answer.
TEST_F(PathChangeListFixture, AChangedPreviewedListAnswersItsNewResultOnEveryCall)
{
    PathChangeListRef list = system->CreateChangeList();
    list->AddPathPart(Segment(0), true);
    list->Preview(CompletionView());
    EXPECT_TRUE(list->CanCommit());
    // Placed in the middle of Segment(0), so a fresh check would refuse the list; the answer stays
    // true only because it was fixed by Preview.
    world.AddObstacle(60, P3(0.4f, 0, -0.1f), P3(0.6f, 1, 0.1f));
    EXPECT_TRUE(list->CanCommit());  // frozen against the world

    // Segment(3) is clear of everything itself. The refusal comes from Segment(0), so the whole
    // list is tested again and not just the new part. Asking twice catches a second call that
    // falls back to the old frozen answer.
    list->AddPathPart(Segment(3), true);  // the list changes: the obstacle now counts
    EXPECT_FALSE(list->CanCommit());
    EXPECT_FALSE(list->CanCommit());
    EXPECT_EQ(list->CanCommitPreview(), Kestro::Undo::CommitCheck::No);

    PathChangeListRef clean = system->CreateChangeList();
    clean->AddPathPart(Segment(5), true);
    // The copy replaces the contents, so Segment(0), which the obstacle blocks, is gone and only
    // Segment(5) is judged.
    list->CopyFrom(*clean);
    EXPECT_TRUE(list->CanCommit());
    EXPECT_TRUE(list->CanCommit());

    PathChangeListRef blocked = system->CreateChangeList();
    blocked->AddPathPart(Segment(0), true);
    // Now the other way round: the obstacle counts again, and the positive answer from the
    // previous contents must not survive the copy.
    list->CopyFrom(*blocked);
    EXPECT_FALSE(list->CanCommit());
    EXPECT_FALSE(list->CanCommit());

    // Cancelling has to release both sides: the system's pointer to the previewed list and the
    // list's own frozen flag.
    list->CancelPreview(CompletionView());
    EXPECT_EQ(system->PreviewList(), nullptr);
    EXPECT_FALSE(list->IsFrozen());
}

// Parts are compared by identity here, so an undo has to bring back the very piece b and not an
// equal one in the same place.
TEST_F(PathChangeListFixture, CommitUndoAndRedoMoveTheRevisionAndRestoreConnections)
{
    PathPartRef a = Segment(0), b = Segment(1), c = Segment(2);
    PathChangeListRef first = system->CreateChangeList();
    // A new list takes the system's revision at its creation: 0 here, and 1 for the swap created
    // after the first commit.
    EXPECT_EQ(first->Revision(), 0u);
    first->AddPathParts({a, b, c});
    Commit(first);
    EXPECT_EQ(system->Revision(), 1u);
    EXPECT_TRUE(Connected(a, 1, b));
    EXPECT_TRUE(Connected(b, 0, a));
    EXPECT_TRUE(Connected(b, 1, c));
    // Nothing starts at x = 3, so the last end of the row stays open.
    EXPECT_TRUE(Connected(c, 1, nullptr));

    // Replace b by a new piece b2.
    PathPartRef b2 = Segment(1);
    PathChangeListRef swap = system->CreateChangeList();
    EXPECT_EQ(swap->Revision(), 1u);
    // b is removed first so that the ends of a at x = 1 and c at x = 2 are open when b2 is added
    // with connect.
    swap->RemovePathPart(b);
    swap->AddPathPart(b2, true);
    // Through the list: b is gone, b2 joins a and c.
    EXPECT_TRUE(Connected(a, 1, b2, swap.Get()));
    EXPECT_TRUE(Connected(b2, 1, c, swap.Get()));
    Commit(swap);
    EXPECT_EQ(system->Revision(), 2u);
    EXPECT_FALSE(system->IsCommitted(b.Get()));
    EXPECT_TRUE(Connected(a, 1, b2));
    EXPECT_TRUE(Connected(c, 0, b2));

    // Undo steps the revision back from 2 to 1 instead of counting on to 3, and a and c must point
    // at b again from their own side as well.
    swap->Undo(CompletionView());
    EXPECT_EQ(system->Revision(), 1u);
    EXPECT_TRUE(system->IsCommitted(b.Get()));
    EXPECT_FALSE(system->IsCommitted(b2.Get()));
    EXPECT_TRUE(Connected(a, 1, b));
    EXPECT_TRUE(Connected(c, 0, b));
    EXPECT_TRUE(Connected(b, 1, c));

    // Calling Do on an undone list is the redo; it needs no new preview.
    swap->Do(CompletionView());
    EXPECT_EQ(system->Revision(), 2u);
    EXPECT_TRUE(Connected(a, 1, b2));
    EXPECT_TRUE(Connected(b2, 0, a));
    EXPECT_EQ(system->CommittedCount(), 3u);
    // The world must hold one entry per committed part (a, b2 and c), with nothing left over from
    // b after the swap, undo and redo.
    EXPECT_EQ(world.entries.size(), 3u);
}

// A list committed by Do without a preview (as a general undo list runs it) undoes as cleanly as
// a previewed one: the neighbours of a restored part are linked to it again.
TEST_F(PathChangeListFixture, UndoAfterACommitWithoutPreviewRestoresConnections)
{
    PathPartRef a = Segment(0), b = Segment(1), c = Segment(2);
    PathChangeListRef first = system->CreateChangeList();
    first->AddPathParts({a, b, c});
    // Do is called directly, so the connections needed for the undo have to be recorded by the
    // commit itself and not by an earlier Preview.
    first->Do(CompletionView());
    PathChangeListRef swap = system->CreateChangeList();
    PathPartRef b2 = Segment(1);
    swap->RemovePathPart(b);
    swap->AddPathPart(b2, true);
    swap->Do(CompletionView());
    EXPECT_TRUE(Connected(a, 1, b2));
    swap->Undo(CompletionView());
    EXPECT_TRUE(Connected(a, 1, b));
    EXPECT_TRUE(Connected(c, 0, b));
    swap->Do(CompletionView());
    EXPECT_TRUE(Connected(a, 1, b2));
    EXPECT_TRUE(Connected(c, 0, b2));
    // The revision went 1, 2, back to 1 and up to 2 again.
    EXPECT_EQ(system->Revision(), 2u);
}

// Through a list that removes the linked part the end is open until a part added with connect
// takes it; a preview copy keeps the frozen flag only when asked.
TEST_F(PathChangeListFixture, ListsSeeReplacementsAndCopiesKeepWhatTheyAreAskedTo)
{
    PathPartRef a = Segment(0), b = Segment(1);
    PathChangeListRef first = system->CreateChangeList();
    first->AddPathParts({a, b});
    Commit(first);
    PathChangeListRef list = system->CreateChangeList();
    list->RemovePathPart(b);
    PathPartRef other;
    uint64_t end = 0;
    // The committed link from a to b still exists, but seen through a list that removes b the end
    // of a is open.
    EXPECT_FALSE(system->GetConnectedPart(a, 1, other, end, list.Get()));
    PathPartRef replacement = Segment(1);
    list->AddPathPart(replacement, true);
    EXPECT_TRUE(Connected(a, 1, replacement, list.Get()));
    EXPECT_TRUE(Connected(replacement, 0, a, list.Get()));
    EXPECT_TRUE(Connected(a, 1, b));  // the committed network is untouched

    // Set before the copies are made, so the unfrozen copy can show that this flag travels with
    // the contents while the frozen one does not.
    list->SetFromDeleteOperation(true);
    list->Preview(CompletionView());
    EXPECT_EQ(system->PreviewList(), list.Get());
    // Both copies come from the same previewed list; the argument alone decides whether the frozen
    // flag is carried over.
    PathChangeListRef drawn = list->CreateCopy(true);
    PathChangeListRef scripted = list->CreateCopy(false);
    EXPECT_TRUE(drawn->IsFrozen());
    EXPECT_FALSE(scripted->IsFrozen());
    EXPECT_TRUE(scripted->IsFromDeleteOperation());
    EXPECT_EQ(scripted->AddedParts().Count(), 1u);
    EXPECT_EQ(scripted->RemovedParts().Count(), 1u);
    // Clearing with another list still clears the preview.
    system->ClearPreviewChangeList(scripted.Get());
    EXPECT_EQ(system->PreviewList(), nullptr);
}

TEST_F(PathChangeListFixture, ReAddingARemovedCommittedPartOnlyUndoesItsRemoval)
{
    PathPartRef a = Segment(0);
    PathChangeListRef first = system->CreateChangeList();
    first->AddPathPart(a, true);
    Commit(first);
    PathChangeListRef list = system->CreateChangeList();
    list->RemovePathPart(a);
    EXPECT_EQ(list->RemovedParts().Count(), 1u);
    // The part is already committed, so adding it back cancels the removal instead of listing it
    // as added. Both sets end up empty and the list changes nothing.
    list->AddPathPart(a, true);
    EXPECT_TRUE(list->RemovedParts().IsEmpty());
    EXPECT_TRUE(list->AddedParts().IsEmpty());
    // Removing a part that is neither committed nor added does nothing.
    list->RemovePathPart(Segment(4));
    EXPECT_FALSE(list->ChangesAnything());
}

// Ends meet within 0.001 horizontally and under 3 in height.
TEST_F(PathChangeListFixture, EndsConnectAcrossHeightDifferencesBelowThree)
{
    // The two values sit on either side of the limit, which is exclusive: 2.9 connects and exactly
    // 3.0 does not.
    for (float rise : {2.9f, 3.0f})
    {
        SCOPED_TRACE(rise);
        PathChangeListRef list = system->CreateChangeList();
        PathPartRef low = Segment(0, false);
        PathPartRef high = Segment(1, false, rise);
        // The raised segment's first end lies at the same x and z as the low one's second end.
        list->AddPathPart(low, true);
        list->AddPathPart(high, true);
        // Read through the list, so linking is tested without committing anything.
        EXPECT_EQ(Connected(low, 1, high, list.Get()), rise < 3.0f);
    }
}

TEST_F(PathChangeListFixture, PartGroupsFollowConnectedPartsOfOneParent)
{
    // The parent itself is never added to the list; the children are grouped by pointing at the
    // same parent part.
    PathPartRef parent = Segment(20);
    auto child = [&](int k) {
        TestPartDesc d = RectanglePart(float(k) + 0.5f, 0.0f, 0.5f, 0.5f);
        d.kind = PathPartType_SplineSegment;
        d.parent = parent;
        return TestPathPart::Make(d);
    };
    // d touches c at x = 3, but it has no parent, so connection alone does not bring it into the
    // group.
    PathPartRef a = child(0), b = child(1), c = child(2), d = Segment(3);
    PathChangeListRef list = system->CreateChangeList();
    list->AddPathParts({a, b, c, d});
    const std::vector<PathPartRef> group = list->GetPartGroup(b);
    ASSERT_EQ(group.size(), 3u);
    // The part asked about comes first. The order of the others is not promised, so they are
    // compared as a set.
    EXPECT_EQ(group[0], b);
    EXPECT_EQ(std::set<const IPathPart*>({group[1].Get(), group[2].Get()}),
              std::set<const IPathPart*>({a.Get(), c.Get()}));
    EXPECT_EQ(list->GetPartGroup(d).size(), 1u);  // no parent: the part alone

    list->AddPathPartToCollisions(a);
    // Marking a pulls in its whole group of three, and the list counts as colliding without any
    // entity being hit.
    EXPECT_EQ(list->CollisionParts().Count(), 3u);
    EXPECT_TRUE(list->IsColliding());
    // Unmarking through c, a different member than the one marked, clears the whole group again.
    list->RemovePathPartFromCollisions(c);
    EXPECT_TRUE(list->CollisionParts().IsEmpty());
}

TEST_F(PathChangeListFixture, FindPartPrefersTheListsPartsAndSkipsRemovedOnes)
{
    PathPartRef committed = Segment(0);
    PathChangeListRef first = system->CreateChangeList();
    first->AddPathPart(committed, true);
    Commit(first);

    PathPartRef found;
    // Starts at a value no end can have here, so the check for 1 shows that FindPart wrote it: x =
    // 0.9 is nearer to the end at 1 than to the one at 0.
    uint64_t end = 9;
    EXPECT_TRUE(system->FindPart(P3(0.9f, 0, 0), found, end, nullptr));
    EXPECT_EQ(found, committed);
    EXPECT_EQ(end, 1u);

    PathChangeListRef list = system->CreateChangeList();
    // Covers x -1.5 to 2.5 and so lies over the committed segment; the query point is inside both
    // parts and only precedence decides.
    PathPartRef wide = TestPathPart::Make(RectanglePart(0.5f, 0, 2, 2));
    list->AddPathPart(wide, false);
    EXPECT_TRUE(system->FindPart(P3(0.5f, 0, 0), found, end, list.Get()));
    EXPECT_EQ(found, wide);
    // The last argument leaves one part out of the search, and the committed segment below is
    // found instead.
    EXPECT_TRUE(system->FindPart(P3(0.5f, 0, 0), found, end, list.Get(), wide.Get()));
    EXPECT_EQ(found, committed);

    PathChangeListRef removing = system->CreateChangeList();
    removing->RemovePathPart(committed);
    EXPECT_FALSE(system->FindPart(P3(0.5f, 0, 0), found, end, removing.Get()));
}

TEST_F(PathChangeListFixture, JoinPartCommitsAndRemovalsArePosted)
{
    TestPartDesc d = RectanglePart(0, 0, 1, 1);
    d.kind = PathPartType_JoinPart;
    d.joinKind = PathJoinPartType_FacilityJoin;
    PathPartRef join = TestPathPart::Make(d);
    PathChangeListRef list = system->CreateChangeList();
    list->AddPathPart(join, true);
    Commit(list);
    list->Undo(CompletionView());
    // Exactly two posts, one for the commit and one for the undo: the preview that Commit runs
    // first must not post anything.
    ASSERT_EQ(world.posts.size(), 2u);
    EXPECT_TRUE(world.posts[0].added);
    EXPECT_FALSE(world.posts[0].loaded);
    EXPECT_FALSE(world.posts[1].added);
}

// Random commits, undos and redos of unit segments on a line: the committed connections always
// equal the brute-force pairing of coinciding ends, and are symmetric.
TEST_F(PathChangeListFixture, RandomCommitsUndosAndRedosKeepConnectionsEqualToBruteForce)
{
    constexpr int kSlots = 24;
    // A fixed seed repeats the same sequence on every run, so a failing step number can be
    // reproduced.
    std::mt19937 rng(11);
    std::vector<PathChangeListRef> done;
    std::vector<PathChangeListRef> undone;
    std::map<int, PathPartRef> bySlot;  // committed segments by position
    // A segment's centre is at k + 0.5, so rounding down gives its slot.
    auto slotOf = [](const IPathPart* p) { return int(std::floor(p->Centre()->X())); };

    for (int step = 0; step < 1000; ++step)
    {
        const unsigned op = rng() % 10;
        // With nothing to undo, every draw becomes a new change; otherwise about six in ten do,
        // two undo and two redo.
        if (op < 6 || done.empty())
        {
            PathChangeListRef list = system->CreateChangeList();
            const int changes = 1 + int(rng() % 4);
            for (int c = 0; c < changes; ++c)
            {
                const int k = int(rng() % kSlots);
                PathPartRef found;
                uint64_t end = 0;
                // The search goes through the list, so a slot drawn twice toggles within one
                // change: a part just added is taken out again, and a removed one is replaced by a
                // new segment.
                if (system->FindPart(P3(float(k) + 0.5f, 0, 0), found, end, list.Get()))
                    list->RemovePathPart(found);
                else
                    list->AddPathPart(Segment(k), true);
            }
            // Segments in different slots only touch at their ends and no slot is filled twice, so
            // a refusal here would be a false one.
            ASSERT_TRUE(list->CanCommit());
            if (!list->ChangesAnything())
                continue;  // an empty commit moves nothing, not even the revision
            // A new commit empties the redo stack, because undone lists were made against a
            // network that no longer exists.
            Commit(list);
            done.push_back(list);
            undone.clear();
        }
        else if (op < 8)
        {
            // Lists are undone strictly last first and redone in reverse, so each one meets the
            // network state it was made for.
            done.back()->Undo(CompletionView());
            undone.push_back(done.back());
            done.pop_back();
        }
        else if (!undone.empty())
        {
            undone.back()->Do(CompletionView());
            done.push_back(undone.back());
            undone.pop_back();
        }
        // Commits and redos add one and undos take one away, so the revision equals the number of
        // lists in force.
        ASSERT_EQ(system->Revision(), done.size());

        bySlot.clear();
        for (const PathPartRef& p : system->CommittedParts())
            bySlot[slotOf(p.Get())] = p;
        // Two parts in the same slot would share one map key, so a difference in size reveals a
        // duplicate.
        ASSERT_EQ(bySlot.size(), system->CommittedCount());
        // The expected links come from the occupied slots alone: with 3, 4 and 6 filled, part 4
        // has 3 on its left and an open right end.
        for (const auto& [k, p] : bySlot)
        {
            auto left = bySlot.find(k - 1);
            auto right = bySlot.find(k + 1);
            ASSERT_TRUE(Connected(p, 0, left == bySlot.end() ? PathPartRef() : left->second)) << step;
            ASSERT_TRUE(Connected(p, 1, right == bySlot.end() ? PathPartRef() : right->second)) << step;
        }
        // Checks the stored table itself for symmetry, in addition to the queries above.
        for (const auto& [key, entry] : system->Connections())
            for (uint64_t i = 0; i < entry.ends.size(); ++i)
                if (entry.ends[i])
                {
                    auto back = system->Connections().find(entry.ends[i].Get());
                    ASSERT_NE(back, system->Connections().end());
                    // Picks the neighbour's end that lies nearest to this one; the neighbour's
                    // entry must name this part at that same end.
                    const uint64_t j = entry.ends[i]->FindClosestEnd(*entry.part->EndPos(i));
                    ASSERT_EQ(back->second.ends[j], entry.part) << step;
                }
    }
}

// The commit check writes the list's caches; asked from several threads at once, every thread
// gets the same answer and the same colliding entities.
TEST_F(PathChangeListFixture, ConcurrentCommitChecksAgree)
{
    // Spans x 3.2 to 3.4, so of the six segments only Segment(3) is hit, and the right answer is
    // always a refusal with entity 77.
    world.AddObstacle(77, P3(3.2f, 0, -0.2f), P3(3.4f, 1, 0.2f));
    PathChangeListRef list = system->CreateChangeList();
    for (int k = 0; k < 6; ++k)
        list->AddPathPart(Segment(k), true);
    // Threads only count mismatches; the total is checked once, after all of them have been
    // joined.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i)
            {
                if (list->CanCommit())
                    wrong.fetch_add(1);
                if (list->GetCollidingEntities() != std::unordered_set<EntityID>{77})
                    wrong.fetch_add(1);
                // Now and then each thread also checks a part that is not in the list, which must
                // not disturb the list's cached answer. Adding t spreads these calls: thread 0
                // makes one at i = 0, thread 1 at i = 49.
                if ((i + t) % 50 == 0)
                    list->CanCommitPart(Segment(8), {});
            }
        });
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(PathChangeListFixture, EditContextsDefaultsAndStoredCopies)
{
    PathChangeListRef list = system->CreateChangeList();
    // The context takes its path system from the list it is given.
    PathEditContext context(list);
    EXPECT_EQ(context.pathSystem, system.get());
    EXPECT_EQ(context.nSteps, 2);
    EXPECT_TRUE(context.bLengthFixed && context.bRelativeSnap && context.bKeepCurve && context.bFollowCam);
    EXPECT_FALSE(context.bAngleSnapEnabled || context.bFollowRot);
    EXPECT_TRUE(context.pathType.sTypeName.IsNull());

    // The path type decides which of the two stored contexts StorePathEditContext replaces.
    context.pathType = PathType::QueueDefaults();
    context.nWidth = fVector1(3.0f);
    system->StorePathEditContext(context);
    EXPECT_FLOAT_EQ(system->QueueContext().nWidth.X(), 3.0f);
    EXPECT_FLOAT_EQ(system->PathContext().nWidth.X(), 0.0f);  // the path context is untouched
    EXPECT_NE(system->QueueContext().changeList, list);      // never the caller's list
    EXPECT_TRUE(system->QueueContext().changeList->AddedParts().IsEmpty());
    EXPECT_EQ(system->QueueContext().pathSystem, system.get());

    PathEditResult result;
    PathPartRef part = Segment(0);
    result.SetHighlight(part, P3(1, 2, 3), P3(1, 0, 0));
    // Highlighting by end switches off highlighting by position, but the position set before stays
    // in place.
    result.SetHighlightEnd(part, 1);
    EXPECT_TRUE(result.highlightByEnd);
    EXPECT_FALSE(result.highlightByPosition);
    EXPECT_FLOAT_EQ(result.highlightPosition.Y(), 2.0f);  // kept
    EXPECT_EQ(result.highlightEnd, 1);
}

TEST_F(PathChangeListFixture, RegionSearchFindsCommittedAndListPartsInThePlacedPrism)
{
    PathPartRef near = Segment(0), far = Segment(10);
    PathChangeListRef first = system->CreateChangeList();
    first->AddPathParts({near, far});
    Commit(first);

    PathOutline square;
    // A unit square around the origin in its own space; the transform below moves it to x 0 to 1,
    // so the far part at 10 to 11 is out of reach.
    for (const fVector3& p : {P3(-0.5f, 0, -0.5f), P3(0.5f, 0, -0.5f), P3(0.5f, 0, 0.5f), P3(-0.5f, 0, 0.5f)})
        square.PushBack(p);
    fTransformQ at{fQuaternion::Identity(), fVector3(0.5f, 0.0f, 0.0f, 0.0f)};  // over segment 0

    PathPartSet found;
    system->FindPartsInRegion(found, square, 1.0f, at, nullptr, nullptr);
    EXPECT_EQ(found.Count(), 1u);
    EXPECT_TRUE(found.Contains(near.Get()));

    PathChangeListRef list = system->CreateChangeList();
    // Covers z 0.3 to 0.9, with its centre outside the square, which ends at z = 0.5. It is found
    // because it overlaps the region, not because its centre lies inside.
    PathPartRef added = TestPathPart::Make(RectanglePart(0.5f, 0.6f, 0.3f, 0.3f));
    list->AddPathPart(added, false);
    list->RemovePathPart(near);
    PathPartSet throughList;
    system->FindPartsInRegion(throughList, square, 1.0f, at, list.Get(), nullptr);
    // The removed segment is still committed, but the search through the list has to leave it out
    // and report only the added part.
    EXPECT_EQ(throughList.Count(), 1u);
    EXPECT_TRUE(throughList.Contains(added.Get()));
    PathPartSet excluding;
    // With the added part excluded and the committed one removed by the list, nothing is left in
    // the region.
    system->FindPartsInRegion(excluding, square, 1.0f, at, list.Get(), added.Get());
    EXPECT_TRUE(excluding.IsEmpty());
}
