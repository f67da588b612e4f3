// The geometry step's payloads: a commit posts its parts in state 0 (a removal-only commit its
// dropped parts), grounded parts go onto the terrain as decals per state; previewing, replacing,
// cancelling and committing lists always come back to the committed look, with the spatial
// entries' shape flags 1, 256 and 512; a refused preview draws what it removes in state 2.
#include "Src/Game/Paths/PathGeometryUpdates.h"

#include "PathRenderFake.h"
#include "PathTestPart.h"
#include "PathWorldFake.h"
#include "PathsTestFixture.h"
#include "Src/Game/Paths/PathSystem.h"

using namespace PathsTest;

namespace
{
class PathGeometryUpdatesFixture : public PathsFixture
{
protected:
    void SetUp() override
    {
        PathsFixture::SetUp();
        world = std::make_unique<PathWorldFake>();
        system = std::make_unique<PathSystem>(7, world.get());
        system->Geometry().SetServices(&render);
        system->SetVoxelTerrain(9);
        ground = Part(0.0f, true);
        raised = Part(10.0f, false);
        Commit({ground, raised});
        system->UpdateChangedPartGeometry();
    }
    void TearDown() override
    {
        ground.Release();
        raised.Release();
        render.payloads.clear();
        system.reset();
        world.reset();
        PathsFixture::TearDown();
    }

    static PathPartRef Part(float x, bool grounded)
    {
        TestPartDesc d = RectanglePart(x, 0.0f, 1.0f, 1.0f);
        d.grounded = grounded;
        return TestPathPart::Make(d);
    }
    PathChangeListRef List(const std::vector<PathPartRef>& add, const std::vector<PathPartRef>& remove = {})
    {
        PathChangeListRef list = system->CreateChangeList();
        for (const PathPartRef& p : remove)
            list->RemovePathPart(p);
        for (const PathPartRef& p : add)
            list->AddPathPart(p, false);
        return list;
    }
    void Commit(const std::vector<PathPartRef>& add, const std::vector<PathPartRef>& remove = {})
    {
        List(add, remove)->Do(Kestro::Undo::CompletionView());
    }
    const PathGeometryUpdatePayload& Last() const { return *render.payloads.back(); }
    static int32_t State(const PathGeometryUpdatePayload& p, const PathPartRef& part)
    {
        auto it = p.states.find(part.Get());
        return it == p.states.end() ? -1 : it->second.second;
    }
    static int32_t Visible(const PathGeometryUpdatePayload& p, const PathPartRef& part)
    {
        auto it = p.visibility.find(part.Get());
        return it == p.visibility.end() ? -1 : it->second.second;
    }

    PathRenderFake render;
    std::unique_ptr<PathWorldFake> world;
    std::unique_ptr<PathSystem> system;
    PathPartRef ground, raised;
};
} // namespace

TEST_F(PathGeometryUpdatesFixture, CommitsPostTheirPartsAndPaintGroundedOnes)
{
    ASSERT_EQ(render.payloads.size(), 1u);
    EXPECT_EQ(Last().preview, 0);
    EXPECT_EQ(State(Last(), ground), 0);
    EXPECT_EQ(State(Last(), raised), 0);
    EXPECT_EQ(Visible(Last(), raised), 1);
    EXPECT_EQ(render.DecalMaterials(), std::vector<std::string>{"Standard_01_D0"});
    EXPECT_EQ(render.decals.begin()->second.terrain, 9u);
    EXPECT_EQ(system->Geometry().Decals().count(ground.Get()), 1u);

    // A commit that only removes the raised part still posts, with the part dropped; its spatial
    // shapes are hidden as it goes.
    const EntityID raisedEntry = system->EntryOf(raised.Get());
    ASSERT_NE(raisedEntry, 0u);
    Commit({}, {raised});
    EXPECT_EQ(render.shapeFlags[raisedEntry], 0u);
    system->UpdateChangedPartGeometry();
    ASSERT_EQ(render.payloads.size(), 2u);
    EXPECT_TRUE(Last().states.empty());
    EXPECT_EQ(Last().dropped.count(raised.Get()), 1u);
    Commit({}, {ground});
    system->UpdateChangedPartGeometry();
    EXPECT_TRUE(render.decals.empty());
    EXPECT_TRUE(system->Geometry().Decals().empty());
}

TEST_F(PathGeometryUpdatesFixture, PreviewsComeBackToTheCommittedLook)
{
    const EntityID raisedEntry = system->EntryOf(raised.Get());
    PathPartRef newRaised = Part(20.0f, false), newGround = Part(30.0f, true);
    // Preview: removes both committed parts, adds one of each.
    PathChangeListRef first = List({newRaised, newGround}, {ground, raised});
    system->SetPreviewChangeList(first.Get());
    system->UpdateChangedPartGeometry();
    EXPECT_EQ(Last().preview, 1);
    EXPECT_EQ(State(Last(), newRaised), 1);
    EXPECT_EQ(Visible(Last(), newRaised), 1);
    EXPECT_EQ(Visible(Last(), raised), 0);
    EXPECT_EQ(render.shapeFlags[raisedEntry], kPathShapeHiddenByPreview);
    EXPECT_EQ(render.DecalMaterials(), std::vector<std::string>{"Standard_01_D1"});  // the preview's decal

    // Replaced by a list that removes nothing: the first one's parts go, the committed come back.
    PathPartRef other = Part(40.0f, false);
    PathChangeListRef second = List({other});
    system->SetPreviewChangeList(second.Get());
    system->UpdateChangedPartGeometry();
    EXPECT_EQ(Last().dropped.count(newRaised.Get()), 1u);
    EXPECT_EQ(Visible(Last(), raised), 1);
    EXPECT_EQ(State(Last(), other), 1);
    EXPECT_EQ(render.shapeFlags[raisedEntry], kPathShapeShown | kPathShapeShownElevated);
    EXPECT_EQ(render.DecalMaterials(), std::vector<std::string>{"Standard_01_D0"});

    // Cancelled: the second list's part is dropped and nothing else changes.
    system->ClearPreviewChangeList(nullptr);
    system->UpdateChangedPartGeometry();
    EXPECT_EQ(Last().dropped.count(other.Get()), 1u);
    EXPECT_TRUE(Last().states.empty());
    EXPECT_EQ(render.DecalMaterials(), std::vector<std::string>{"Standard_01_D0"});
    const size_t posted = render.payloads.size();
    system->UpdateChangedPartGeometry();
    EXPECT_EQ(render.payloads.size(), posted);  // no preview set or drawn: nothing to post

    // Previewed, then committed: the commit's payload draws the new parts committed.
    PathChangeListRef third = List({other});
    system->SetPreviewChangeList(third.Get());
    system->UpdateChangedPartGeometry();
    system->ClearPreviewChangeList(nullptr);
    third->Do(Kestro::Undo::CompletionView());
    system->UpdateChangedPartGeometry();
    EXPECT_EQ(Last().preview, 0);
    EXPECT_EQ(State(Last(), other), 0);
    EXPECT_EQ(Visible(Last(), other), 1);
}

// A preview that cannot be committed and collides only with path parts is not drawable: its added
// parts are not drawn and the parts it removes are drawn in state 2 (grounded ones as decals).
TEST_F(PathGeometryUpdatesFixture, ARefusedPreviewDrawsWhatItRemovesInTheThirdState)
{
    PathPartRef overlapping = Part(10.5f, false);
    // The raised part's spatial entry blocks the commit.
    world->AddObstacle(system->EntryOf(raised.Get()), P3(9, -1, -1), P3(11, 1, 1));
    PathChangeListRef list = List({overlapping}, {ground});
    ASSERT_FALSE(list->CanCommit());
    system->SetPreviewChangeList(list.Get());
    system->UpdateChangedPartGeometry();
    EXPECT_EQ(State(Last(), overlapping), -1);
    EXPECT_EQ(State(Last(), raised), 2);  // collided with: redrawn refused
    EXPECT_EQ(render.DecalMaterials(), std::vector<std::string>{"Standard_01_D2"});
    system->ClearPreviewChangeList(nullptr);
    system->UpdateChangedPartGeometry();
    EXPECT_EQ(State(Last(), raised), 0);
    EXPECT_EQ(render.DecalMaterials(), std::vector<std::string>{"Standard_01_D0"});
}

// A list that adds a join part is drawn though it cannot be committed: the join part (drawn as a
// path) appears in state 2, and the committed part it collides with is redrawn in state 2.
TEST_F(PathGeometryUpdatesFixture, AJoinPartPreviewIsDrawnInTheThirdState)
{
    TestPartDesc d = RectanglePart(10.5f, 0.0f, 1.0f, 1.0f);
    d.kind = PathPartType_JoinPart;
    d.joinKind = PathJoinPartType_FacilityJoin;
    d.grounded = false;
    PathPartRef join = TestPathPart::Make(d);
    render.drawnJoinParts.insert(join.Get());
    world->AddObstacle(system->EntryOf(raised.Get()), P3(9, -1, -1), P3(11, 1, 1));
    PathChangeListRef list = List({join});
    ASSERT_FALSE(list->CanCommit());
    EXPECT_TRUE(system->Geometry().IsPreviewDrawable(*list));
    system->SetPreviewChangeList(list.Get());
    system->UpdateChangedPartGeometry();
    EXPECT_EQ(State(Last(), join), 2);
    EXPECT_EQ(Visible(Last(), join), 1);
    EXPECT_EQ(State(Last(), raised), 2);
    system->ClearPreviewChangeList(nullptr);
    system->UpdateChangedPartGeometry();
    EXPECT_EQ(Last().dropped.count(join.Get()), 1u);
    EXPECT_EQ(State(Last(), raised), 0);
}

// An undo applies the list backwards through a working list that only names the parts coming
// back: the parts the undone commit had added must still lose their drawings and decals, whether
// the undo runs in the frame of the commit or a frame later (the park's junction edit does this).
TEST_F(PathGeometryUpdatesFixture, AnUndoneCommitLeavesDecalsOnlyOnTheCommittedGroundedParts)
{
    for (const bool sameFrame : {true, false})
    {
        SCOPED_TRACE(sameFrame ? "undone in the commit's frame" : "undone a frame later");
        PathPartRef pieceA = Part(50.0f, true), pieceB = Part(60.0f, true), lifted = Part(70.0f, false);
        PathChangeListRef list = List({pieceA, pieceB, lifted}, {ground});
        list->Do(Kestro::Undo::CompletionView());
        if (!sameFrame)
        {
            system->UpdateChangedPartGeometry();
            EXPECT_EQ(render.decals.size(), 2u);
        }
        list->Undo(Kestro::Undo::CompletionView());
        system->UpdateChangedPartGeometry();

        uint64_t grounded = 0;
        for (const PathPartRef& p : system->CommittedParts())
            grounded += p->IsGrounded() ? 1 : 0;
        EXPECT_EQ(grounded, 1u);
        EXPECT_EQ(system->Geometry().Decals().size(), grounded);
        EXPECT_EQ(render.decals.size(), grounded);
        EXPECT_EQ(system->Geometry().Decals().count(ground.Get()), 1u);
        EXPECT_EQ(Last().dropped.count(lifted.Get()), 1u);
        EXPECT_EQ(State(Last(), lifted), -1);
    }
}

// An immediate apply (a load) draws at once, without waiting for the frame's geometry step.
TEST_F(PathGeometryUpdatesFixture, AnImmediateApplyDrawsAtOnce)
{
    const size_t posted = render.payloads.size();
    PathPartRef loaded = Part(50.0f, false);
    PathChangeListRef list = List({loaded});
    system->Revert(*list, false, nullptr, true);
    ASSERT_EQ(render.payloads.size(), posted + 1);
    EXPECT_EQ(State(Last(), loaded), 0);
}
