// Queued entity creation for the game's world services: the id is taken ahead when the request
// has none, so that tokens, sections and gates can record it before the queue builds the entity.
#pragma once

#include "kestro/src/core/entity/EntityID.h"

namespace Entity
{
class EntityManagerImpl;
}
namespace Prefabs
{
class PrefabManager;
struct EntityCreateParams;
} // namespace Prefabs

// Queues the request and releases its strings; 0 (and nothing queued, its property values freed)
// without either manager.
EntityID QueueGameEntity(Prefabs::PrefabManager* prefabs, Entity::EntityManagerImpl* entities, Prefabs::EntityCreateParams& params);
