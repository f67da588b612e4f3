// The five scenery part move objects: set-up from an existing part, a new piece or a copy, the
// part data edits handed to the part's operation, and the junction joins of path and facility
// props.
#include "Src/Game/Editors/SceneryPartMoveObjects.h"

#include "Src/Game/Editors/UndoOperationsHierarchy.h"
#include "Src/Game/Paths/PathChangeList.h"
#include "Src/Game/Scenery/BuildingPartSet.h"
#include "Src/Game/Scenery/ModularSceneryWorld.h"
#include "Src/Game/Scenery/PropJoinPartEntry.h"
#include "scripting/game/PlacementMaths.h"

#include <cmath>
#include <new>

namespace Game::Editors
{
namespace M = PlacementLib::Maths;
using PlacementLib::GridPropPartData;
using PlacementLib::ModularSceneryPartData;
using PlacementLib::PathPropPartData;
using PlacementLib::PlacementPartDataRef;
using PlacementLib::SceneryStatement;

namespace
{
// Edits one working copy of a part's data, m_data, and has a part operation, listed with the undo
// hierarchy, preview it. A set-up call (Edit, InitialiseNew or Clone) fills m_data through
// KeepData and starts the operation; the setters then write to m_data and refresh the preview.
// Without m_data the setters change nothing and the data getters return fallbacks. Derived set-ups
// run the base one first, then add their own values. Path and facility props also carry a junction
// join, whose changes go to the hierarchy's general path change list.
const fVector3 kUnit{1.0f, 1.0f, 1.0f, 0.0f};

// The face of a box (full extents `size`) that the direction points at: the centre of that face in
// world space. Ties go to y.
fVector3 BoxFaceCentre(const fQuaternion& rotation, const fVector3& position, const fVector3& size, const fVector3& direction)
{
    // Worked in the box's own axes: with size (4, 2, 6) and local direction (0.9, 0.1, -0.2), x is
    // strictly the largest, so h becomes (2, 0, 0), the centre of the +x face, before it is turned
    // and moved back to world space.
    const fVector3 local = M::RotateInverse(rotation, direction);
    const float mx = std::fabs(local[0]), my = std::fabs(local[1]), mz = std::fabs(local[2]);
    int axis = 1;
    if (std::fmax(my, mz) < mx)
        axis = 0;
    else if (std::fmax(mx, my) < mz)
        axis = 2;
    fVector3 h = M::V3(0.0f, 0.0f, 0.0f);
    h[axis] = std::copysign(size[axis] * 0.5f, local[axis]);
    return M::Add(M::Rotate(rotation, h), position);
}
} // namespace

// ---- SceneryPieceMoveObject ----

SceneryPieceMoveObject::SceneryPieceMoveObject(UndoOperationsHierarchy* hierarchy) : m_hierarchy(hierarchy)
{
    m_baseDataQuery = SceneryStatement::Find(Database(), "GetBaseSceneryPartData");
}

NamedDatabase* SceneryPieceMoveObject::Database() const
{
    PlacementLib::ModularSceneryWorld* scenery = m_hierarchy->Services().scenery;
    return scenery ? scenery->ModularSceneryDatabase() : nullptr;
}

void SceneryPieceMoveObject::KeepData(const PlacementPartDataRef& data)
{
    // Data of another kind leaves m_data null, which the set-up calls read as failure and then
    // start no operation.
    m_data.Release();
    if (data && data->IsA(ModularSceneryPartData::kTypeId))
        m_data.Reset(static_cast<ModularSceneryPartData*>(data.Get()));
}

void SceneryPieceMoveObject::StartOperation(int32_t placementID)
{
    // The operation is given a reference to m_data rather than a copy made here, so later edits
    // only call RefreshPreview. If the allocation fails, m_operation is null and GetPlacementID
    // returns -1.
    m_operation.Reset(new (std::nothrow) PlacementLib::PlacementPartOperation(
        1, m_hierarchy->Services().parts, placementID, PlacementPartDataRef(m_data.Get())));
    if (m_operation)
        m_hierarchy->AddSceneryPartOperation(m_operation.Get());
}

void SceneryPieceMoveObject::RefreshPreview()
{
    if (m_operation)
        m_operation->ReapplyPreview();
}

int32_t SceneryPieceMoveObject::GetPlacementID() const { return m_operation ? m_operation->GetPlacementID() : -1; }

void SceneryPieceMoveObject::Edit(int32_t placementID)
{
    PlacementLib::PlacementPartManager* parts = m_hierarchy->Services().parts;
    PlacementLib::PlacementPartRef part = parts ? parts->GetPart(placementID) : PlacementLib::PlacementPartRef();
    // The part's current data: none while its removal is previewed, and then nothing to edit.
    PlacementPartDataRef current = part ? part->GetCurrentData() : PlacementPartDataRef();
    // Cloned so that edits do not write into the part's current data; the operation runs under the
    // part's existing id.
    KeepData(current ? current->Clone() : PlacementPartDataRef());
    if (m_data)
        StartOperation(placementID);
}

void SceneryPieceMoveObject::InitialiseNew(const fStringA& resourceName, uint8_t partKind)
{
    PlacementLib::PlacementPartManager* parts = m_hierarchy->Services().parts;
    // Data can only come from a non-null manager, which is why parts is used unchecked at the end.
    KeepData(parts ? parts->CreatePartData(partKind, resourceName) : PlacementPartDataRef());
    if (!m_data)
        return;
    // Starting values; an attachment prop may replace the style and offset from its own row. The
    // type comes from a virtual call, so a derived object records its own.
    m_data->surfacePlacementStyle = 2;
    m_data->moveObjectType = GetMoveObjectType();
    m_data->controlPointOffset = M::V3(0.0f, 0.0f, 0.0f);

    // The text is copied into base before the statement is reset, and the reset runs with or
    // without a row so that the next Run starts afresh.
    const fStringA base = m_baseDataQuery && m_baseDataQuery->Run(resourceName) ? m_baseDataQuery->Text(0) : fStringA();
    if (m_baseDataQuery)
        m_baseDataQuery->ResetAndClear();
    // A base prefab "Wall" becomes "Wall_Game" if that prefab exists and stays "Wall" if not.
    const fStringA gameName = fStringA::Concat(base.CStr(), base.Length(), "_Game", 5);
    PlacementLib::ModularSceneryWorld* scenery = m_hierarchy->Services().scenery;
    m_data->prefabName = scenery && scenery->PrefabExists(gameName) ? gameName : base;

    StartOperation(parts->TakePlacementID());
}

void SceneryPieceMoveObject::Clone(const PlacementLib::PlacementPartDataBase* data)
{
    PlacementLib::PlacementPartManager* parts = m_hierarchy->Services().parts;
    // The copy becomes a part of its own: it takes a new id, and the caller's data is left as it
    // was.
    KeepData(data ? data->Clone() : PlacementPartDataRef());
    if (m_data && parts)
        StartOperation(parts->TakePlacementID());
}

void SceneryPieceMoveObject::Destroy()
{
    m_data.Release();
    // The operation stays, with empty redo data, so the id is still reported, while later setters
    // find no m_data and return early.
    if (m_operation)
        m_operation->SetRedoData(PlacementPartDataRef());
}

void SceneryPieceMoveObject::SetTransform(const fTransformQ& transform)
{
    if (!m_data)
        return;
    m_data->rotation = transform.orientation;
    m_data->position = transform.position;
    RefreshPreview();
}

fTransformQ SceneryPieceMoveObject::GetTransform() const
{
    if (!m_data)
        return fTransformQ{fQuaternion::Identity(), M::V3(0.0f, 0.0f, 0.0f)};
    return fTransformQ{m_data->rotation, m_data->position};
}

fVector3 SceneryPieceMoveObject::GetControlPoint(const fVector3&) const
{
    if (!m_data)
        return M::V3(0.0f, 0.0f, 0.0f);
    // The offset turns with the piece: (0, 1, 0) on a piece at (5, 2, 0) turned 180 degrees about
    // x gives (5, 1, 0). The direction is ignored here; grid props override this to use it.
    return M::Add(M::Rotate(m_data->rotation, m_data->controlPointOffset), m_data->position);
}

void SceneryPieceMoveObject::SetBuildingGroup(int32_t group)
{
    if (!m_data)
        return;
    m_data->buildingGroupPartID = group;
    RefreshPreview();
}

int32_t SceneryPieceMoveObject::GetBuildingGroup() const { return m_data ? m_data->buildingGroupPartID : -1; }

uint8_t SceneryPieceMoveObject::GetSurfacePlacementStyle() const { return m_data ? m_data->surfacePlacementStyle : 2; }

void SceneryPieceMoveObject::AddToBuildingPartSet(SceneryLib::Editor::BuildingPartSet& set) { set.Add(GetPlacementID()); }

const char* SceneryPieceMoveObject::GetPrefabName() const { return m_data ? m_data->prefabName.CStr() : ""; }

const char* SceneryPieceMoveObject::GetResourceName() const { return m_data ? m_data->resourceName.CStr() : ""; }

// ---- AttachmentPropMoveObject ----

AttachmentPropMoveObject::AttachmentPropMoveObject(UndoOperationsHierarchy* hierarchy) : SceneryPieceMoveObject(hierarchy)
{
    m_attachmentQuery = SceneryStatement::Find(Database(), "GetAttachmentPropData");
}

void AttachmentPropMoveObject::InitialiseNew(const fStringA& resourceName, uint8_t partKind)
{
    SceneryPieceMoveObject::InitialiseNew(resourceName, partKind);
    // Without a row the new piece keeps its offset (0, 0, 0) and surface style 2.
    if (m_data && m_attachmentQuery && m_attachmentQuery->Run(resourceName))
    {
        // The base set-up has already started the operation, so these late writes need their own
        // preview refresh.
        m_data->controlPointOffset = M::V3(m_attachmentQuery->Real(0), m_attachmentQuery->Real(1), m_attachmentQuery->Real(2));
        m_data->surfacePlacementStyle = uint8_t(m_attachmentQuery->Int(3));
        RefreshPreview();
    }
    if (m_attachmentQuery)
        m_attachmentQuery->ResetAndClear();
}

// ---- GridPropMoveObject ----

GridPropMoveObject::GridPropMoveObject(UndoOperationsHierarchy* hierarchy) : SceneryPieceMoveObject(hierarchy)
{
    m_gridQuery = SceneryStatement::Find(Database(), "GetGridPropData");
}

GridPropPartData* GridPropMoveObject::GridData() const
{
    return m_data && m_data->IsA(GridPropPartData::kTypeId) ? static_cast<GridPropPartData*>(m_data.Get()) : nullptr;
}

fVector3 GridPropMoveObject::GetSize() const
{
    const GridPropPartData* grid = GridData();
    return grid ? grid->boundingSize : kUnit;
}

fVector3 GridPropMoveObject::GetGridCellSize() const
{
    const GridPropPartData* grid = GridData();
    return grid ? grid->gridCellSize : kUnit;
}

uint8_t GridPropMoveObject::GetGridAlignmentStyle() const
{
    const GridPropPartData* grid = GridData();
    // 3 is the style that vertical stacking refuses, so an object without grid data is not
    // stacked.
    return grid ? grid->gridAlignmentStyle : 3;
}

fVector3 GridPropMoveObject::GetControlPoint(const fVector3& direction) const
{
    const GridPropPartData* grid = GridData();
    if (!grid)
        return SceneryPieceMoveObject::GetControlPoint(direction);
    // The stored position is taken as the centre of the box, and controlPointOffset is not used.
    return BoxFaceCentre(grid->rotation, grid->position, grid->boundingSize, direction);
}

void GridPropMoveObject::InitialiseNew(const fStringA& resourceName, uint8_t partKind)
{
    SceneryPieceMoveObject::InitialiseNew(resourceName, partKind);
    GridPropPartData* grid = GridData();
    // Without a row the piece keeps the zero grid values its data starts with.
    if (grid && m_gridQuery && m_gridQuery->Run(resourceName))
    {
        // Columns 0 to 2 are the cell, 3 to 5 the full box extents and 6 the alignment style; the
        // query has to select them in that order.
        grid->gridCellSize = M::V3(m_gridQuery->Real(0), m_gridQuery->Real(1), m_gridQuery->Real(2));
        grid->boundingSize = M::V3(m_gridQuery->Real(3), m_gridQuery->Real(4), m_gridQuery->Real(5));
        grid->gridAlignmentStyle = uint8_t(m_gridQuery->Int(6));
        RefreshPreview();
    }
    if (m_gridQuery)
        m_gridQuery->ResetAndClear();
}

// ---- JoinPropMoveObject ----

JoinPropMoveObject::JoinPropMoveObject(UndoOperationsHierarchy* hierarchy, bool facility)
    : GridPropMoveObject(hierarchy), m_facility(facility)
{
    m_joinPartQuery = SceneryStatement::Find(Database(), facility ? "GetJoinPartResourceNameForFacilityProp"
                                                                  : "GetJoinPartResourceNameForPathProp");
}

PathPropPartData* JoinPropMoveObject::JoinData() const
{
    // Path and facility props share this data type; on null the join steps are skipped and the
    // object acts as a plain grid prop.
    return m_data && m_data->IsA(PathPropPartData::kTypeId) ? static_cast<PathPropPartData*>(m_data.Get()) : nullptr;
}

PathsLib::PathChangeList* JoinPropMoveObject::ChainedBase() const
{
    // Members of a composite share the one general list, so each builds on what is already in it;
    // a lone object passes no base.
    return m_inComposite ? m_hierarchy->GetGeneralPathChangeList() : nullptr;
}

void JoinPropMoveObject::ApplyToGeneralList(const fRefHandle<PathsLib::PathChangeList>& built)
{
    PathsLib::PathChangeList* general = m_hierarchy->GetGeneralPathChangeList();
    // The built list may be the general list itself, passed in as the base, and is then not copied
    // onto itself. A null result leaves the general list unchanged.
    if (general && built && built.Get() != general)
        general->CopyFrom(*built);
}

void JoinPropMoveObject::SetUpNewJoinPart()
{
    PathPropPartData* data = JoinData();
    JunctionJoinLists* joins = m_hierarchy->Services().joins;
    PlacementLib::ModularSceneryWorld* scenery = m_hierarchy->Services().scenery;
    PathsLib::PathJoinPartRegistry* registry = scenery ? scenery->JoinParts() : nullptr;
    if (!data || !joins)
        return;
    // The pose the join starts from. SetTransform reads it but does not update it, so dragging
    // from x = 0 to 3 and then to 5 builds 0 to 3, then 0 to 5, not 3 to 5.
    m_joinTransform = fTransformQ{data->rotation, data->position};
    // A clone needs a fresh key too, as its data still carries the key of the piece it was copied
    // from.
    data->joinPartKey = joins->TakeJoinPartKey();
    PathsLib::PathJoinPartSourceRef joinPart(
        new (std::nothrow) PlacementLib::PropJoinPartEntry(data->joinPartKey, data->rotation, data->position));
    // Registered under the key stored in the data, which is how SetTransform finds this entry
    // again.
    if (registry && joinPart)
        registry->SetJoinPart(joinPart, data->joinPartKey);
    RefreshPreview();
    // Start and end are the same pose, since nothing has moved yet; the general list is the base
    // here even outside a composite.
    ApplyToGeneralList(joins->CreateJunctionJoinChangeList(joinPart.Get(), m_joinTransform, m_joinTransform,
                                                           m_hierarchy->GetGeneralPathChangeList()));
}

void JoinPropMoveObject::Edit(int32_t placementID)
{
    GridPropMoveObject::Edit(placementID);
    PathPropPartData* data = JoinData();
    JunctionJoinLists* joins = m_hierarchy->Services().joins;
    if (!data || !joins)
        return;
    m_joinTransform = fTransformQ{data->rotation, data->position};
    PlacementLib::ModularSceneryWorld* scenery = m_hierarchy->Services().scenery;
    PathsLib::PathJoinPartRegistry* registry = scenery ? scenery->JoinParts() : nullptr;
    // An existing part keeps its key and its registered entry; without a registry the join lists
    // are handed a null join part.
    PathsLib::PathJoinPartSourceRef joinPart = registry ? registry->FindJoinPart(data->joinPartKey) : PathsLib::PathJoinPartSourceRef();
    ApplyToGeneralList(joins->CreateJunctionJoinChangeList(joinPart.Get(), m_joinTransform, m_joinTransform,
                                                           m_hierarchy->GetGeneralPathChangeList()));
}

void JoinPropMoveObject::InitialiseNew(const fStringA& resourceName, uint8_t partKind)
{
    GridPropMoveObject::InitialiseNew(resourceName, partKind);
    PathPropPartData* data = JoinData();
    if (!data)
        return;
    data->joinPartResourceName = m_joinPartQuery && m_joinPartQuery->Run(resourceName) ? m_joinPartQuery->Text(0) : fStringA();
    if (m_joinPartQuery)
        m_joinPartQuery->ResetAndClear();
    SetUpNewJoinPart();
}

void JoinPropMoveObject::Clone(const PlacementLib::PlacementPartDataBase* data)
{
    GridPropMoveObject::Clone(data);
    // If the base kept no data, this finds none and returns without taking a key.
    SetUpNewJoinPart();
}

void JoinPropMoveObject::SetTransform(const fTransformQ& transform)
{
    // The base writes the new pose into the data first; the change list below reads its end pose
    // from there.
    GridPropMoveObject::SetTransform(transform);
    PathPropPartData* data = JoinData();
    JunctionJoinLists* joins = m_hierarchy->Services().joins;
    if (!data || !joins)
        return;
    PlacementLib::ModularSceneryWorld* scenery = m_hierarchy->Services().scenery;
    PathsLib::PathJoinPartRegistry* registry = scenery ? scenery->JoinParts() : nullptr;
    PathsLib::PathJoinPartSourceRef joinPart = registry ? registry->FindJoinPart(data->joinPartKey) : PathsLib::PathJoinPartSourceRef();
    ApplyToGeneralList(joins->CreateJunctionJoinChangeList(joinPart.Get(), m_joinTransform,
                                                           fTransformQ{data->rotation, data->position}, ChainedBase()));
}

void JoinPropMoveObject::Destroy()
{
    PathPropPartData* data = JoinData();
    JunctionJoinLists* joins = m_hierarchy->Services().joins;
    // The base call below releases m_data, and the join key with it, so the removal has to be
    // built first.
    if (data && joins)
        ApplyToGeneralList(joins->CreateRemoveJunctionJoinChangeList(data->joinPartKey, ChainedBase()));
    GridPropMoveObject::Destroy();
}
} // namespace Game::Editors
