// What the placement part manager needs of its world's entity manager: new entity ids, request
// tokens, whether a token's requests completed, and queued destruction. Narrow so that the update
// pass is model-checked against a fake; the game world hands over an adapter of its entity manager.
#pragma once

#include "kestro/src/core/entity/EntityID.h"

#include <cstdint>

namespace Entity
{
class EntityManagerImpl;
}

namespace Game::PlacementLib
{
class PlacementEntityServices
{
public:
    virtual EntityID CreateEntity() = 0;
    virtual int64_t TakeRequestToken() = 0;
    virtual bool HaveRequestsCompleted(int64_t token) = 0;
    virtual void DestroyEntity(EntityID entity) = 0;

protected:
    ~PlacementEntityServices() = default;
};

// The adapter over a world's entity manager (each call under the manager's own lock).
class EntityManagerPlacementServices final : public PlacementEntityServices
{
public:
    explicit EntityManagerPlacementServices(Entity::EntityManagerImpl* entities) : m_entities(entities) {}
    EntityID CreateEntity() override;
    int64_t TakeRequestToken() override;
    bool HaveRequestsCompleted(int64_t token) override;
    void DestroyEntity(EntityID entity) override;

private:
    Entity::EntityManagerImpl* m_entities;
};
} // namespace Game::PlacementLib
