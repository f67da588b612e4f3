// Putting modular scenery against other pieces while the player drags a move object: stacking a
// grid object on the grid props it overlaps (found through the prop neighbour lists), the ray
// search for the prop an object may stand on, and the two surface snaps against a target grid
// prop. Y is up. Script (game) thread only; each call is bounded (16 iterations, 512 ray hits,
// every entity considered once per stack).
#pragma once

#include "Src/Game/Editors/EditorServices.h"

namespace Game::PlacementLib
{
struct LocalGrid;
}

namespace Game::Editors
{
class MoveObjectBase;

enum class StackOutcome : uint8_t
{
    Stacked = 0,
    NotAGridObject = 1,
    CompositeObject = 2,
};

// Whether an object of style `so` turned by `ro` may stand on (or align with) a prop of style `sx`
// turned by `rx`. Not symmetric.
bool GridAlignmentCompatible(uint8_t so, const fQuaternion& ro, uint8_t sx, const fQuaternion& rx);

// Aligns the object with the target grid prop (when it names a compatible one), lifts it onto
// every compatible prop it sinks into by more than 0.1 and snaps its height to the grid; sets the
// object's transform. Objects of style 3 and composites are refused before anything changes.
StackOutcome TryStackGridObjectVertically(const EditorServices& services, MoveObjectBase& object,
                                          const PlacementLib::LocalGrid& grid, int32_t targetID, const fVector3& hint);

struct VerticalStackRay
{
    bool hit = false;
    float distance;
    int32_t partID = -1;
    fVector3 position;
    bool firstHitStackable = false;
};
// The nearest grid prop along the ray that the object may stand on. A world entity without a
// physics world casts nothing.
VerticalStackRay RaycastForVerticalStack(const EditorServices& services, MoveObjectBase& object, EntityID physicsWorld,
                                         const fVector3& start, const fVector3& direction, uint32_t filter);

// The offset that moves the object's footprint on the plane inside the target grid prop's (and
// into a corner when it touches one edge). False when the target is no grid prop.
bool SnapToSurfaceBoundingBox(const EditorServices& services, MoveObjectBase& object, EntityID target,
                              const fVector3& planePoint, const fVector3& planeNormal, fVector3& offset);

// Walks the point over the target's physics bodies towards the target's centre; the offset from
// the given point and the last normal. False when the target is no grid prop.
bool SnapToSurfaceCentre(const EditorServices& services, EntityID target, const fVector3& point, const fVector3& normal,
                         fVector3& offset, fVector3& normalOut);
} // namespace Game::Editors
