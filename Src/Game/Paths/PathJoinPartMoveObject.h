// The move object of a path join part: while the player moves a ride or facility, it re-joins the
// owner's join part to the path network at the new transform (or removes its junction joins when
// destroyed), building the list on the hierarchy's general path change list when it moves as part
// of a composite and copying the result into that list. Script/editor thread only.
#pragma once

#include "Src/Game/Editors/MoveObjectBase.h"
#include "Src/Game/Paths/PathJoinPartRegistry.h"

namespace Game::PathsLib
{
class PathJoinPartComponentManager;
class PathChangeList;

class PathJoinPartMoveObject final : public Editors::MoveObjectBase
{
public:
    // Takes a reference to the source; the transform starts as the owner's world transform.
    PathJoinPartMoveObject(PathJoinPartComponentManager* joins, Editors::GeneralPathChangeListHolder* hierarchy,
                           PathJoinPartSourceRef source);

    int32_t GetPlacementID() const override { return -1; }
    uint8_t GetMoveObjectType() const override { return Editors::MoveObject_PathJoinPart; }
    void Destroy() override;
    void SetTransform(const fTransformQ& transform) override;
    fTransformQ GetTransform() const override { return m_transform; }
    void SetIsGrounded(bool grounded) override { m_grounded = grounded; }
    fVector3 GetSize() const override { return fVector3(0.0f, 0.0f, 0.0f, 0.0f); }
    fVector3 GetGridCellSize() const override { return fVector3(4.0f, 4.0f, 4.0f, 4.0f); }
    fVector3 GetControlPoint(const fVector3&) const override { return fVector3(0.0f, 0.0f, 0.0f, 0.0f); }
    void SetBuildingGroup(int32_t) override {}
    int32_t GetBuildingGroup() const override { return -1; }
    uint8_t GetGridAlignmentStyle() const override { return 2; }
    uint8_t GetSurfacePlacementStyle() const override { return 2; }
    void AddToBuildingPartSet(SceneryLib::Editor::BuildingPartSet&) override {}
    void SetInComposite(bool inComposite) override { m_chained = inComposite; }
    Editors::CompositeMoveObject* AsComposite() override { return nullptr; }
    const char* GetPrefabName() const override { return nullptr; }
    const char* GetResourceName() const override { return nullptr; }

    bool IsGrounded() const { return m_grounded; }
    bool IsChained() const { return m_chained; }
    const PathJoinPartSourceRef& Source() const { return m_source; }

private:
    ~PathJoinPartMoveObject() override = default;
    // The junction join list built on `base` and copied into the general list (when chained).
    void ApplyToGeneralList(const fRefHandle<PathChangeList>& built);
    fRefHandle<PathChangeList> ChainedBase() const;

    PathJoinPartComponentManager* m_joins;
    Editors::GeneralPathChangeListHolder* m_hierarchy;
    PathJoinPartSourceRef m_source;
    fTransformQ m_transform;
    bool m_grounded = false;
    bool m_chained = false;
};
} // namespace Game::PathsLib
