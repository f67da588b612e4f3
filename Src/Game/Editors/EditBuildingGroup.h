// The editor's handle on one building group inside one edit: creates a new group or edits an
// existing one, adds, removes and clears members and deletes the group, always through the
// group's placement part operation in the hierarchy, so that every change is undoable. Before
// Create or Edit, after Destroy, and after Edit of a part that is not a group, it has no data:
// the member calls then change only the move objects' own group. A script may hold the object past
// its hierarchy: the hierarchy detaches it as it goes, and a detached object changes nothing.
// Main game thread only.
#pragma once

#include "Src/Game/Placement/PlacementPartOperation.h"
#include "Src/Game/Scenery/PlacementPartData.h"
#include "kestro/src/core/refcount/fRefCounted.h"

namespace Game::Editors
{
class MoveObjectBase;
class SceneryNameManager;
class UndoOperationsHierarchy;

class EditBuildingGroup final : public fRefCounted
{
public:
    explicit EditBuildingGroup(UndoOperationsHierarchy* hierarchy);
    // Called by the hierarchy as it goes.
    void Detach() { m_hierarchy = nullptr; }
    bool IsDetached() const { return m_hierarchy == nullptr; }

    void Create();
    void Edit(int32_t groupID);
    void AddMember(MoveObjectBase* object);
    void RemoveMember(MoveObjectBase* object);
    void ClearMembers();
    void Destroy();
    // While previewed, the part shows the current members and grid at once.
    void ApplyGroupData();

    int32_t GetPlacementID() const { return m_operation ? m_operation->GetPlacementID() : -1; }
    PlacementLib::BuildingGroupPartData* Data() const { return m_data.Get(); }
    PlacementLib::PlacementPartOperation* Operation() const { return m_operation.Get(); }
    SceneryNameManager* Names() const;
    uint32_t CountGridMembers() const { return m_data ? uint32_t(m_data->gridMembers.Count()) : 0; }
    uint32_t CountNonGridMembers() const { return m_data ? uint32_t(m_data->nonGridMembers.Count()) : 0; }

private:
    ~EditBuildingGroup() override;
    void StartOperation(int32_t groupID);
    void AddID(int32_t id, bool grid, const fVector3& cellSize);
    static void RemoveID(fArray<int32_t>& list, int32_t id);
    // The move object editing a member part (made when the hierarchy has none); null when the
    // part is gone.
    MoveObjectBase* MemberObject(int32_t id);

    UndoOperationsHierarchy* m_hierarchy;
    SceneryNameManager* m_names;
    fRefHandle<PlacementLib::PlacementPartOperation> m_operation;
    fRefHandle<PlacementLib::BuildingGroupPartData> m_data;
};
} // namespace Game::Editors
