// The move objects of modular scenery pieces (kinds 0 base piece, 1 grid prop, 2 attachment prop,
// 4 path prop, 5 facility prop). A move object never changes a live part: it edits a data object
// of its own (a copy for an existing part, a new one for a new piece) held by the part's
// placement part operation in the hierarchy, and refreshes the operation's preview. After
// Destroy, or when it was set up on no data, the writers do nothing and the readers answer as an
// empty piece. Main game thread only.
#pragma once

#include "Src/Game/Editors/MoveObjectBase.h"
#include "Src/Game/Placement/PlacementPartOperation.h"
#include "Src/Game/Scenery/PlacementPartData.h"

namespace Game::PathsLib
{
class PathJoinPartSource;
}

namespace Game::Editors
{
class UndoOperationsHierarchy;

class SceneryPieceMoveObject : public MoveObjectBase
{
public:
    explicit SceneryPieceMoveObject(UndoOperationsHierarchy* hierarchy);

    int32_t GetPlacementID() const override;
    uint8_t GetMoveObjectType() const override { return MoveObject_SceneryPiece; }
    void Destroy() override;
    void SetTransform(const fTransformQ& transform) override;
    fTransformQ GetTransform() const override;
    void SetIsGrounded(bool) override {}
    fVector3 GetSize() const override { return fVector3(1.0f, 1.0f, 1.0f, 0.0f); }
    fVector3 GetGridCellSize() const override { return fVector3(1.0f, 1.0f, 1.0f, 0.0f); }
    fVector3 GetControlPoint(const fVector3& direction) const override;
    void SetBuildingGroup(int32_t group) override;
    int32_t GetBuildingGroup() const override;
    uint8_t GetGridAlignmentStyle() const override { return 3; }
    uint8_t GetSurfacePlacementStyle() const override;
    void AddToBuildingPartSet(SceneryLib::Editor::BuildingPartSet& set) override;
    void SetInComposite(bool inComposite) override { m_inComposite = inComposite; }
    CompositeMoveObject* AsComposite() override { return nullptr; }
    const char* GetPrefabName() const override;
    const char* GetResourceName() const override;

    // Binds to an existing part; no data when the part is gone or has no committed data (its
    // removal being previewed), or the data is not modular scenery data.
    virtual void Edit(int32_t placementID);
    // A new piece of the resource, with data of the placement part kind.
    virtual void InitialiseNew(const fStringA& resourceName, uint8_t partKind);
    // A new piece copied from the data.
    virtual void Clone(const PlacementLib::PlacementPartDataBase* data);
    virtual bool SupportsPartKind(uint8_t kind) const { return kind == 0 || kind == 1 || kind == 5; }

    bool HasData() const { return bool(m_data); }
    PlacementLib::ModularSceneryPartData* Data() const { return m_data.Get(); }
    PlacementLib::PlacementPartOperation* Operation() const { return m_operation.Get(); }
    bool InComposite() const { return m_inComposite; }

protected:
    ~SceneryPieceMoveObject() override = default;
    // The data kept when it is modular scenery data.
    void KeepData(const PlacementLib::PlacementPartDataRef& data);
    void StartOperation(int32_t placementID);
    void RefreshPreview();
    NamedDatabase* Database() const;

    UndoOperationsHierarchy* m_hierarchy;
    fRefHandle<PlacementLib::PlacementPartOperation> m_operation;
    fRefHandle<PlacementLib::ModularSceneryPartData> m_data;
    PlacementLib::SceneryStatementRef m_baseDataQuery;
    bool m_inComposite = false;
};

class AttachmentPropMoveObject final : public SceneryPieceMoveObject
{
public:
    explicit AttachmentPropMoveObject(UndoOperationsHierarchy* hierarchy);
    uint8_t GetMoveObjectType() const override { return MoveObject_AttachmentProp; }
    void InitialiseNew(const fStringA& resourceName, uint8_t partKind) override;

private:
    ~AttachmentPropMoveObject() override = default;
    PlacementLib::SceneryStatementRef m_attachmentQuery;
};

class GridPropMoveObject : public SceneryPieceMoveObject
{
public:
    explicit GridPropMoveObject(UndoOperationsHierarchy* hierarchy);
    uint8_t GetMoveObjectType() const override { return MoveObject_GridProp; }
    fVector3 GetSize() const override;
    fVector3 GetGridCellSize() const override;
    fVector3 GetControlPoint(const fVector3& direction) const override;
    uint8_t GetGridAlignmentStyle() const override;
    void InitialiseNew(const fStringA& resourceName, uint8_t partKind) override;
    bool SupportsPartKind(uint8_t kind) const override { return kind == 1 || kind == 2 || kind == 3; }

protected:
    ~GridPropMoveObject() override = default;
    PlacementLib::GridPropPartData* GridData() const;

private:
    PlacementLib::SceneryStatementRef m_gridQuery;
};

// Path props (kind 4) and facility props (kind 5): grid props whose join part joins the path
// network; every move and removal rebuilds the junction joins into the general path change list.
class JoinPropMoveObject final : public GridPropMoveObject
{
public:
    JoinPropMoveObject(UndoOperationsHierarchy* hierarchy, bool facility);
    uint8_t GetMoveObjectType() const override { return m_facility ? MoveObject_FacilityProp : MoveObject_PathProp; }
    void Destroy() override;
    void SetTransform(const fTransformQ& transform) override;
    void Edit(int32_t placementID) override;
    void InitialiseNew(const fStringA& resourceName, uint8_t partKind) override;
    void Clone(const PlacementLib::PlacementPartDataBase* data) override;
    bool SupportsPartKind(uint8_t kind) const override { return kind == (m_facility ? 3 : 2); }

    const fTransformQ& JoinTransform() const { return m_joinTransform; }

private:
    ~JoinPropMoveObject() override = default;
    PlacementLib::PathPropPartData* JoinData() const;
    void SetUpNewJoinPart();
    // The built list replaces the general list's content.
    void ApplyToGeneralList(const fRefHandle<PathsLib::PathChangeList>& built);
    PathsLib::PathChangeList* ChainedBase() const;

    bool m_facility;
    PlacementLib::SceneryStatementRef m_joinPartQuery;
    fTransformQ m_joinTransform{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f, 0.0f)};
};
} // namespace Game::Editors
