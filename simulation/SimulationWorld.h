// What the simulation's component managers need of their world, kept narrow so that any world
// (the engine's, or a headless test world) can serve it. Calls come from the manager's Init and
// from the entity manager's additions; none is made from a frame task except where noted.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fRotation.h"

#include <cstdint>

class BakedAnimationPlayer;
class ComponentManagerBase;
class TransformManager;
namespace Messaging
{
class Manager;
}
namespace fPhysics
{
struct PhysicsDescription;
class ProbeRunner;
} // namespace fPhysics

// A tree's collision object in the tree's own units and axes: two centres and a radius.
struct TreeCollisionObject
{
    float a[3];
    float b[3];
    float radius;
};

class SimulationWorld
{
public:
    virtual TransformManager* GetTransformManager() = 0;
    virtual Messaging::Manager* GetMessaging() = 0;
    // A component manager of this world by component name, or null.
    virtual ComponentManagerBase* FindComponentManager(const char* name) = 0;
    // The entity at `path` relative to `from`; 0 when none.
    virtual EntityID FindEntityByPath(EntityID from, const char* path) = 0;
    // The loaded physics description of the named model as the entity's package resolves it, or null.
    virtual const fPhysics::PhysicsDescription* FindModelPhysics(EntityID entity, const char* resourceName) = 0;
    // The tree instance's collision objects and instance scale; false when the entity has no tree.
    virtual bool GetTreeCollisionObjects(EntityID tree, const TreeCollisionObject** objects, uint64_t* count,
                                         float* scale) = 0;
    // Queues an entity's creation from a prefab as a child of `parent`; returns its id (0 on failure).
    virtual EntityID QueueCreateEntity(const char* prefab, EntityID parent, const fTransformQ& local) = 0;
    // OR of the named collision layers' bits; unknown names add none.
    virtual uint32_t CollisionLayerMask(const char* const* names, uint64_t count) = 0;
    // Where ray probes run (any thread); null when the world has no physics.
    virtual fPhysics::ProbeRunner* GetProbeRunner() = 0;
    // The baked-animation manager's calls; null when the world plays none.
    virtual BakedAnimationPlayer* GetBakedAnimations() = 0;

protected:
    ~SimulationWorld() = default;
};
