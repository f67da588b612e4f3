// Ride platform joins (ends made and removed) and material inheritance (which types inherit, the
// exit-end rule, the segment chain walk).
#include "PathEditTestFixture.h"
#include "PathRealNetwork.h"

#include "Src/Game/Paths/JoinPathPart.h"
#include "Src/Game/Paths/PathPlatformJoins.h"

using namespace PathsTest;
using namespace Game::PathsLib::PathEditMath;

namespace
{
// Supplies the parts and the edit context that the tests below build on. The edits only fill
// change lists that no test here commits, so an operation's outcome is read from its list and its
// out parameters, while the committed network stays as it was set up.
class PathPlatformFixture : public PathEditFixture
{
protected:
    // A pad of the given join kind with one end, at z = cz - 2 and facing -z. With the default cz
    // of 10 the end lies at z = 8, and tests that attach a path there rely on that position.
    PathPartRef Pad(int32_t kind, const PathType& type, float cz = 10.0f, float endWidth = 2.2f)
    {
        JoinPathPart::Desc d;
        d.type = type;
        d.joinType = kind;
        fArray<PathEdgeElement> edges = JoinPad(0, cz);
        // The closing edge is swapped for an end edge in place, so the edges keep their loop
        // order.
        for (PathEdgeElement& e : edges)
            if (e.closing)
                e = PathEdit::MakeEndEdge(P3(0, 0, cz - 2), P3(0, 0, -1), endWidth, true, 0);
        return PathPartRef(JoinPathPart::Create(edges, d, Builder()).Get());
    }
    // Each call makes a fresh change list, so two contexts share no pending edits. The width also
    // serves as the length.
    PathEditContext Context(float width = 3.0f)
    {
        PathEditContext c(system->CreateChangeList());
        c.pathType = PathType::QueueDefaults();
        c.nWidth = fVector1(width);
        c.nLength = fVector1(width);
        return c;
    }
    // Only the material and the ground extrusion change; the rest, such as the queue flags, comes
    // from the given type, so a recoloured standard type still counts as an ordinary path.
    static PathType Recoloured(const PathType& t, const char* material, const char* kerb)
    {
        PathType out = t;
        out.sMaterialName = SymbolHandle(material);
        out.sGroundExtrusionName = SymbolHandle(kerb);
        return out;
    }
};

TEST_F(PathPlatformFixture, APlatformEndIsMadeAndRemovedAgain)
{
    const PathPartRef platform = Pad(PathJoinPartType_RidePlatform, PathType::QueueDefaults());
    Commit({platform});
    PathEditResult made;
    PathPartRef newPlatform;
    // Starts at 7 so that a call which forgot to write the end index would not pass for one that
    // returned a small valid index.
    uint64_t newEnd = 7;
    ASSERT_TRUE(PathEdit::TryToCreateRidePlatformJoin(Context(), made, platform, V3(3.5f, 0, 10), newPlatform, newEnd));
    ASSERT_TRUE(newPlatform);
    EXPECT_EQ(newPlatform->NumEnds(), platform->NumEnds() + 1);
    EXPECT_TRUE(made.outputChangeList->RemovedParts().Contains(platform.Get()));
    EXPECT_TRUE(made.outputChangeList->AddedParts().Contains(newPlatform.Get()));
    EXPECT_TRUE(made.highlightByEnd);
    EXPECT_EQ(made.highlightPart.Get(), newPlatform.Get());
    EXPECT_GT(newPlatform->EndPos(newEnd)->X(), 2.5f);

    PathEditResult removed;
    PathPartRef after;
    // The removal works on the first edit's list, because the new platform exists only there and
    // was not committed.
    ASSERT_TRUE(PathEdit::TryToRemoveRidePlatformJoin(PathEditContext(made.outputChangeList), removed, newPlatform,
                                                      newEnd, after));
    ASSERT_TRUE(after);
    EXPECT_EQ(after->NumEnds(), platform->NumEnds());
    // The end is gone from the new part, so the highlight is given as the position where it was.
    EXPECT_TRUE(removed.highlightByPosition);
    EXPECT_NEAR(removed.highlightPosition.X(), newPlatform->EndPos(newEnd)->X(), 1e-5f);
}

TEST_F(PathPlatformFixture, APlatformJunctionThatCannotBePlacedWritesNothing)
{
    const PathPartRef platform = Pad(PathJoinPartType_RidePlatform, PathType::QueueDefaults());
    Commit({platform});
    PathEditResult r;
    // Both out parameters start with stale values, so the checks below show that a failed call
    // clears them and does not merely leave them alone.
    PathPartRef out = platform;
    uint64_t end = 5;
    // A junction 40 wide cannot fit on the pad; the same position with the default width of 3
    // succeeds in the test above.
    EXPECT_FALSE(PathEdit::TryToCreateRidePlatformJoin(Context(40.0f), r, platform, V3(3.5f, 0, 10), out, end));
    EXPECT_FALSE(out);
    EXPECT_EQ(end, 0u);
    EXPECT_FALSE(r.outputChangeList);
}

TEST_F(PathPlatformFixture, RemovingAPlatformEndDeletesThePathAttachedThere)
{
    const PathPartRef platform = Pad(PathJoinPartType_RidePlatform, PathType::QueueDefaults(), 10.0f, 3.0f);
    const fVector3 e = Point(*platform->EndPos(0));
    // The queue runs from z = 4 to the platform's end at z = 8 with the same width of 3, and both
    // are committed so that the removal can find it as the attached part.
    const PathPartRef queue = Straight(V3(e.X(), 0, e.Z() - 4), e, 3.0f, true, PathType::QueueDefaults());
    Commit({platform, queue});
    PathEditResult r;
    PathPartRef after;
    ASSERT_TRUE(PathEdit::TryToRemoveRidePlatformJoin(Context(), r, platform, 0, after));
    EXPECT_EQ(after->NumEnds(), 0u);
    EXPECT_TRUE(r.outputChangeList->RemovedParts().Contains(queue.Get()));
    EXPECT_TRUE(r.outputChangeList->RemovedParts().Contains(platform.Get()));
}

TEST_F(PathPlatformFixture, JoinPartsInheritOnlyWithinTheirKindAndExitEndsKeepTheirExtrusions)
{
    const PathType cobbles = Recoloured(PathType::StandardDefaults(), "Cobbles_01", "Kerb_02");
    // A queue join beside an ordinary path: the queue flags differ, nothing is inherited.
    const PathPartRef queueJoin = Pad(PathJoinPartType_FacilityJoin, PathType::QueueDefaults());
    // End 1 lies at z = 8, exactly on the pads' end 0.
    const PathPartRef path = Straight(V3(0, 0, 4), V3(0, 0, 8), 2.2f, true, cobbles);
    PathEditResult r;
    PathJoinInfo info;
    EXPECT_FALSE(PathEdit::UpdateConnectedPartRenderInfo(Context(), r, queueJoin, 0, path, 1, info));
    EXPECT_FALSE(r.outputChangeList);

    const struct
    {
        int32_t kind;
        float endWidth;
        // Both kinds take the path's material, but only the facility join, as wide as the path at
        // 2.2, takes its kerb too; the platform end is 4.0 wide and does not.
        bool extrusions;
    } cases[] = {{PathJoinPartType_FacilityJoin, 2.2f, true}, {PathJoinPartType_RidePlatform, 4.0f, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.kind);
        const PathPartRef join = Pad(c.kind, PathType::StandardDefaults(), 10.0f, c.endWidth);
        PathEditResult inherited;
        PathJoinInfo joined;
        ASSERT_TRUE(PathEdit::UpdateConnectedPartRenderInfo(Context(), inherited, join, 0, path, 1, joined));
        ASSERT_TRUE(joined.joinFromPart);
        const PathType& t = *joined.joinFromPart->GetPathType();
        EXPECT_EQ(t.sMaterialName, cobbles.sMaterialName);
        EXPECT_EQ(t.sGroundExtrusionName == cobbles.sGroundExtrusionName, c.extrusions);
        EXPECT_TRUE(inherited.outputChangeList->AddedParts().Contains(joined.joinFromPart.Get()));
    }
}

TEST_F(PathPlatformFixture, TheRetypeWalkStopsAtJunctionsAndGoesRoundARingOnce)
{
    const PathType cobbles = Recoloured(PathType::StandardDefaults(), "Cobbles_01", "Kerb_02");
    std::vector<PathPartRef> ring = {RingArc(Builder(), 0), RingArc(Builder(), 1), RingArc(Builder(), 2),
                                     RingArc(Builder(), 3)};
    Commit(ring);
    PathChangeListRef list = system->CreateChangeList();
    // The start part is not retyped when the walk leaves it. Going out through end 1 the walk
    // retypes arcs 1, 2 and 3, then reaches arc 0 from its other side and retypes it last, which
    // gives 4; a second round would go on past that.
    PathEdit::RetypeSegmentChain(Context(), cobbles, ring[0], 1, PathPartRef(), *list);
    EXPECT_EQ(list->RemovedParts().Count(), 4u);
    EXPECT_EQ(list->AddedParts().Count(), 4u);
    for (const PathPartRef& p : list->AddedParts().Parts())
        EXPECT_EQ(p->GetPathType()->sMaterialName, cobbles.sMaterialName);

    // A chain that meets a junction stops there.
    const PathPartRef a = Straight(V3(40, 0, 0), V3(44, 0, 0), 2.0f);
    const PathPartRef b = Straight(V3(44, 0, 0), V3(48, 0, 0), 2.0f);
    const PathPartRef run = Straight(V3(48, 0, 0), V3(52, 0, 0), 2.0f);
    // The plain run is only the pattern for the junction, which adds a third end at (50, 0, 1),
    // and is not committed itself.
    const PathPartRef junction = CreateSegmentWithAddedEnd(*static_cast<const PathSplineSegment*>(run.Get()),
                                                           Builder(), 2, V3(50, 0, 1), V3(0, 0, 1), 2.0f, true);
    // Lies beyond the junction, so a walk that passed through would retype it as well.
    const PathPartRef c = Straight(V3(52, 0, 0), V3(56, 0, 0), 2.0f);
    Commit({a, b, junction, c});
    PathChangeListRef chain = system->CreateChangeList();
    PathEdit::RetypeSegmentChain(Context(), cobbles, a, 1, PathPartRef(), *chain);
    // Only b counts: a is the start, and the walk ends before the junction without retyping it.
    EXPECT_EQ(chain->RemovedParts().Count(), 1u);
    EXPECT_TRUE(chain->RemovedParts().Contains(b.Get()));
}
} // namespace
