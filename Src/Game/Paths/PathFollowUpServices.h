// What a path commit's follow-ups ask of the world beyond the network itself: entities made from
// prefabs below the parts' spatial entries (queue-start crowd goals, tube supports), entity lookups,
// and the crowd's queue messages ('rqum', 'cdfa', 'cdfr'). The game world supplies these over its
// prefab queue and the crowd's stand-in; tests supply a recording fake. Main game thread only.
#pragma once

#include "Src/Game/Paths/IPathPart.h"
#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/kestromath/fSpline.h"

#include <string>
#include <vector>

namespace Game::PathsLib
{
struct PathEntityProperty
{
    enum class Kind : uint8_t
    {
        Entity,
        Vector,
        String
    };
    std::string name;
    Kind kind = Kind::Entity;
    EntityID entity = 0;
    fVector3 vector = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    std::string text;
};

// One prefab entity request: creation flag bytes 0, 1, 1, 0, no completion token.
struct PathEntityRequest
{
    std::string prefab;
    std::string entityName;
    EntityID parent = 0;
    fTransformQ transform{};
    // The transform is in the world, not the parent's space (the entity still follows the parent).
    bool worldSpace = false;
    std::vector<PathEntityProperty> properties;
};

// 'rqum': the platform and booth entities, two flag bytes, the queue's centre line and width.
struct RideQueueUpdate
{
    EntityID platform = 0;
    EntityID booth = 0;
    uint8_t firstFlag = 0;
    uint8_t secondFlag = 0;
    fSpline centreLine;
    float width = 0.0f;
};

class PathFollowUpServices
{
public:
    // The new entity's id (taken ahead, so children may name it at once); 0 when none was queued.
    virtual EntityID QueueCreateEntity(const PathEntityRequest& request) = 0;
    // Known to the world's entity hierarchy.
    virtual bool EntityExists(EntityID entity) const = 0;
    // The child of `parent` with that entity name, 0 when none.
    virtual EntityID FindChildEntity(EntityID parent, const char* name) const = 0;
    virtual bool GetWorldTransform(EntityID entity, fTransformQ& out) const = 0;
    virtual void DestroyEntity(EntityID entity) = 0;
    virtual void PostRideQueueUpdated(const RideQueueUpdate& update) = 0;
    virtual void PostCrowdFeatureAdded(const fTransformQ& goal, EntityID goalEntity) = 0;
    virtual void PostCrowdFeatureRemoved(const fTransformQ& goal, EntityID goalEntity) = 0;
    // The crowd goal made at the start of a station's queue (after its 'cdfa').
    virtual void OnQueueStartGoalMade(EntityID station, EntityID goal) {}

protected:
    ~PathFollowUpServices() = default;
};
} // namespace Game::PathsLib
