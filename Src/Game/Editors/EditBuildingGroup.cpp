// Building group editing through the group's placement part operation.
#include "Src/Game/Editors/EditBuildingGroup.h"

#include "Src/Game/Editors/CompositeMoveObject.h"
#include "Src/Game/Editors/SceneryNameManager.h"
#include "Src/Game/Editors/UndoOperationsHierarchy.h"

#include <new>

namespace Game::Editors
{
using PlacementLib::BuildingGroupPartData;
using PlacementLib::PlacementPartDataRef;

// Edits one building group through a placement part operation that is handed a reference to the
// group data held in m_data. Create starts from new data and Edit from a clone of the committed
// data, and both end in StartOperation. The member calls then change that data in place and finish
// with ApplyGroupData, which has the operation reapply its preview. Membership is kept on two
// sides, the move object's own group id and the id lists in the data, so adding, removing and
// clearing update both. Create and Edit need an attached hierarchy, since they use it without a
// check.
EditBuildingGroup::EditBuildingGroup(UndoOperationsHierarchy* hierarchy)
    : m_hierarchy(hierarchy), m_names(hierarchy->Services().names)
{
    m_hierarchy->TrackGroup(this);
}

EditBuildingGroup::~EditBuildingGroup()
{
    // Detach has cleared the pointer when the hierarchy went first, and there is then nothing left
    // to unregister from.
    if (m_hierarchy)
        m_hierarchy->UntrackGroup(this);
}

// Cached by the constructor, so reading it does not go through m_hierarchy, which Detach sets to
// null.
SceneryNameManager* EditBuildingGroup::Names() const { return m_names; }

void EditBuildingGroup::StartOperation(int32_t groupID)
{
    m_operation.Reset(new (std::nothrow) PlacementLib::PlacementPartOperation(0, m_hierarchy->Services().parts, groupID,
                                                                              PlacementPartDataRef(m_data.Get())));
    // Without group data the operation only carries the id: applied, it would strip the data of
    // whatever part holds that id.
    if (m_operation && m_data)
        m_hierarchy->AddGroupOperation(m_operation.Get());
}

void EditBuildingGroup::Create()
{
    m_data.Reset(new (std::nothrow) BuildingGroupPartData());
    StartOperation(m_hierarchy->Services().parts->TakePlacementID());
    if (m_data && m_hierarchy->Services().names)
        m_data->name = m_hierarchy->Services().names->NextDefaultName();
}

void EditBuildingGroup::Edit(int32_t groupID)
{
    PlacementLib::PlacementPartManager* parts = m_hierarchy->Services().parts;
    PlacementLib::PlacementPartRef part = parts->PlacementPartExists(groupID) ? parts->GetPart(groupID) : PlacementLib::PlacementPartRef();
    // Works on a clone, so member changes do not write into the committed data that the part still
    // holds.
    PlacementPartDataRef committed = part ? part->GetCommittedData() : PlacementPartDataRef();
    PlacementPartDataRef copy = committed ? committed->Clone() : PlacementPartDataRef();
    // Dropped before the type check, so editing a part that is no group leaves no data rather than
    // that of the group edited before.
    m_data.Release();
    if (copy && copy->IsA(BuildingGroupPartData::kTypeId))
        m_data.Reset(static_cast<BuildingGroupPartData*>(copy.Get()));
    StartOperation(groupID);
}

void EditBuildingGroup::ApplyGroupData()
{
    if (m_operation)
        m_operation->ReapplyPreview();
}

void EditBuildingGroup::AddID(int32_t id, bool grid, const fVector3& cellSize)
{
    m_data->AddMember(id, grid);
    if (!grid)
        return;
    fVector4& g = m_data->grid.cellSize;
    // The sizes are combined only when all three axes are set; otherwise the member's size
    // replaces the whole vector. A grid of (4, 0, 4) and a member of (2, 1, 2) give (2, 1, 2).
    if (g[0] > 0.0f && g[1] > 0.0f && g[2] > 0.0f)
    {
        for (int i = 0; i < 3; ++i)
            g[i] = PlacementLib::LocalGrid::CommonDivisor(g[i], cellSize[i]);
    }
    else
    {
        for (int i = 0; i < 3; ++i)
            g[i] = cellSize[i];
    }
}

void EditBuildingGroup::AddMember(MoveObjectBase* object)
{
    if (!object || !m_data || !m_hierarchy)
        return;
    // Leaving the old group comes before the new id is set, because RemoveMember resets the
    // object's group to -1 and would wipe the new one.
    const int32_t oldGroup = object->GetBuildingGroup();
    if (oldGroup != -1)
    {
        fRefHandle<EditBuildingGroup> old(m_hierarchy->FindGroupContainer(oldGroup));
        if (!old)
            old = m_hierarchy->EditGroupContainer(oldGroup);
        if (old)
            old->RemoveMember(object);
    }
    object->SetBuildingGroup(GetPlacementID());
    // A composite's style and cell size are its own, not its children's.
    const bool grid = object->GetGridAlignmentStyle() != 3;
    const fVector3 cellSize = object->GetGridCellSize();
    if (CompositeMoveObject* composite = object->AsComposite())
    {
        for (uint32_t i = 0; i < composite->ChildCount(); ++i)
            AddID(composite->GetChild(i).object->GetPlacementID(), grid, cellSize);
    }
    else
        AddID(object->GetPlacementID(), grid, cellSize);
    ApplyGroupData();
}

void EditBuildingGroup::RemoveID(fArray<int32_t>& list, int32_t id)
{
    for (uint64_t i = 0; i < list.Count(); ++i)
        if (list[i] == id)
        {
            // The last id fills the gap, so list order is not kept: removing 5 from [5, 7, 9]
            // leaves [9, 7].
            list[i] = list[list.Count() - 1];
            list.Erase(list.Count() - 1);
            return;
        }
}

void EditBuildingGroup::RemoveMember(MoveObjectBase* object)
{
    if (!object || !m_hierarchy)
        return;
    object->SetBuildingGroup(-1);
    if (!m_data)
        return;
    // Tries both lists, since the one that received the id depended on the object's style when it
    // was added.
    auto remove = [this](int32_t id) {
        RemoveID(m_data->gridMembers, id);
        RemoveID(m_data->nonGridMembers, id);
    };
    if (CompositeMoveObject* composite = object->AsComposite())
    {
        for (uint32_t i = 0; i < composite->ChildCount(); ++i)
            remove(composite->GetChild(i).object->GetPlacementID());
    }
    else
        remove(object->GetPlacementID());
    ApplyGroupData();
}

MoveObjectBase* EditBuildingGroup::MemberObject(int32_t id)
{
    if (MoveObjectBase* object = m_hierarchy->FindSceneryPart(id))
        return object;
    // The hierarchy's map keeps the object it makes.
    return m_hierarchy->EditSceneryPart(id).Get();
}

void EditBuildingGroup::ClearMembers()
{
    if (!m_data || !m_hierarchy)
        return;
    // Members that name deleted pieces have no move object: they are skipped.
    const fArray<int32_t> grid = m_data->gridMembers;
    const fArray<int32_t> nonGrid = m_data->nonGridMembers;
    for (uint64_t i = 0; i < grid.Count(); ++i)
        if (MoveObjectBase* object = MemberObject(grid[i]))
            object->SetBuildingGroup(-1);
    for (uint64_t i = 0; i < nonGrid.Count(); ++i)
        if (MoveObjectBase* object = MemberObject(nonGrid[i]))
            object->SetBuildingGroup(-1);
    m_data->gridMembers.Clear();
    m_data->nonGridMembers.Clear();
    ApplyGroupData();
}

void EditBuildingGroup::Destroy()
{
    if (!m_hierarchy)
        return;
    // Clearing needs the member lists, so it precedes the release. The empty redo data then makes
    // the applied operation strip the group's data from the part.
    if (m_data)
        ClearMembers();
    m_data.Release();
    if (m_operation)
        m_operation->SetRedoData(PlacementPartDataRef());
}
} // namespace Game::Editors
