// What the crowd asks of its world's entities: request tokens of the entity manager, the
// "GridSegment" entities of new grid segments queued under a section's token, and the path system
// of an entity.
#pragma once

#include "Src/Game/Crowd/CrowdLinks.h"

namespace Entity
{
class EntityManagerImpl;
}
namespace Prefabs
{
class PrefabManager;
}
namespace Game::PathsLib
{
class PathSystemComponentManager;
}

class GameCrowdEntities final : public Game::Crowd::CrowdEntityLink
{
public:
    static constexpr const char* kSegmentPrefab = "GridSegment";

    GameCrowdEntities(Prefabs::PrefabManager* prefabs, Entity::EntityManagerImpl* entities,
                      Game::PathsLib::PathSystemComponentManager* paths)
        : m_prefabs(prefabs), m_entities(entities), m_paths(paths)
    {
    }

    uint64_t TakeRequestToken() override;
    EntityID QueueSegmentEntity(const float position[3], uint64_t token) override;
    void DestroySegmentEntity(EntityID entity) override;
    bool HaveRequestsCompleted(uint64_t token) override;
    Game::PathsLib::PathSystem* FindPathSystem(EntityID entity) override;

private:
    Prefabs::PrefabManager* m_prefabs;
    Entity::EntityManagerImpl* m_entities;
    Game::PathsLib::PathSystemComponentManager* m_paths;
};
