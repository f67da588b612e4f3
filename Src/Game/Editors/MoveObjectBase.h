// The editors' move object: anything the player picks up and transforms as one thing (scenery
// pieces, composites, path join parts, operations with their own transform). Intrusively counted;
// its virtual operations keep the editors' slot order. The undo operations hierarchy that owns the
// move objects of an edit is the editors' own; what a path join part's move object asks of it is
// the general path change list.
#pragma once

#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/refcount/fRefCounted.h"

#include <cstdint>

namespace Game::PathsLib
{
class PathChangeList;
}
namespace Game::SceneryLib::Editor
{
class BuildingPartSet;
}

namespace Game::Editors
{
class CompositeMoveObject;

enum MoveObjectType : uint8_t
{
    MoveObject_SceneryPiece = 0,
    MoveObject_GridProp = 1,
    MoveObject_AttachmentProp = 2,
    MoveObject_Composite = 3,
    MoveObject_PathProp = 4,
    MoveObject_FacilityProp = 5,
    MoveObject_Operation = 6,
    MoveObject_PathJoinPart = 7,
};

class MoveObjectBase : public fRefCounted
{
public:
    virtual int32_t GetPlacementID() const = 0;
    virtual uint8_t GetMoveObjectType() const = 0;
    virtual void Destroy() = 0;
    virtual void SetTransform(const fTransformQ& transform) = 0;
    virtual fTransformQ GetTransform() const = 0;
    virtual void SetIsGrounded(bool grounded) = 0;
    virtual fVector3 GetSize() const = 0;
    virtual fVector3 GetGridCellSize() const = 0;
    virtual fVector3 GetControlPoint(const fVector3& direction) const = 0;
    virtual void SetBuildingGroup(int32_t group) = 0;
    virtual int32_t GetBuildingGroup() const = 0;
    virtual uint8_t GetGridAlignmentStyle() const = 0;
    virtual uint8_t GetSurfacePlacementStyle() const = 0;
    virtual void AddToBuildingPartSet(SceneryLib::Editor::BuildingPartSet& set) = 0;
    virtual void SetInComposite(bool inComposite) = 0;
    virtual CompositeMoveObject* AsComposite() = 0;
    virtual const char* GetPrefabName() const = 0;
    virtual const char* GetResourceName() const = 0;

protected:
    ~MoveObjectBase() override = default;
};

// The undo operations hierarchy as a path join part's move object reaches it: the edit's general
// path change list (null when the world has no path system).
class GeneralPathChangeListHolder
{
public:
    virtual PathsLib::PathChangeList* GetGeneralPathChangeList() = 0;

protected:
    ~GeneralPathChangeListHolder() = default;
};
} // namespace Game::Editors
