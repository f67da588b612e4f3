// The entity id source of a world load: the loaded entities are made by the world's entity
// manager, whose lock is held from the first creation of the entity id section to the last, so
// no other thread sees or changes the entity table while the section is read.
#pragma once

#include "data/serialisation/SaveEntityIDs.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"

namespace Serialisation
{
class EntityManagerIDSource : public EntityIDSource
{
public:
    explicit EntityManagerIDSource(Entity::EntityManagerImpl& entities) : m_entities(entities) {}

    void BeginCreate() override { m_entities.Lock(); }
    EntityID CreateEntity() override { return m_entities.CreateEntity(); }
    void EndCreate() override { m_entities.Unlock(); }

private:
    Entity::EntityManagerImpl& m_entities;
};
} // namespace Serialisation
