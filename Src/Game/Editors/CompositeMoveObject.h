// Move objects that are not one scenery piece: a composite of several move objects moved rigidly
// together (each child keeps its transform relative to the composite's), and the move object of an
// undo operation that carries its own transform (flat rides, track sections). Both are held by
// their hierarchy's list of extra move objects. Main game thread only.
#pragma once

#include "Src/Game/Editors/EditorServices.h"
#include "Src/Game/Editors/MoveObjectBase.h"
#include "kestro/src/core/containers/fArray.h"

namespace Game::PlacementLib
{
struct LocalGrid;
}

namespace Game::Editors
{
class UndoOperationsHierarchy;

class CompositeMoveObject final : public MoveObjectBase
{
public:
    struct Child
    {
        fQuaternion relativeRotation;
        fVector3 relativePosition;
        fRefHandle<MoveObjectBase> object;
        bool isGridChild = false;
    };

    explicit CompositeMoveObject(UndoOperationsHierarchy* hierarchy);

    // The child's transform relative to the composite's current one is recorded at once, so a
    // child added after the frame was taken still moves with the composite.
    void AddChild(MoveObjectBase* child);
    // The frame from a local grid (grid-aligned bounds of the children); a zero cell size on any
    // axis keeps the current transform. Without children the group, transform and size stay.
    void FitToLocalGrid(const PlacementLib::LocalGrid& grid);
    // The frame at the mean of the children's positions; without children the transform stays.
    void CentreOnChildren();

    uint32_t ChildCount() const { return uint32_t(m_children.Count()); }
    const Child& GetChild(uint32_t i) const { return m_children[i]; }
    bool HasGridChildren() const { return m_hasGridChildren; }

    int32_t GetPlacementID() const override { return -1; }
    uint8_t GetMoveObjectType() const override { return MoveObject_Composite; }
    void Destroy() override;
    void SetTransform(const fTransformQ& transform) override;
    fTransformQ GetTransform() const override { return fTransformQ{m_rotation, m_position}; }
    void SetIsGrounded(bool grounded) override;
    fVector3 GetSize() const override { return m_size; }
    fVector3 GetGridCellSize() const override { return m_gridCellSize; }
    fVector3 GetControlPoint(const fVector3& direction) const override;
    void SetBuildingGroup(int32_t group) override;
    int32_t GetBuildingGroup() const override { return m_buildingGroup; }
    uint8_t GetGridAlignmentStyle() const override { return 2; }
    uint8_t GetSurfacePlacementStyle() const override { return 2; }
    void AddToBuildingPartSet(SceneryLib::Editor::BuildingPartSet& set) override;
    void SetInComposite(bool) override {}
    CompositeMoveObject* AsComposite() override { return this; }
    const char* GetPrefabName() const override { return "[Composite]"; }
    const char* GetResourceName() const override { return "[Composite]"; }

private:
    ~CompositeMoveObject() override = default;
    void RecordRelativeTransform(Child& child) const;
    void RecordRelativeTransforms();

    UndoOperationsHierarchy* m_hierarchy;
    fArray<Child> m_children;
    int32_t m_buildingGroup = -1;
    fQuaternion m_rotation = fQuaternion::Identity();
    fVector3 m_position{0.0f, 0.0f, 0.0f, 0.0f};
    fVector3 m_size{1.0f, 1.0f, 1.0f, 0.0f};
    fVector3 m_gridCellSize{1.0f, 1.0f, 1.0f, 0.0f};
    bool m_hasGridChildren = false;
};

class OperationMoveObject final : public MoveObjectBase
{
public:
    explicit OperationMoveObject(TransformOperation* operation) : m_operation(operation) {}

    TransformOperation* Operation() const { return m_operation.Get(); }

    int32_t GetPlacementID() const override { return -1; }
    uint8_t GetMoveObjectType() const override { return MoveObject_Operation; }
    void Destroy() override {}
    void SetTransform(const fTransformQ& transform) override { m_operation->SetTransform(transform); }
    fTransformQ GetTransform() const override { return m_operation->GetTransform(); }
    void SetIsGrounded(bool grounded) override { m_operation->SetIsGrounded(grounded); }
    fVector3 GetSize() const override { return fVector3(0.0f, 0.0f, 0.0f, 0.0f); }
    fVector3 GetGridCellSize() const override { return fVector3(4.0f, 4.0f, 4.0f, 0.0f); }
    fVector3 GetControlPoint(const fVector3&) const override { return fVector3(0.0f, 0.0f, 0.0f, 0.0f); }
    void SetBuildingGroup(int32_t) override {}
    int32_t GetBuildingGroup() const override { return -1; }
    uint8_t GetGridAlignmentStyle() const override { return 2; }
    uint8_t GetSurfacePlacementStyle() const override { return 2; }
    void AddToBuildingPartSet(SceneryLib::Editor::BuildingPartSet&) override {}
    void SetInComposite(bool) override {}
    CompositeMoveObject* AsComposite() override { return nullptr; }
    const char* GetPrefabName() const override { return nullptr; }
    const char* GetResourceName() const override { return nullptr; }

private:
    ~OperationMoveObject() override = default;
    fRefHandle<TransformOperation> m_operation;
};
} // namespace Game::Editors
