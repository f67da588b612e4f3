// The crowd's entity link over the world's prefab and entity managers.
#include "Src/Game/World/GameCrowdEntities.h"

#include "Src/Game/Paths/PathSystemComponentManager.h"
#include "data/prefab/PrefabManager.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"

uint64_t GameCrowdEntities::TakeRequestToken()
{
    return m_entities ? m_entities->TakeRequestToken() : 0;
}

EntityID GameCrowdEntities::QueueSegmentEntity(const float position[3], uint64_t token)
{
    if (!m_prefabs)
        return 0;
    Prefabs::EntityCreateParams request;
    request.prefabName = kSegmentPrefab;
    request.token = int64_t(token);
    request.position = fVector3(position[0], position[1], position[2], 0.0f);
    request.orientation = fQuaternion::Identity();
    request.hasTransform = 1;
    const EntityID id = m_prefabs->QueueCreateEntity(request);
    request.Release();
    return id;
}

void GameCrowdEntities::DestroySegmentEntity(EntityID entity)
{
    if (m_entities && entity)
        m_entities->DestroyEntity(entity);
}

bool GameCrowdEntities::HaveRequestsCompleted(uint64_t token)
{
    return !m_entities || m_entities->HaveRequestsCompleted(token);
}

Game::PathsLib::PathSystem* GameCrowdEntities::FindPathSystem(EntityID entity)
{
    return m_paths ? m_paths->GetPathSystem(entity) : nullptr;
}
