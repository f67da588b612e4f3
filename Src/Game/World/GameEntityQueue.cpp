// Queued entity creation with ids taken ahead.
#include "Src/Game/World/GameEntityQueue.h"

#include "data/prefab/PrefabManager.h"
#include "data/prefab/PropertyValues.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"

// Settles the request's id first, keeping a preassigned one or creating one under the entity
// manager's lock, then queues the request and releases it. Without either manager it deletes the
// property values, releases the request and returns kNoEntity.
EntityID QueueGameEntity(Prefabs::PrefabManager* prefabs, Entity::EntityManagerImpl* entities, Prefabs::EntityCreateParams& params)
{
    if (!prefabs || !entities)
    {
        delete params.propertyValues;
        params.propertyValues = nullptr;
        params.Release();
        return kNoEntity;
    }
    if (params.preassignedId == kNoEntity)
    {
        entities->Lock();
        params.preassignedId = entities->CreateEntity();
        entities->Unlock();
    }
    const EntityID id = prefabs->QueueCreateEntity(params);
    params.Release();
    return id;
}
