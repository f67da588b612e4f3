// Building group editing and the scenery name manager: names counting per world, ids served to the
// interface, requesters sharing records, members moved between groups, cell sizes merged, and
// groups without data or naming deleted pieces.
#include "EditorsTestWorld.h"
#include "Src/Game/Editors/CompositeMoveObject.h"
#include "Src/Game/Editors/EditBuildingGroup.h"

using namespace EditorsTest;
using namespace Game::PlacementLib;

namespace
{
class GroupFixture : public EditorsFixture
{
protected:
    // A committed group holding a committed wall; their ids.
    std::pair<int32_t, int32_t> PlaceGroupWithWall()
    {
        UndoOperationsHierarchyRef h = NewHierarchy();
        fRefHandle<MoveObjectBase> wall = h->CreateNewSceneryPart(fStringA("Wall"));
        fRefHandle<EditBuildingGroup> group = h->CreateNewGroupContainer();
        group->AddMember(wall.Get());
        Apply(h->GetFullUndoChangeList());
        return {group->GetPlacementID(), wall->GetPlacementID()};
    }
};

class Router final : public UIEventRouter
{
public:
    bool RegisterBinding(const SymbolHandle& name, UIStringBinding* b) override
    {
        names.push_back(name.GetText());
        binding = b;
        return true;
    }
    void UnregisterBinding(UIStringBinding* b) override
    {
        if (b == binding)
            binding = nullptr;
    }
    std::vector<std::string> names;
    UIStringBinding* binding = nullptr;
};
} // namespace

TEST_F(GroupFixture, TheInterfaceReadsGroupNamesByTheirIdText)
{
    const auto [groupID, wallID] = PlaceGroupWithWall();
    char text[32];
    snprintf(text, sizeof(text), "  %d", groupID);
    EXPECT_EQ(Narrow(names.GetString(this, text)), "Building 1");
    snprintf(text, sizeof(text), "\t%dabc", groupID);
    EXPECT_EQ(Narrow(names.GetString(this, text)), "Building 1");
    snprintf(text, sizeof(text), "%d", wallID);
    EXPECT_EQ(Narrow(names.GetString(this, text)), "");  // a piece has no group name
    struct Case
    {
        const char* text;
        uint32_t id;
    } cases[] = {{"  42", 42}, {"42xyz", 42}, {"abc", 0}, {"", 0}, {"4294967295", 4294967295u},
                 {"4294967296", 4294967295u}, {"99999999999999999999999", 4294967295u}};
    for (const Case& c : cases)
        EXPECT_EQ(SceneryNameManager::ParseID(c.text), c.id) << c.text;

    // A name changed later is seen on the next read.
    UndoOperationsHierarchyRef rename = NewHierarchy();
    fRefHandle<EditBuildingGroup> edit = rename->EditGroupContainer(groupID);
    edit->Data()->name = fStringW::FromCString("Castle");
    Apply(rename->GetFullUndoChangeList());
    snprintf(text, sizeof(text), "%d", groupID);
    UIStringBinding::Record* record = names.GetRecord(this, text);
    EXPECT_EQ(Narrow(record->value), "Castle");
}

TEST_F(GroupFixture, RequestersShareARecordThatGoesWithTheLastOfThem)
{
    const int a = 1, b = 2;
    UIStringBinding::Record* first = names.GetRecord(&a, "7");
    UIStringBinding::Record* second = names.GetRecord(&b, "7");
    EXPECT_EQ(first, second);
    names.GetRecord(&a, "7");
    EXPECT_EQ(first->listeners.Count(), 2u);
    names.GetRecord(&a, "8");
    EXPECT_EQ(names.RecordCount(), 2u);
    names.Release(&a, "7");
    EXPECT_EQ(names.RecordCount(), 2u);
    names.Release(&b, "7");
    EXPECT_EQ(names.RecordCount(), 1u);
    names.Release(&b, "9");  // never asked for
    EXPECT_EQ(names.RecordCount(), 1u);
    names.ReleaseAll(&a);
    EXPECT_EQ(names.RecordCount(), 0u);

    // Registered with the router under the world's event name; unregistered when it goes.
    Router router;
    {
        SceneryNameManager manager;
        manager.Initialise(&parts, &router, "Park", nullptr);
        ASSERT_EQ(router.names.size(), 1u);
        EXPECT_EQ(router.names[0], "SceneryNameManager-Park");
        EXPECT_EQ(router.binding, &manager);
        // Without the prefix text a name starts with the space.
        EXPECT_EQ(Narrow(manager.NextDefaultName()), " 1");
    }
    EXPECT_EQ(router.binding, nullptr);
}

TEST_F(GroupFixture, AddingMovesAnObjectOutOfItsOldGroupAndMergesCellSizes)
{
    const auto [oldGroup, wallID] = PlaceGroupWithWall();
    UndoOperationsHierarchyRef h = NewHierarchy();
    fRefHandle<MoveObjectBase> wall = h->EditSceneryPart(wallID);
    ASSERT_EQ(wall->GetBuildingGroup(), oldGroup);
    fRefHandle<EditBuildingGroup> group = h->CreateNewGroupContainer();
    group->Data()->grid.cellSize = fVector4(3, 1, 3, 0);
    group->AddMember(wall.Get());  // the wall's cell size is (2, 1, 2)
    EXPECT_TRUE(h->IsEditingGroupContainer(oldGroup));
    EXPECT_EQ(h->FindGroupContainer(oldGroup)->CountGridMembers(), 0u);
    EXPECT_EQ(wall->GetBuildingGroup(), group->GetPlacementID());
    for (int i = 0; i < 3; ++i)
        EXPECT_FLOAT_EQ(group->Data()->grid.cellSize[i], 1.0f);

    fRefHandle<EditBuildingGroup> fresh = h->CreateNewGroupContainer();
    fRefHandle<MoveObjectBase> other = h->CreateNewSceneryPart(fStringA("Wall"));
    fresh->AddMember(other.Get());
    EXPECT_EQ(fresh->Data()->grid.cellSize[0], 2.0f);
    EXPECT_EQ(fresh->Data()->grid.cellSize[1], 1.0f);
    fRefHandle<MoveObjectBase> lamp = h->CreateNewSceneryPart(fStringA("Lamp"));
    fresh->AddMember(lamp.Get());
    EXPECT_EQ(fresh->CountNonGridMembers(), 1u);

    // The old group, now empty of grid members, goes at the end of the edit; the new ones stay.
    h->DestroyEmptyGroupContainers();
    Apply(h->GetFullUndoChangeList());
    EXPECT_FALSE(parts.PlacementPartExists(oldGroup));
    ASSERT_TRUE(Group(group->GetPlacementID()));
    EXPECT_EQ(Piece(wallID)->buildingGroupPartID, group->GetPlacementID());
}

TEST_F(GroupFixture, ACompositeJoinsWithAllItsChildrenAndLeavesWithThem)
{
    UndoOperationsHierarchyRef h = NewHierarchy();
    CompositeMoveObject* composite = h->CreateCompositeMoveObject();
    std::vector<int32_t> ids;
    for (const char* r : {"Wall", "Lamp", "Wall"})
    {
        fRefHandle<MoveObjectBase> o = h->CreateNewSceneryPart(fStringA(r));
        ids.push_back(o->GetPlacementID());
        composite->AddChild(o.Get());
    }
    fRefHandle<EditBuildingGroup> group = h->CreateNewGroupContainer();
    group->AddMember(composite);
    // The composite's own style (2) counts for every child, the lamp included.
    EXPECT_EQ(group->CountGridMembers(), 3u);
    EXPECT_EQ(group->CountNonGridMembers(), 0u);
    EXPECT_EQ(composite->GetBuildingGroup(), group->GetPlacementID());
    EXPECT_EQ(h->FindSceneryPart(ids[1])->GetBuildingGroup(), group->GetPlacementID());

    // Removing the middle member moves the last into its place.
    group->RemoveMember(h->FindSceneryPart(ids[0]));
    ASSERT_EQ(group->CountGridMembers(), 2u);
    EXPECT_EQ(group->Data()->gridMembers[0], ids[2]);
    EXPECT_EQ(group->Data()->gridMembers[1], ids[1]);
    group->RemoveMember(composite);
    EXPECT_EQ(group->CountGridMembers(), 0u);
    EXPECT_EQ(composite->GetBuildingGroup(), -1);
}

// Edit objects without data (a missing part, a part that is no group, after Destroy) change only
// the move objects' own group, and a hierarchy holding one commits without touching any part.
TEST_F(GroupFixture, AGroupEditWithoutDataTouchesNoPart)
{
    const auto [groupID, wallID] = PlaceGroupWithWall();
    UndoOperationsHierarchyRef h = NewHierarchy();
    fRefHandle<MoveObjectBase> wall = h->EditSceneryPart(wallID);
    for (int32_t id : {wallID, 9999})
    {
        SCOPED_TRACE(id);
        fRefHandle<EditBuildingGroup> none = h->EditGroupContainer(id);
        ASSERT_TRUE(none);
        EXPECT_FALSE(none->Data());
        none->AddMember(wall.Get());
        EXPECT_EQ(wall->GetBuildingGroup(), groupID);
        none->ClearMembers();
        EXPECT_EQ(wall->GetBuildingGroup(), groupID);
        none->Destroy();
        none->RemoveMember(wall.Get());
        EXPECT_EQ(wall->GetBuildingGroup(), -1);
        wall->SetBuildingGroup(groupID);
    }
    fRefHandle<EditBuildingGroup> destroyed = h->EditGroupContainer(groupID);
    destroyed->Destroy();
    destroyed->AddMember(wall.Get());
    destroyed->ClearMembers();
    EXPECT_EQ(destroyed->CountGridMembers(), 0u);
    h->DestroyEmptyGroupContainers();
    Apply(h->GetFullUndoChangeList());
    // The wall survives the group edits that named it; the destroyed group is gone.
    ASSERT_TRUE(Piece(wallID));
    EXPECT_FALSE(parts.PlacementPartExists(groupID));
}

// Members and old groups naming deleted pieces have no move object: they are skipped.
TEST_F(GroupFixture, GroupsNamingDeletedPiecesClearAndDestroyCleanly)
{
    const auto [groupID, wallID] = PlaceGroupWithWall();
    // Delete the wall behind the group's back.
    UndoOperationsHierarchyRef removal = NewHierarchy();
    removal->EditSceneryPart(wallID)->Destroy();
    Apply(removal->GetFullUndoChangeList());
    ASSERT_FALSE(parts.PlacementPartExists(wallID));

    UndoOperationsHierarchyRef h = NewHierarchy();
    fRefHandle<EditBuildingGroup> group = h->EditGroupContainer(groupID);
    ASSERT_TRUE(group->Data());
    EXPECT_EQ(group->CountGridMembers(), 1u);
    group->ClearMembers();
    EXPECT_EQ(group->CountGridMembers(), 0u);
    EXPECT_FALSE(h->IsEditingSceneryPart(wallID));

    // A move object whose group names a deleted group.
    fRefHandle<MoveObjectBase> lamp = h->CreateNewSceneryPart(fStringA("Lamp"));
    lamp->SetBuildingGroup(4242);
    fRefHandle<EditBuildingGroup> fresh = h->CreateNewGroupContainer();
    fresh->AddMember(lamp.Get());
    EXPECT_EQ(lamp->GetBuildingGroup(), fresh->GetPlacementID());
    EXPECT_EQ(fresh->CountNonGridMembers(), 1u);
    h->DestroyEmptyGroupContainers();
    Apply(h->GetFullUndoChangeList());
    EXPECT_FALSE(parts.PlacementPartExists(groupID));
    EXPECT_FALSE(parts.PlacementPartExists(4242));
}

// A script may keep a group edit object after its hierarchy is gone: it then changes nothing.
TEST_F(GroupFixture, AGroupHeldPastItsHierarchyChangesNothing)
{
    fRefHandle<EditBuildingGroup> kept;
    UndoOperationsHierarchyRef other = NewHierarchy();
    fRefHandle<MoveObjectBase> lamp = other->CreateNewSceneryPart(fStringA("Lamp"));
    {
        UndoOperationsHierarchyRef h = NewHierarchy();
        kept = h->CreateNewGroupContainer();
        fRefHandle<EditBuildingGroup> dropped = h->CreateNewGroupContainer();
    }
    ASSERT_TRUE(kept->IsDetached());
    kept->AddMember(lamp.Get());
    kept->RemoveMember(lamp.Get());
    kept->ClearMembers();
    kept->Destroy();
    EXPECT_EQ(lamp->GetBuildingGroup(), -1);
    EXPECT_EQ(kept->CountNonGridMembers(), 0u);
    EXPECT_TRUE(kept->Data());
    EXPECT_EQ(kept->Names(), &names);
}
