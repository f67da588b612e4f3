// The undo operations hierarchy: its lists, the scenery part and group maps, and the factories of
// move objects and group edit objects.
#include "Src/Game/Editors/UndoOperationsHierarchy.h"

#include "Src/Game/Editors/CompositeMoveObject.h"
#include "Src/Game/Editors/EditBuildingGroup.h"
#include "Src/Game/Editors/SceneryPartMoveObjects.h"
#include "Src/Game/Paths/PathChangeList.h"
#include "Src/Game/Paths/PathJoinPartMoveObject.h"
#include "Src/Game/Paths/PathSystemComponentManager.h"
#include "Src/Game/Placement/PlacementPartManager.h"
#include "Src/Game/Scenery/ModularSceneryWorld.h"
#include "Src/Game/TerrainEditor/TerrainEditChangeList.h"
#include "scripting/game/LocalGrid.h"

#include <new>

namespace Game::Editors
{
using Kestro::Undo::ChangeListState;
using Kestro::Undo::UndoChangeList;
using PlacementLib::ModularSceneryPartData;

namespace
{
// Column 0 of the statement's first row as a byte; 0 without a row or statement.
uint8_t QueryByte(NamedDatabase* database, const char* statement, const fStringA& resourceName)
{
    // Run's row is read before the statement is reset, and the reset happens whether or not a row
    // was found. The cast keeps only the low byte, so a stored 260 would read as 4.
    PlacementLib::SceneryStatementRef query = PlacementLib::SceneryStatement::Find(database, statement);
    const uint8_t value = query && query->Run(resourceName) ? uint8_t(query->Int(0)) : 0;
    if (query)
        query->ResetAndClear();
    return value;
}

// Takes an int32_t so that the -1 of CommittedKind is turned down here; narrowed to a byte first
// it would be 255. Kind 3 is the one gap between 0 and 5.
bool IsSceneryKind(int32_t kind) { return kind == 0 || kind == 1 || kind == 2 || kind == 4 || kind == 5; }
} // namespace

UndoOperationsHierarchy::UndoOperationsHierarchy(const EditorServices& services) : m_services(services)
{
    m_fullChangeList = UndoChangeList::Create(services.undo, true);
    m_sceneryPartChangeList = UndoChangeList::Create(services.undo, false);
    m_groupChangeList = UndoChangeList::Create(services.undo, false);
    if (services.terrainEditors && services.terrainEntity)
        m_terrainEditChangeList.Reset(new (std::nothrow) Terrain::TerrainEditChangeList(services.terrainEditors, services.terrainEntity));
    // The terrain, path and cash members stay null when their service is absent, so each later use
    // has to test them. The three lists created above are used without a test.
    if (services.paths && services.paths->GetPrimaryPathSystemEntityID())
        m_generalPathChangeList = services.paths->CreateChangeList(services.paths->GetPrimaryPathSystemEntityID());
    if (services.createCashOperation)
        m_cashOperation = services.createCashOperation(services.cashContext);

    // The order of these calls is the order of the root's operations. An absent optional member is
    // left out, not added as null: without terrain and cash the root holds scenery parts, paths,
    // groups.
    m_fullChangeList->AddOperation(m_sceneryPartChangeList.Get());
    if (m_terrainEditChangeList)
        m_fullChangeList->AddOperation(m_terrainEditChangeList.Get());
    if (m_generalPathChangeList)
        m_fullChangeList->AddOperation(m_generalPathChangeList.Get());
    if (m_cashOperation)
        m_fullChangeList->AddOperation(m_cashOperation.Get());
    m_fullChangeList->AddOperation(m_groupChangeList.Get());
}

UndoOperationsHierarchy::~UndoOperationsHierarchy()
{
    // Group edit objects that scripts still hold must not reach back; move objects live no longer
    // than their hierarchy by contract. The lists live on in the undo history.
    for (EditBuildingGroup* group : m_madeGroups)
        group->Detach();
    // The raw pointers must be done with before the container map is cleared, because clearing it
    // can drop the last reference to a group.
    m_madeGroups.clear();
    m_groupContainers.Clear();
    m_editedSceneryParts.Clear();
}

void UndoOperationsHierarchy::UntrackGroup(EditBuildingGroup* group)
{
    // The last entry fills the hole, so order is not kept: removing A from A, B, C leaves C, B. A
    // group that is not listed changes nothing.
    for (size_t i = 0; i < m_madeGroups.size(); ++i)
        if (m_madeGroups[i] == group)
        {
            m_madeGroups[i] = m_madeGroups.back();
            m_madeGroups.pop_back();
            return;
        }
}

int64_t UndoOperationsHierarchy::GetCashDelta() const { return m_cashOperation ? m_cashOperation->GetDelta() : 0; }

void UndoOperationsHierarchy::AddCashDelta(int64_t amount)
{
    // Amounts add up on the one operation already in the root list: a delta of -500 followed by an
    // amount of -200 gives -700.
    if (m_cashOperation)
        m_cashOperation->SetDelta(m_cashOperation->GetDelta() + amount);
}

void UndoOperationsHierarchy::AddToList(UndoChangeList* list, Kestro::Undo::Operation* operation)
{
    if (!operation)
        return;
    // Both the state and the target must be Previewing. A list still on its way into or out of the
    // preview takes the plain path, and no preview is asked for here.
    if (list->State() == ChangeListState::Previewing && list->TargetState() == ChangeListState::Previewing)
        list->AddOperationWithCompletion(operation, Kestro::Undo::CompletionView());
    else
        list->AddOperation(operation);
}

void UndoOperationsHierarchy::AddSceneryPartOperation(Kestro::Undo::Operation* operation)
{
    AddToList(m_sceneryPartChangeList.Get(), operation);
}

void UndoOperationsHierarchy::AddGroupOperation(Kestro::Undo::Operation* operation) { AddToList(m_groupChangeList.Get(), operation); }

void UndoOperationsHierarchy::SetPathChangeList(const PathsLib::PathChangeList& list)
{
    // The content is copied into the existing object because the root list already holds that
    // object as an operation; pointing the member at another list would leave the root with the
    // old one. Passing the general list itself does nothing.
    if (m_generalPathChangeList && &list != m_generalPathChangeList.Get())
        m_generalPathChangeList->CopyFrom(list);
}

void UndoOperationsHierarchy::ResetGeneralPathChangeList()
{
    if (!m_generalPathChangeList || !m_services.paths)
        return;
    // Clearing works by copying from a temporary empty list, which keeps the object the root
    // holds. If that list can't be created, the old content stays.
    PathsLib::PathChangeListRef empty = m_services.paths->CreateChangeList(m_services.paths->GetPrimaryPathSystemEntityID());
    if (empty)
        m_generalPathChangeList->CopyFrom(*empty);
}

fRefHandle<SceneryPieceMoveObject> UndoOperationsHierarchy::CreateMoveObjectOfType(uint8_t kind)
{
    // The object comes back unbound: the caller must run InitialiseNew, Edit or Clone on it before
    // Register, which needs its placement ID. An unlisted kind and a failed allocation both give a
    // null handle.
    SceneryPieceMoveObject* object = nullptr;
    switch (kind)
    {
    case MoveObject_SceneryPiece: object = new (std::nothrow) SceneryPieceMoveObject(this); break;
    case MoveObject_GridProp: object = new (std::nothrow) GridPropMoveObject(this); break;
    case MoveObject_AttachmentProp: object = new (std::nothrow) AttachmentPropMoveObject(this); break;
    case MoveObject_PathProp: object = new (std::nothrow) JoinPropMoveObject(this, false); break;
    case MoveObject_FacilityProp: object = new (std::nothrow) JoinPropMoveObject(this, true); break;
    default: break;
    }
    return fRefHandle<SceneryPieceMoveObject>(object);
}

void UndoOperationsHierarchy::Register(const fRefHandle<SceneryPieceMoveObject>& object)
{
    // A part asked for again gets a new move object; scripts box move objects without a reference,
    // so the one it replaces stays held here until the hierarchy goes.
    if (fRefHandle<MoveObjectBase>* earlier = m_editedSceneryParts.Find(object->GetPlacementID()))
        if (*earlier && earlier->Get() != object.Get())
            m_extraMoveObjects.PushBack(*earlier);
    // The earlier handle points into the map, so it is copied to the extra list before this erase.
    // Editing part 40 twice leaves the second object in the map and the first in the extra list,
    // both alive.
    m_editedSceneryParts.Erase(object->GetPlacementID());
    m_editedSceneryParts.Insert(object->GetPlacementID(), fRefHandle<MoveObjectBase>(object.Get()));
}

fRefHandle<MoveObjectBase> UndoOperationsHierarchy::CreateNewSceneryPart(const fStringA& resourceName)
{
    NamedDatabase* database = m_services.scenery ? m_services.scenery->ModularSceneryDatabase() : nullptr;
    // A resource without a row reads as 0 in both queries. Since 0 is a valid kind, it passes the
    // check below and becomes a plain scenery piece.
    const uint8_t kind = QueryByte(database, "GetMoveObjectType", resourceName);
    const uint8_t partKind = QueryByte(database, "GetPlacementPartType", resourceName);
    if (!IsSceneryKind(kind) || !m_services.parts)
        return fRefHandle<MoveObjectBase>();
    fRefHandle<SceneryPieceMoveObject> object = CreateMoveObjectOfType(kind);
    if (!object)
        return fRefHandle<MoveObjectBase>();
    // Must come before Register, which files the object under the placement ID it reports at that
    // moment.
    object->InitialiseNew(resourceName, partKind);
    Register(object);
    return fRefHandle<MoveObjectBase>(object.Get());
}

int32_t UndoOperationsHierarchy::CommittedKind(int32_t placementID) const
{
    PlacementLib::PlacementPartRef part = m_services.parts ? m_services.parts->GetPart(placementID) : PlacementLib::PlacementPartRef();
    PlacementLib::PlacementPartDataRef data = part ? part->GetCommittedData() : PlacementLib::PlacementPartDataRef();
    // The type test guards the static_cast below. A missing manager, a missing part, absent
    // committed data and data of another type all end as -1, which IsSceneryKind refuses.
    if (!data || !data->IsA(ModularSceneryPartData::kTypeId))
        return -1;
    return static_cast<ModularSceneryPartData*>(data.Get())->moveObjectType;
}

fRefHandle<MoveObjectBase> UndoOperationsHierarchy::EditSceneryPart(int32_t placementID)
{
    const int32_t kind = CommittedKind(placementID);
    if (!IsSceneryKind(kind))
        return fRefHandle<MoveObjectBase>();
    fRefHandle<SceneryPieceMoveObject> object = CreateMoveObjectOfType(uint8_t(kind));
    if (!object)
        return fRefHandle<MoveObjectBase>();
    object->Edit(placementID);
    // A part whose removal is being previewed has no data to edit: no move object for it.
    if (!object->HasData())
        return fRefHandle<MoveObjectBase>();
    // Reached only with data, so an object that failed to bind is released with its local handle
    // and never replaces an earlier entry for the part.
    Register(object);
    return fRefHandle<MoveObjectBase>(object.Get());
}

fRefHandle<MoveObjectBase> UndoOperationsHierarchy::CloneSceneryPart(int32_t placementID)
{
    const int32_t kind = CommittedKind(placementID);
    if (!IsSceneryKind(kind))
        return fRefHandle<MoveObjectBase>();
    // The manager needs no test here: without one CommittedKind has already returned -1. The part
    // and its data are fetched again because CommittedKind hands back only the kind.
    PlacementLib::PlacementPartRef part = m_services.parts->GetPart(placementID);
    PlacementLib::PlacementPartDataRef data = part ? part->GetCommittedData() : PlacementLib::PlacementPartDataRef();
    fRefHandle<SceneryPieceMoveObject> object = data ? CreateMoveObjectOfType(uint8_t(kind)) : fRefHandle<SceneryPieceMoveObject>();
    if (!object)
        return fRefHandle<MoveObjectBase>();
    object->Clone(data.Get());
    // Filed under the ID the clone itself reports, not under the placementID passed in.
    Register(object);
    return fRefHandle<MoveObjectBase>(object.Get());
}

bool UndoOperationsHierarchy::IsEditingSceneryPart(int32_t placementID) const
{
    // Entries are replaced by Register and cleared in the destructor, but not removed when a move
    // object is destroyed, so this stays true after Destroy.
    return m_editedSceneryParts.Size() != 0 && m_editedSceneryParts.Contains(placementID);
}

bool UndoOperationsHierarchy::IsEditingGroupContainer(int32_t groupID) const
{
    return m_groupContainers.Size() != 0 && m_groupContainers.Contains(groupID);
}

MoveObjectBase* UndoOperationsHierarchy::FindSceneryPart(int32_t placementID) const
{
    // The pointer is borrowed. It outlasts a later edit of the same part, since Register moves the
    // replaced object to the extra list.
    fRefHandle<MoveObjectBase>* found = m_editedSceneryParts.Find(placementID);
    return found ? found->Get() : nullptr;
}

EditBuildingGroup* UndoOperationsHierarchy::FindGroupContainer(int32_t groupID) const
{
    // Also borrowed, but for a shorter time: opening the same group again drops the map's
    // reference to the earlier object, and nothing here keeps it.
    fRefHandle<EditBuildingGroup>* found = m_groupContainers.Find(groupID);
    return found ? found->Get() : nullptr;
}

fRefHandle<EditBuildingGroup> UndoOperationsHierarchy::CreateNewGroupContainer()
{
    fRefHandle<EditBuildingGroup> group(new (std::nothrow) EditBuildingGroup(this));
    if (!group || !m_services.parts)
        return fRefHandle<EditBuildingGroup>();
    // Create has to run first, as the map key is the placement ID read after it.
    group->Create();
    m_groupContainers.Erase(group->GetPlacementID());
    m_groupContainers.Insert(group->GetPlacementID(), group);
    return group;
}

fRefHandle<EditBuildingGroup> UndoOperationsHierarchy::EditGroupContainer(int32_t groupID)
{
    fRefHandle<EditBuildingGroup> group(new (std::nothrow) EditBuildingGroup(this));
    if (!group || !m_services.parts)
        return fRefHandle<EditBuildingGroup>();
    group->Edit(groupID);
    // The group is stored whatever Edit found, so a caller that needs its data should test Data()
    // first.
    m_groupContainers.Erase(groupID);
    m_groupContainers.Insert(groupID, group);
    return group;
}

void UndoOperationsHierarchy::DestroyEmptyGroupContainers()
{
    // Destroying a group may open edit objects of its members, never of groups: the map does not
    // change while it is walked. Entries stay.
    for (auto node = m_groupContainers.Begin(); node; node = m_groupContainers.Next(node))
    {
        EditBuildingGroup* group = node->value.Get();
        // Groups without data are passed over, and a single grid member is enough to keep a group.
        if (group && group->Data() && group->Data()->gridMembers.Count() == 0)
            group->Destroy();
    }
}

CompositeMoveObject* UndoOperationsHierarchy::CreateCompositeMoveObject()
{
    CompositeMoveObject* composite = new (std::nothrow) CompositeMoveObject(this);
    // The extra list holds the reference that keeps the returned raw pointer valid until the
    // hierarchy goes.
    if (composite)
        m_extraMoveObjects.PushBack(fRefHandle<MoveObjectBase>(composite));
    return composite;
}

MoveObjectBase* UndoOperationsHierarchy::CreatePathJoinPartMoveObject(PathsLib::PathJoinPartComponentManager* joins,
                                                                      PathsLib::PathJoinPartSource* joinPart, bool grounded)
{
    auto* object = new (std::nothrow) PathsLib::PathJoinPartMoveObject(joins, this, PathsLib::PathJoinPartSourceRef(joinPart));
    if (!object)
        return nullptr;
    object->SetIsGrounded(grounded);
    m_extraMoveObjects.PushBack(fRefHandle<MoveObjectBase>(object));
    return object;
}

OperationMoveObject* UndoOperationsHierarchy::CreateOperationMoveObject(TransformOperation* operation)
{
    if (!operation)
        return nullptr;
    // Added directly and not through AddToList, so no preview is requested even while the list
    // stands previewed. The operation stays in the list if the move object can't be allocated.
    m_sceneryPartChangeList->AddOperation(operation);
    OperationMoveObject* object = new (std::nothrow) OperationMoveObject(operation);
    if (object)
        m_extraMoveObjects.PushBack(fRefHandle<MoveObjectBase>(object));
    return object;
}

CompositeMoveObject* UndoOperationsHierarchy::CreateCompositeForBuildingParts(const fArray<int32_t>& ids,
                                                                              const PlacementLib::LocalGrid& grid, bool clone)
{
    CompositeMoveObject* composite = CreateCompositeMoveObject();
    if (!composite)
        return nullptr;
    for (uint64_t i = 0; i < ids.Count(); ++i)
    {
        // An ID that yields no move object is skipped: three IDs with one part gone give two
        // children.
        fRefHandle<MoveObjectBase> child = clone ? CloneSceneryPart(ids[i]) : EditSceneryPart(ids[i]);
        if (child)
            composite->AddChild(child.Get());
    }
    // Fitting comes after the loop so that it works on the full set of children.
    composite->FitToLocalGrid(grid);
    return composite;
}
} // namespace Game::Editors
