// What the placement part data of modular scenery needs of its world: prefabs and the entity
// creation queue, transforms, placement sounds, physics switches, the overlap test, the path join
// part registry, facilities and the "ModularScenery" database. A narrow face so that the data
// classes are tested against a recording fake; the game world implements it over its managers.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/strings/fStringA.h"

namespace Prefabs
{
struct EntityCreateParams;
}
class NamedDatabase;
namespace Game::PathsLib
{
class PathJoinPartRegistry;
}

namespace Game::PlacementLib
{
// The property values a facility prop adds to its creation request.
struct SceneryEntityProperties
{
    bool pickedUp = false;
    bool isAccessible = true;
};

class ModularSceneryWorld
{
public:
    virtual bool PrefabExists(const fStringA& name) = 0;
    // Queues the creation (Prefabs::PrefabManager::QueueCreateEntity); the properties, when
    // given, become the boolean values "PickedUp" and "IsAccessible".
    virtual void QueueCreateEntity(const Prefabs::EntityCreateParams& request, const SceneryEntityProperties* properties) = 0;
    virtual void SetLocalTransform(EntityID entity, const fQuaternion& rotation, const fVector3& position) = 0;
    // The "PlacementSound" manager's three notifications.
    virtual void SoundPlaced(EntityID entity, bool pickedUp, const fVector3& position) = 0;
    virtual void SoundMoved(EntityID entity, bool pickedUp, const fVector3& position) = 0;
    virtual void SoundRemoved(EntityID entity, const fVector3& position) = 0;
    // Both switches of the entity's "PhysicsSkeleton" object alike.
    virtual void SetSkeletonSwitches(EntityID entity, bool on) = 0;
    // The entity's "PhysicsStaticObject" out of (false) or back into (true) the physics world;
    // the object remembers whether it is out, so repeated calls change nothing.
    virtual void SetStaticObjectInWorld(EntityID entity, bool inWorld) = 0;
    // The spatial database's overlap query of kind 4 with filter 148: true when it finds nothing.
    virtual bool IsFreeOfOverlaps(EntityID entity) = 0;
    // The "PathJoinPart" registry; null when the world has none.
    virtual Game::PathsLib::PathJoinPartRegistry* JoinParts() = 0;
    virtual void FacilitySetPickedUp(EntityID entity, bool pickedUp) = 0;
    virtual void FacilityMoved(EntityID entity, const fTransformQ& transform) = 0;
    // The named database "ModularScenery"; null when the game's database does not hold it.
    virtual NamedDatabase* ModularSceneryDatabase() = 0;

protected:
    ~ModularSceneryWorld() = default;
};
} // namespace Game::PlacementLib
