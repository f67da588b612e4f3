// Path finder manager: entities and the two request queues.
#include "kestro/src/core/worlds/PathFinderComponentManager.h"

PathFinderComponentManager::PathFinderComponentManager() : ComponentManagerBase(fStringA("PathFinder")) {}

PathFinderComponentManager::~PathFinderComponentManager()
{
    // A worker still answering a request may read what the manager holds: stop both before any
    // member is freed.
    m_second.Stop();
    m_first.Stop();
}

bool PathFinderComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& row : batch)
        m_entities[row.entity] = 1;
    return true;
}

void PathFinderComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
        m_entities.Erase(e);
}

void PathFinderComponentManager::ProcessRequestQueues()
{
    for (uint32_t kind = 0; kind < 2; ++kind)
        Queue(kind).TakeResults([&](const PathRequestWorker::Result& r) { DeliverResult(kind, r); });
}

void PathFinderComponentManager::DeliverResult(uint32_t, const PathRequestWorker::Result& result)
{
    if (result.result)
        result.result->Release();
    m_delivered.fetch_add(1, std::memory_order_relaxed);
}
