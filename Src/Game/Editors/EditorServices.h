// What the editors need of their world, as narrow faces so that every piece can be driven by a
// test double: the cash operation of the park's money, the junction joins of path and facility
// props, operations that carry their own transform (flat rides, track sections), the scene
// graph's hierarchy and the physics queries of stacking. The game world implements them over its
// managers; the world services an edit uses are gathered in EditorServices.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "undo/Operation.h"

#include <cstdint>
#include <vector>

class UndoManager;
namespace Game::PathsLib
{
class PathChangeList;
class PathSystemComponentManager;
class PathJoinPartComponentManager;
class PathJoinPartSource;
}
namespace Game::PlacementLib
{
class ModularSceneryWorld;
class PlacementPartManager;
}
namespace Game::SceneryLib
{
class PropNeighbourComponentManager;
}
namespace Game::Terrain
{
class TerrainEditorComponentManager;
}

namespace Game::Editors
{
class SceneryNameManager;

// The undoable cash change of an edit: its delta is charged when the edit is done or its preview
// committed and refunded when it is undone.
class CashDeltaOperation : public Kestro::Undo::Operation
{
public:
    virtual int64_t GetDelta() const = 0;
    virtual void SetDelta(int64_t delta) = 0;
};

// An undo operation that keeps a transform of its own (a flat ride's change, a track section).
class TransformOperation : public Kestro::Undo::Operation
{
public:
    virtual fTransformQ GetTransform() const = 0;
    virtual void SetTransform(const fTransformQ& transform) = 0;
    virtual void SetIsGrounded(bool grounded) = 0;
};

// The junction joins of a prop's path join part. A built list starts from `base` (a copy of it,
// or a new empty list of the primary path system without one); the caller copies the result
// into the edit's general path change list.
class JunctionJoinLists
{
public:
    virtual fRefHandle<PathsLib::PathChangeList> CreateJunctionJoinChangeList(PathsLib::PathJoinPartSource* joinPart,
                                                                               const fTransformQ& oldTransform,
                                                                               const fTransformQ& newTransform,
                                                                               PathsLib::PathChangeList* base) = 0;
    virtual fRefHandle<PathsLib::PathChangeList> CreateRemoveJunctionJoinChangeList(uint64_t joinPartKey,
                                                                                     PathsLib::PathChangeList* base) = 0;
    // A new join part key (the incremented value of the join part manager's counter).
    virtual uint64_t TakeJoinPartKey() = 0;

protected:
    ~JunctionJoinLists() = default;
};

// One hit of a physics ray cast: where, how far along the ray, and the body's owner entity.
struct StackRayHit
{
    fVector3 position;
    float distance = 0.0f;
    EntityID entity = 0;
};

// One body of an entity's physics skeleton: a box in world space.
struct StackBody
{
    fTransformQ transform;
    fVector3 halfExtents;
};

// The scene graph hierarchy and the physics queries stacking and snapping use.
class StackingWorld
{
public:
    // Appends every entity below `entity` in the scene graph hierarchy (children first-child /
    // next-sibling, depth first).
    virtual void CollectDescendants(EntityID entity, std::vector<EntityID>& out) = 0;
    // False when the entity has no PhysicsWorld component (nothing is cast then).
    virtual bool HasPhysicsWorld(EntityID physicsWorldEntity) = 0;
    // Casts the segment in the entity's physics world; at most `maxHits` hits, in the world's order.
    virtual uint32_t RayCast(EntityID physicsWorldEntity, const fVector3& start, const fVector3& end, uint32_t filter,
                             StackRayHit* hits, uint32_t maxHits) = 0;
    // The bodies of the entity's "PhysicsSkeleton" object.
    virtual void SkeletonBodies(EntityID entity, std::vector<StackBody>& out) = 0;
    virtual fTransformQ WorldTransform(EntityID entity) = 0;

protected:
    ~StackingWorld() = default;
};

// The world an edit runs in. Any service may be null: the hierarchy then lacks what needs it.
struct EditorServices
{
    UndoManager* undo = nullptr;
    PlacementLib::PlacementPartManager* parts = nullptr;
    // Prefabs, the "ModularScenery" database and the join registry of the part data.
    PlacementLib::ModularSceneryWorld* scenery = nullptr;
    SceneryNameManager* names = nullptr;
    PathsLib::PathSystemComponentManager* paths = nullptr;
    JunctionJoinLists* joins = nullptr;
    // The terrain editor entity of the world (with a voxel terrain); 0 for none.
    Terrain::TerrainEditorComponentManager* terrainEditors = nullptr;
    EntityID terrainEntity = 0;
    // Makes the cash operation of a new hierarchy; null without the money component.
    fRefHandle<CashDeltaOperation> (*createCashOperation)(void* context) = nullptr;
    void* cashContext = nullptr;
    SceneryLib::PropNeighbourComponentManager* propNeighbours = nullptr;
    StackingWorld* stacking = nullptr;
};
} // namespace Game::Editors
