// "PathFinder": the entities that can be asked for paths. Each entry holds the graph that a
// MeshPath or PointPath component supplied (null until then); two request queues run searches
// and offsets on their own worker tasks. The graph map is guarded by a short spin lock held only
// to find an entry and copy its handle or to change it: component operations run under the
// entity manager's lock, where no fiber may wait.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "simulation/pathfinding/PathRequestQueue.h"

#include <atomic>

class PathFinderComponentManager final : public ComponentManagerBase
{
public:
    PathFinderComponentManager();
    // Ends both workers before the graph map goes: a running request reads it.
    ~PathFinderComponentManager() override;

    // Provides the feature "pathfinder" that the graph components require on their entity
    // before they are added, so an entity's path finder entry exists when its graph arrives.
    void Configure() override;
    void Init(ComponentManagerSet*, World*, ScriptContextProvider*) override {}
    void Shutdown() override;
    int64_t GetSpecSize() const override { return 1; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    void ResetGraphEntry(EntityID entity);
    void SetGraph(EntityID pathFinderEntity, const fSharedHandle<PathGraph>& graph);
    void ClearGraph(EntityID pathFinderEntity, const fSharedHandle<PathGraph>& graph);
    // A reference to the entity's graph; null when it has no entry or no graph.
    fSharedHandle<PathGraph> FindGraph(EntityID entity);
    bool HasEntry(EntityID entity);

    // The world's frame work: delivery of FindPaths results, then OffsetPaths results.
    void RunFrame();

    PathRequestQueue& Queue(PathQueueKind kind) { return kind == PathQueue_FindPaths ? m_findPaths : m_offsetPaths; }

private:
    void LockGraphs();
    void UnlockGraphs() { m_graphsLock.store(false, std::memory_order_release); }

    PathRequestQueue m_findPaths;
    PathRequestQueue m_offsetPaths;
    fHashMap<EntityID, fSharedHandle<PathGraph>> m_graphs;
    std::atomic<bool> m_graphsLock{false};
};

namespace PathFinder
{
// Queues a request and answers its id at once; takes over the caller's reference. The record's
// type picks the queue. Any thread or fiber.
int32_t QueueRequest(PathFinderComponentManager& manager, EntityID entity, PathRequestListener* listener,
                     fSharedHandle<PathRequest> request);
int32_t QueueRequest(PathFinderComponentManager& manager, EntityID entity, PathRequestListener* listener,
                     fSharedHandle<OffsetPathsRequest> request);
// Marks a waiting request cancelled; a running, completed or unknown id changes nothing.
void CancelRequest(PathFinderComponentManager& manager, PathQueueKind kind, int32_t id);
// Runs one taken request: status 1 when cancelled, 2 without a graph, else the graph's answer.
fSharedHandle<PathRequestResult> RunRequest(PathFinderComponentManager& manager, PathQueueKind kind,
                                            const PendingPathRequest& request);
void ProcessRequests(PathRequestQueue& queue);
} // namespace PathFinder

// The world frame task's body: deliveries of the world's path finder, then the MeshPath debug step.
class MeshPathComponentManager;
void RunFrameTasks_PathFinder(PathFinderComponentManager* pathFinder, MeshPathComponentManager* meshPaths);
