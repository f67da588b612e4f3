// The undo operations hierarchy of one edit: the root change list that the script previews,
// commits and undoes as one step (scenery part operations, the terrain stroke, the general path
// change list, the cash delta, building group operations, in that order), and the move objects
// and building group edit objects of the edit. Nothing here is saved; it lives as long as its
// holders. Main game thread only; the lists and managers it reaches lock themselves.
#pragma once

#include "Src/Game/Editors/EditorServices.h"
#include "Src/Game/Editors/MoveObjectBase.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/strings/fStringA.h"
#include "undo/UndoChangeList.h"

#include <vector>

namespace Game::Terrain
{
class TerrainEditChangeList;
}
namespace Game::PathsLib
{
class PathJoinPartComponentManager;
}
namespace Game::PlacementLib
{
struct LocalGrid;
}

namespace Game::Editors
{
class CompositeMoveObject;
class EditBuildingGroup;
class OperationMoveObject;
class SceneryPieceMoveObject;

class UndoOperationsHierarchy final : public fRefCounted, public GeneralPathChangeListHolder
{
public:
    explicit UndoOperationsHierarchy(const EditorServices& services);

    const EditorServices& Services() const { return m_services; }
    Kestro::Undo::UndoChangeList* GetFullUndoChangeList() const { return m_fullChangeList.Get(); }
    Kestro::Undo::UndoChangeList* GetSceneryPartChangeList() const { return m_sceneryPartChangeList.Get(); }
    Kestro::Undo::UndoChangeList* GetGroupChangeList() const { return m_groupChangeList.Get(); }
    Terrain::TerrainEditChangeList* GetTerrainEditChangeList() const { return m_terrainEditChangeList.Get(); }
    PathsLib::PathChangeList* GetGeneralPathChangeList() override { return m_generalPathChangeList.Get(); }
    CashDeltaOperation* GetCashOperation() const { return m_cashOperation.Get(); }

    // The cash delta (0 without a cash operation; additions are then ignored).
    int64_t GetCashDelta() const;
    void AddCashDelta(int64_t amount);

    // Added with a preview at once while the list stands previewed, else plainly.
    void AddSceneryPartOperation(Kestro::Undo::Operation* operation);
    void AddGroupOperation(Kestro::Undo::Operation* operation);
    void SetPathChangeList(const PathsLib::PathChangeList& list);
    void ResetGeneralPathChangeList();

    fRefHandle<MoveObjectBase> CreateNewSceneryPart(const fStringA& resourceName);
    fRefHandle<MoveObjectBase> EditSceneryPart(int32_t placementID);
    fRefHandle<MoveObjectBase> CloneSceneryPart(int32_t placementID);
    fRefHandle<SceneryPieceMoveObject> CreateMoveObjectOfType(uint8_t kind);
    bool IsEditingSceneryPart(int32_t placementID) const;
    bool IsEditingGroupContainer(int32_t groupID) const;
    // The move object editing a part, or null.
    MoveObjectBase* FindSceneryPart(int32_t placementID) const;
    EditBuildingGroup* FindGroupContainer(int32_t groupID) const;

    fRefHandle<EditBuildingGroup> CreateNewGroupContainer();
    fRefHandle<EditBuildingGroup> EditGroupContainer(int32_t groupID);
    void DestroyEmptyGroupContainers();

    CompositeMoveObject* CreateCompositeMoveObject();
    MoveObjectBase* CreatePathJoinPartMoveObject(PathsLib::PathJoinPartComponentManager* joins,
                                                 PathsLib::PathJoinPartSource* joinPart, bool grounded);
    OperationMoveObject* CreateOperationMoveObject(TransformOperation* operation);
    // A composite of the set's parts (edited or cloned), fitted to the grid.
    CompositeMoveObject* CreateCompositeForBuildingParts(const fArray<int32_t>& ids, const PlacementLib::LocalGrid& grid,
                                                         bool clone);

    // Every group edit object the hierarchy made, alive or held only by scripts; detached when the
    // hierarchy goes.
    void TrackGroup(EditBuildingGroup* group) { m_madeGroups.push_back(group); }
    void UntrackGroup(EditBuildingGroup* group);

    uint64_t EditedSceneryPartCount() const { return m_editedSceneryParts.Size(); }
    uint64_t GroupContainerCount() const { return m_groupContainers.Size(); }
    uint64_t ExtraMoveObjectCount() const { return m_extraMoveObjects.Count(); }

private:
    ~UndoOperationsHierarchy() override;
    static void AddToList(Kestro::Undo::UndoChangeList* list, Kestro::Undo::Operation* operation);
    void Register(const fRefHandle<SceneryPieceMoveObject>& object);
    // The move object kind of a part's committed modular scenery data; -1 when there is none.
    int32_t CommittedKind(int32_t placementID) const;

    EditorServices m_services;
    fRefHandle<Kestro::Undo::UndoChangeList> m_fullChangeList;
    fRefHandle<Kestro::Undo::UndoChangeList> m_sceneryPartChangeList;
    fRefHandle<Kestro::Undo::UndoChangeList> m_groupChangeList;
    fRefHandle<Terrain::TerrainEditChangeList> m_terrainEditChangeList;
    fRefHandle<PathsLib::PathChangeList> m_generalPathChangeList;
    fRefHandle<CashDeltaOperation> m_cashOperation;
    fHashMap<int32_t, fRefHandle<MoveObjectBase>> m_editedSceneryParts;
    fHashMap<int32_t, fRefHandle<EditBuildingGroup>> m_groupContainers;
    fArray<fRefHandle<MoveObjectBase>> m_extraMoveObjects;
    std::vector<EditBuildingGroup*> m_madeGroups;
};
using UndoOperationsHierarchyRef = fRefHandle<UndoOperationsHierarchy>;
} // namespace Game::Editors
