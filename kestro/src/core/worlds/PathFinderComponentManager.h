// "PathFinder": the world's path requests through two request queues (first and second query
// kind), each answered by its own worker task for the life of the manager. The path queries and
// the delivery of their results belong to the path finder, which builds on this manager.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/worlds/PathRequestWorker.h"

#include <atomic>
#include <cstdint>

class PathFinderComponentManager : public ComponentManagerBase
{
public:
    PathFinderComponentManager();
    // Ends both workers (second, then first) before anything they might read is freed.
    ~PathFinderComponentManager() override;

    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override {}
    int64_t GetSpecSize() const override { return 1; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    PathRequestWorker& Queue(uint32_t kind) { return kind == 0 ? m_first : m_second; }
    // The frame task's step (main thread): both queues' finished results, in order.
    void ProcessRequestQueues();
    // One finished request; the base gives the result's reference back.
    virtual void DeliverResult(uint32_t kind, const PathRequestWorker::Result& result);

    uint64_t DeliveredCount() const { return m_delivered.load(std::memory_order_relaxed); }
    bool HasEntity(EntityID e) const { return m_entities.Contains(e); }

private:
    PathRequestWorker m_first{0};
    PathRequestWorker m_second{1};
    fHashMap<EntityID, uint8_t> m_entities;
    std::atomic<uint64_t> m_delivered{0};
};
