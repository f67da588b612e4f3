// The path and facility props' move objects over the world's real join part manager: a prop's
// join parts follow it onto the primary path system when its edit is committed, move with it and
// go when it is destroyed.
#include "EditorsTestWorld.h"

#include "Src/Game/Editors/BaseJunctionJoins.h"
#include "Src/Game/Paths/IPathPart.h"
#include "Src/Game/Paths/PathSystem.h"
#include "Src/Game/Scenery/PlacementPartData.h"
#include "tests/Src/Game/Paths/PathWorldFake.h"

using namespace EditorsTest;
using Game::PlacementLib::PathPropPartData;

namespace
{
class JoinPropFixture : public EditorsFixture
{
protected:
    void SetUp() override
    {
        EditorsFixture::SetUp();
        joinParts.SetLinks(nullptr, &paths);
        // The primary system made again on a world that records its 'pjcc' posts.
        paths.RemoveAllPathSystems();
        paths.SetWorldServices(&world);
        ASSERT_TRUE(paths.AddComponentToEntityFromSpec(kPathSystem, nullptr, nullptr));
        paths.SetPrimaryPathSystemEntityID(kPathSystem);
        services.joins = &realJoins;
    }

    // The list committed (or undone), and its 'pjcc' posts handed to the join part manager as the
    // world's message queue would.
    void Deliver()
    {
        for (const PathsTest::PathWorldFake::Post& p : world.posts)
            joinParts.OnJoinPartChangeCommitted(p.part->JoinPartOwner(),
                                                Game::PathsLib::PathPartRef(const_cast<Game::PathsLib::IPathPart*>(p.part)),
                                                p.added);
        world.posts.clear();
    }
    void ApplyAndDeliver(Kestro::Undo::Operation* list)
    {
        Apply(list);
        Deliver();
    }

    // The committed join parts of the path system that the prop's key owns, by their centres' x.
    std::vector<float> CommittedJoinParts(uint64_t key) const
    {
        std::vector<float> xs;
        const Game::PathsLib::PathSystem* system = paths.GetPathSystem(kPathSystem);
        for (const Game::PathsLib::PathPartRef& part : system->CommittedParts())
            if (part->PartType() == Game::PathsLib::PathPartType_JoinPart && part->JoinPartOwner() == key)
                xs.push_back(part->Centre()->X());
        return xs;
    }

    // The prop placed at (x, 0, 0) with its entity, and the join shape its entity's component gives.
    struct Placed
    {
        int32_t id;
        uint64_t key;
    };
    Placed PlaceProp(const char* piece, float x)
    {
        UndoOperationsHierarchyRef h = NewHierarchy();
        fRefHandle<MoveObjectBase> prop = h->CreateNewSceneryPart(fStringA(piece));
        prop->SetTransform(fTransformQ{fQuaternion::Identity(), M::V3(x, 0, 0)});
        Apply(h->GetFullUndoChangeList());
        const int32_t id = prop->GetPlacementID();
        const EntityID entity = parts.PlacementIDToEntityID(id);
        EXPECT_NE(entity, 0u);
        std::vector<Game::PathsLib::PathJoinShapeSpec> specs(1);
        specs[0].joinKind = 2;
        specs[0].endPositions.PushBack(M::V3(0, 0, -1.5f));
        specs[0].endPositions.PushBack(M::V3(0, 0, 1.5f));
        specs[0].endDirections.PushBack(M::V3(0, 0, -1));
        specs[0].endDirections.PushBack(M::V3(0, 0, 1));
        specs[0].endWidths.PushBack(2.0f);
        specs[0].endWidths.PushBack(2.0f);
        for (const auto& [px, pz] : {std::pair{-1.5f, -1.0f}, {1.5f, -1.0f}, {1.5f, 1.0f}, {-1.5f, 1.0f}})
            specs[0].outline.PushBack(M::V3(px, 0, pz));
        EXPECT_TRUE(joinParts.AddJoinShapesFromSpec(entity, specs));
        const auto* data = static_cast<PathPropPartData*>(Piece(id));
        return Placed{id, data ? data->joinPartKey : 0};
    }

    PathsTest::PathWorldFake world;
    BaseJunctionJoins realJoins{&paths, &joinParts};
};
} // namespace

TEST_F(JoinPropFixture, APropsJoinPartIsCommittedMovedAndRemovedWithTheProp)
{
    for (const char* piece : {"Arch", "Kiosk"})
    {
        SCOPED_TRACE(piece);
        const Placed prop = PlaceProp(piece, 10.0f);
        ASSERT_NE(prop.key, 0u);
        // The placing edit ran before the prop had an entity: no join part yet.
        EXPECT_TRUE(CommittedJoinParts(prop.key).empty());

        // Picked up where it stands and put down: its join part is laid where it stands.
        UndoOperationsHierarchyRef pickUp = NewHierarchy();
        fRefHandle<MoveObjectBase> edited = pickUp->EditSceneryPart(prop.id);
        ASSERT_TRUE(edited);
        EXPECT_EQ(edited->GetMoveObjectType(), std::string(piece) == "Arch" ? MoveObject_PathProp : MoveObject_FacilityProp);
        edited->SetTransform(edited->GetTransform());
        ApplyAndDeliver(pickUp->GetFullUndoChangeList());
        std::vector<float> laid = CommittedJoinParts(prop.key);
        EXPECT_EQ(joinParts.GetJoinPartsFromGroupID(EntityID(prop.key)).size(), 1u);
        ASSERT_EQ(laid.size(), 1u);
        EXPECT_NEAR(laid[0], 10.0f, 1e-3f);

        // Moved 6 m: the old join part is replaced by one at the new place.
        UndoOperationsHierarchyRef move = NewHierarchy();
        fRefHandle<MoveObjectBase> moved = move->EditSceneryPart(prop.id);
        ASSERT_TRUE(moved);
        moved->SetTransform(fTransformQ{fQuaternion::Identity(), M::V3(16, 0, 0)});
        ApplyAndDeliver(move->GetFullUndoChangeList());
        laid = CommittedJoinParts(prop.key);
        ASSERT_EQ(laid.size(), 1u);
        EXPECT_NEAR(laid[0], 16.0f, 1e-3f);

        // Undone: back where it stood.
        Undo(move->GetFullUndoChangeList());
        Deliver();
        laid = CommittedJoinParts(prop.key);
        ASSERT_EQ(laid.size(), 1u);
        EXPECT_NEAR(laid[0], 10.0f, 1e-3f);

        // Destroyed: its join part leaves the network.
        UndoOperationsHierarchyRef destroy = NewHierarchy();
        fRefHandle<MoveObjectBase> gone = destroy->EditSceneryPart(prop.id);
        ASSERT_TRUE(gone);
        gone->Destroy();
        ApplyAndDeliver(destroy->GetFullUndoChangeList());
        EXPECT_TRUE(CommittedJoinParts(prop.key).empty());
        EXPECT_FALSE(parts.PlacementPartExists(prop.id));
    }
}
