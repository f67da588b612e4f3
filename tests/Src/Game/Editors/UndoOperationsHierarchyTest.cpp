// The undo operations hierarchy and the scenery part move objects: the root list, pieces made from
// the database, placed, moved, grouped, charged, committed, undone and redone, edits of previewed
// removals, clones of path props and their junction joins, and destroyed move objects.
#include "EditorsTestWorld.h"
#include "scripting/game/LocalGrid.h"
#include "Src/Game/Editors/BaseJunctionJoins.h"
#include "Src/Game/Editors/CompositeMoveObject.h"
#include "Src/Game/Editors/EditBuildingGroup.h"
#include "Src/Game/Editors/SceneryPartMoveObjects.h"
#include "Src/Game/Scenery/PropJoinPartEntry.h"

using namespace EditorsTest;
using namespace Game::PlacementLib;

namespace
{
class HierarchyFixture : public EditorsFixture
{
};
} // namespace

TEST_F(HierarchyFixture, TheRootListHoldsSceneryPathCashAndGroupListsInOrder)
{
    UndoOperationsHierarchyRef h = NewHierarchy();
    Kestro::Undo::UndoChangeList* root = h->GetFullUndoChangeList();
    ASSERT_EQ(root->ChildCount(), 4u);
    EXPECT_TRUE(root->IsSequential());
    EXPECT_EQ(root->Child(0), h->GetSceneryPartChangeList());
    EXPECT_EQ(root->Child(1), static_cast<Kestro::Undo::Operation*>(h->GetGeneralPathChangeList()));
    EXPECT_EQ(root->Child(2), static_cast<Kestro::Undo::Operation*>(h->GetCashOperation()));
    EXPECT_EQ(root->Child(3), h->GetGroupChangeList());
    EXPECT_FALSE(h->GetSceneryPartChangeList()->IsSequential());

    // A world without path system and money: only the two lists; the cash calls read 0.
    services.paths = nullptr;
    services.createCashOperation = nullptr;
    UndoOperationsHierarchyRef bare = NewHierarchy();
    EXPECT_EQ(bare->GetFullUndoChangeList()->ChildCount(), 2u);
    bare->AddCashDelta(-250);
    EXPECT_EQ(bare->GetCashDelta(), 0);
    h->AddCashDelta(-250);
    h->AddCashDelta(-250);
    EXPECT_EQ(h->GetCashDelta(), -500);
}

TEST_F(HierarchyFixture, NewPiecesTakeTheirKindsAndRowsFromTheDatabase)
{
    UndoOperationsHierarchyRef h = NewHierarchy();
    struct Case
    {
        const char* resource;
        int kind;  // -1: no move object
        const char* prefab;
        uint8_t gridStyle, surfaceStyle;
    } cases[] = {
        {"Wall", 1, "Wall", 0, 2},      {"Statue", 0, "Statue_Game", 3, 2}, {"Lamp", 2, "Lamp", 3, 0},
        {"Arch", 4, "Arch", 2, 2},      {"Kiosk", 5, "Kiosk", 2, 2},        {"Odd", -1, "", 0, 0},
        {"Missing", 0, "", 3, 2},  // no row reads as kind 0
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.resource);
        fRefHandle<MoveObjectBase> o = h->CreateNewSceneryPart(fStringA(c.resource));
        if (c.kind < 0)
        {
            EXPECT_FALSE(o);
            continue;
        }
        ASSERT_TRUE(o);
        EXPECT_EQ(o->GetMoveObjectType(), c.kind);
        EXPECT_STREQ(o->GetPrefabName(), c.prefab);
        EXPECT_STREQ(o->GetResourceName(), c.resource);
        EXPECT_EQ(o->GetGridAlignmentStyle(), c.gridStyle);
        EXPECT_EQ(o->GetSurfacePlacementStyle(), c.surfaceStyle);
        EXPECT_TRUE(h->IsEditingSceneryPart(o->GetPlacementID()));
        EXPECT_EQ(h->FindSceneryPart(o->GetPlacementID()), o.Get());
    }
    // The grid prop's seven columns; the attachment's offset moves its control point.
    fRefHandle<MoveObjectBase> wall = h->CreateNewSceneryPart(fStringA("Wall"));
    EXPECT_EQ(wall->GetGridCellSize()[0], 2.0f);
    EXPECT_EQ(wall->GetSize()[1], 3.0f);
    EXPECT_EQ(wall->GetControlPoint(M::V3(0, 5, 0))[1], 1.5f);
    EXPECT_EQ(wall->GetControlPoint(M::V3(1, 1, 0))[1], 1.5f);  // ties go to y
    fRefHandle<MoveObjectBase> lamp = h->CreateNewSceneryPart(fStringA("Lamp"));
    lamp->SetTransform(fTransformQ{fQuaternion::Identity(), M::V3(10, 0, 0)});
    EXPECT_EQ(lamp->GetControlPoint(M::V3(1, 0, 0))[0], 10.5f);
    EXPECT_EQ(lamp->GetControlPoint(M::V3(1, 0, 0))[1], 2.0f);
}

// A piece placed, moved, grouped with a cash delta and committed; undo and redo of the full list
// take the piece, the group and the cash back and forth; group numbers keep counting.
TEST_F(HierarchyFixture, APlacedMovedAndGroupedPieceCommitsUndoesAndRedoes)
{
    UndoOperationsHierarchyRef h = NewHierarchy();
    fRefHandle<MoveObjectBase> wall = h->CreateNewSceneryPart(fStringA("Wall"));
    const int32_t id = wall->GetPlacementID();
    wall->SetTransform(fTransformQ{M::YawQuaternion(1.5707964f), M::V3(4, 0, 6)});
    fRefHandle<EditBuildingGroup> group = h->CreateNewGroupContainer();
    ASSERT_TRUE(group);
    group->AddMember(wall.Get());
    h->AddCashDelta(-250);
    EXPECT_EQ(Narrow(group->Data()->name), "Building 1");

    Preview(h->GetFullUndoChangeList());
    Settle();
    // While previewed a move shows at once.
    wall->SetTransform(fTransformQ{fQuaternion::Identity(), M::V3(8, 0, 6)});
    EXPECT_EQ(parts.GetPart(id)->GetCurrentData().Get(), static_cast<PlacementPartDataBase*>(
                                                               static_cast<SceneryPieceMoveObject*>(wall.Get())->Data()));
    Commit(h->GetFullUndoChangeList());
    Settle();
    ASSERT_TRUE(Piece(id));
    EXPECT_EQ(Piece(id)->position[0], 8.0f);
    EXPECT_EQ(Piece(id)->buildingGroupPartID, group->GetPlacementID());
    ASSERT_TRUE(Group(group->GetPlacementID()));
    EXPECT_EQ(Group(group->GetPlacementID())->gridMembers.Count(), 1u);
    EXPECT_EQ(Group(group->GetPlacementID())->gridMembers[0], id);
    EXPECT_EQ(Group(group->GetPlacementID())->grid.cellSize[0], 2.0f);
    EXPECT_EQ(cash, 750);
    const EntityID entity = parts.PlacementIDToEntityID(id);
    EXPECT_NE(entity, 0u);

    Undo(h->GetFullUndoChangeList());
    Settle();
    EXPECT_FALSE(parts.PlacementPartExists(id));
    EXPECT_FALSE(parts.PlacementPartExists(group->GetPlacementID()));
    EXPECT_EQ(cash, 1000);
    EXPECT_TRUE(scenery.destroyed.count(entity));

    Redo(h->GetFullUndoChangeList());
    Settle();
    ASSERT_TRUE(Piece(id));
    EXPECT_EQ(Piece(id)->position[0], 8.0f);
    EXPECT_EQ(Narrow(Group(group->GetPlacementID())->name), "Building 1");
    EXPECT_EQ(cash, 750);

    // The next group of the world is number 2, and after undoing it the third is 3.
    UndoOperationsHierarchyRef second = NewHierarchy();
    EXPECT_EQ(Narrow(second->CreateNewGroupContainer()->Data()->name), "Building 2");
    Apply(second->GetFullUndoChangeList());
    Undo(second->GetFullUndoChangeList());
    EXPECT_EQ(Narrow(NewHierarchy()->CreateNewGroupContainer()->Data()->name), "Building 3");
}

TEST_F(HierarchyFixture, APieceWhoseRemovalIsPreviewedCannotBeEdited)
{
    UndoOperationsHierarchyRef place = NewHierarchy();
    const int32_t id = place->CreateNewSceneryPart(fStringA("Wall"))->GetPlacementID();
    Apply(place->GetFullUndoChangeList());

    UndoOperationsHierarchyRef removal = NewHierarchy();
    fRefHandle<MoveObjectBase> doomed = removal->EditSceneryPart(id);
    ASSERT_TRUE(doomed);
    doomed->Destroy();
    Preview(removal->GetFullUndoChangeList());
    EXPECT_FALSE(parts.GetPart(id)->HasCurrentData());

    UndoOperationsHierarchyRef other = NewHierarchy();
    EXPECT_FALSE(other->EditSceneryPart(id));
    EXPECT_EQ(other->GetSceneryPartChangeList()->ChildCount(), 0u);
    EXPECT_FALSE(other->IsEditingSceneryPart(id));

    Run(removal->GetFullUndoChangeList(), &Kestro::Undo::Operation::CancelPreview);
    EXPECT_TRUE(other->EditSceneryPart(id));
}

// The move object after Destroy keeps answering, as an empty piece; its writers do nothing.
TEST_F(HierarchyFixture, ADestroyedMoveObjectAnswersAsAnEmptyPiece)
{
    UndoOperationsHierarchyRef h = NewHierarchy();
    for (const char* resource : {"Wall", "Lamp", "Arch"})
    {
        SCOPED_TRACE(resource);
        fRefHandle<MoveObjectBase> o = h->CreateNewSceneryPart(fStringA(resource));
        o->SetTransform(fTransformQ{M::YawQuaternion(0.5f), M::V3(3, 2, 1)});
        o->SetBuildingGroup(12);
        o->Destroy();
        o->SetTransform(fTransformQ{fQuaternion::Identity(), M::V3(9, 9, 9)});
        o->SetBuildingGroup(13);
        const fTransformQ t = o->GetTransform();
        EXPECT_EQ(t.orientation[3], 1.0f);
        EXPECT_EQ(t.position[0], 0.0f);
        EXPECT_EQ(o->GetSize()[0], 1.0f);
        EXPECT_EQ(o->GetGridCellSize()[2], 1.0f);
        EXPECT_EQ(o->GetBuildingGroup(), -1);
        EXPECT_EQ(o->GetGridAlignmentStyle(), 3);
        EXPECT_EQ(o->GetSurfacePlacementStyle(), 2);
        EXPECT_STREQ(o->GetPrefabName(), "");
        EXPECT_STREQ(o->GetResourceName(), "");
        EXPECT_EQ(o->GetControlPoint(M::V3(0, 1, 0))[1], 0.0f);
    }
    // Clearing a group whose member was destroyed goes through the same empty object.
    fRefHandle<EditBuildingGroup> group = h->CreateNewGroupContainer();
    fRefHandle<MoveObjectBase> member = h->CreateNewSceneryPart(fStringA("Wall"));
    group->AddMember(member.Get());
    member->Destroy();
    group->ClearMembers();
    EXPECT_EQ(group->CountGridMembers(), 0u);
    Apply(h->GetFullUndoChangeList());
    EXPECT_FALSE(parts.PlacementPartExists(member->GetPlacementID()));
}

TEST_F(HierarchyFixture, AClonedPathPropGetsItsOwnIdAndJoinKeyAndLeavesTheFirstUntouched)
{
    UndoOperationsHierarchyRef place = NewHierarchy();
    fRefHandle<MoveObjectBase> arch = place->CreateNewSceneryPart(fStringA("Arch"));
    arch->SetTransform(fTransformQ{fQuaternion::Identity(), M::V3(2, 0, 2)});
    const int32_t id = arch->GetPlacementID();
    Apply(place->GetFullUndoChangeList());
    auto* first = static_cast<PathPropPartData*>(Piece(id));
    ASSERT_TRUE(first);
    const uint64_t firstKey = first->joinPartKey;
    EXPECT_EQ(firstKey, 701u);
    EXPECT_STREQ(first->joinPartResourceName.CStr(), "ArchJoin");
    EXPECT_TRUE(scenery.joins.FindJoinPart(firstKey));

    UndoOperationsHierarchyRef copy = NewHierarchy();
    fRefHandle<MoveObjectBase> clone = copy->CloneSceneryPart(id);
    ASSERT_TRUE(clone);
    EXPECT_NE(clone->GetPlacementID(), id);
    EXPECT_EQ(clone->GetMoveObjectType(), MoveObject_PathProp);
    clone->SetTransform(fTransformQ{fQuaternion::Identity(), M::V3(6, 0, 2)});
    Apply(copy->GetFullUndoChangeList());
    auto* second = static_cast<PathPropPartData*>(Piece(clone->GetPlacementID()));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->joinPartKey, 702u);
    EXPECT_EQ(second->position[0], 6.0f);
    first = static_cast<PathPropPartData*>(Piece(id));
    EXPECT_EQ(first->joinPartKey, firstKey);
    EXPECT_EQ(first->position[0], 2.0f);
    EXPECT_TRUE(scenery.joins.FindJoinPart(702));
}

// Alone, a path prop's move builds on nothing and replaces the general list; in a composite it
// builds on the list the composite started afresh.
TEST_F(HierarchyFixture, APathPropBuildsItsJunctionJoinsAloneOrOnTheCompositesList)
{
    UndoOperationsHierarchyRef h = NewHierarchy();
    fRefHandle<MoveObjectBase> arch = h->CreateNewSceneryPart(fStringA("Arch"));
    fRefHandle<MoveObjectBase> kiosk = h->CreateNewSceneryPart(fStringA("Kiosk"));
    joins.calls.clear();
    arch->SetTransform(fTransformQ{fQuaternion::Identity(), M::V3(1, 0, 0)});
    ASSERT_EQ(joins.calls.size(), 1u);
    EXPECT_EQ(joins.calls[0].base, nullptr);
    EXPECT_EQ(joins.calls[0].key, 701u);
    EXPECT_EQ(joins.calls[0].to.position[0], 1.0f);
    EXPECT_EQ(joins.calls[0].from.position[0], 0.0f);  // the transform the joins were built for

    CompositeMoveObject* composite = h->CreateCompositeMoveObject();
    composite->AddChild(arch.Get());
    composite->AddChild(kiosk.Get());
    joins.calls.clear();
    composite->SetTransform(fTransformQ{fQuaternion::Identity(), M::V3(0, 0, 5)});
    ASSERT_EQ(joins.calls.size(), 2u);
    for (const auto& call : joins.calls)
        EXPECT_EQ(call.base, h->GetGeneralPathChangeList());
    joins.calls.clear();
    composite->Destroy();
    ASSERT_EQ(joins.calls.size(), 2u);
    EXPECT_EQ(joins.calls[0].what, "remove");
    EXPECT_EQ(joins.calls[1].key, 702u);
}

// A building part set's pieces as one composite, edited in place or cloned, children in the set's
// order and the frame from the grid.
TEST_F(HierarchyFixture, ACompositeForBuildingPartsEditsOrClonesThePiecesInTheSetsOrder)
{
    UndoOperationsHierarchyRef place = NewHierarchy();
    fArray<int32_t> ids;
    for (float x : {4.0f, 0.0f})
    {
        fRefHandle<MoveObjectBase> wall = place->CreateNewSceneryPart(fStringA("Wall"));
        wall->SetTransform(fTransformQ{fQuaternion::Identity(), M::V3(x + 2.0f, 1.5f, 0.5f)});
        ids.PushBack(wall->GetPlacementID());
    }
    Apply(place->GetFullUndoChangeList());

    Game::PlacementLib::LocalGrid grid;
    grid.cellSize = fVector4(1, 1, 1, 0);
    UndoOperationsHierarchyRef edit = NewHierarchy();
    CompositeMoveObject* composite = edit->CreateCompositeForBuildingParts(ids, grid, false);
    ASSERT_TRUE(composite);
    ASSERT_EQ(composite->ChildCount(), 2u);
    EXPECT_EQ(composite->GetChild(0).object->GetPlacementID(), ids[0]);
    EXPECT_EQ(composite->GetSize()[0], 8.0f);
    EXPECT_EQ(composite->GetTransform().position[0], 4.0f);
    composite->SetTransform(fTransformQ{fQuaternion::Identity(), M::V3(14, 1.5f, 0.5f)});
    Apply(edit->GetFullUndoChangeList());
    EXPECT_EQ(Piece(ids[0])->position[0], 16.0f);
    EXPECT_EQ(Piece(ids[1])->position[0], 12.0f);

    UndoOperationsHierarchyRef copy = NewHierarchy();
    CompositeMoveObject* clone = copy->CreateCompositeForBuildingParts(ids, Game::PlacementLib::LocalGrid(), true);
    ASSERT_EQ(clone->ChildCount(), 2u);
    EXPECT_NE(clone->GetChild(0).object->GetPlacementID(), ids[0]);
    EXPECT_EQ(clone->GetTransform().position[0], 0.0f);  // no grid: the frame stays at the origin
    EXPECT_EQ(copy->EditedSceneryPartCount(), 2u);
}

TEST_F(HierarchyFixture, BaseJunctionJoinsKeepTheirBaseAndCountKeysAboveLoadedOnes)
{
    BaseJunctionJoins base(&paths);
    const fTransformQ t{fQuaternion::Identity(), M::V3(0, 0, 0)};
    fRefHandle<Game::PathsLib::PathChangeList> fresh = base.CreateJunctionJoinChangeList(nullptr, t, t, nullptr);
    ASSERT_TRUE(fresh);
    fRefHandle<Game::PathsLib::PathChangeList> copy = base.CreateRemoveJunctionJoinChangeList(7, fresh.Get());
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.Get(), fresh.Get());
    EXPECT_EQ(base.TakeJoinPartKey(), 1u);
    base.ReserveKeysUpTo(40);
    base.ReserveKeysUpTo(12);
    EXPECT_EQ(base.TakeJoinPartKey(), 41u);
}

// Scripts box move objects without a reference: asking twice for one part (directly or through a
// composite) must leave the earlier object alive, held by the hierarchy until it goes.
TEST_F(HierarchyFixture, AReplacedMoveObjectLivesAsLongAsItsHierarchy)
{
    UndoOperationsHierarchyRef place = NewHierarchy();
    const int32_t id = place->CreateNewSceneryPart(fStringA("Wall"))->GetPlacementID();
    Apply(place->GetFullUndoChangeList());

    UndoOperationsHierarchyRef h = NewHierarchy();
    MoveObjectBase* earlier = h->EditSceneryPart(id).Get();
    ASSERT_NE(earlier, nullptr);
    MoveObjectBase* later = h->EditSceneryPart(id).Get();
    ASSERT_NE(later, earlier);
    fArray<int32_t> ids;
    ids.PushBack(id);
    CompositeMoveObject* composite = h->CreateCompositeForBuildingParts(ids, LocalGrid(), false);
    ASSERT_NE(composite, nullptr);
    EXPECT_EQ(h->FindSceneryPart(id), composite->GetChild(0).object.Get());
    // Both earlier objects still answer (asan reports a use after free here without the fix).
    EXPECT_EQ(earlier->GetPlacementID(), id);
    EXPECT_EQ(later->GetPlacementID(), id);
    EXPECT_EQ(h->ExtraMoveObjectCount(), 3u);
}
