// The PathFinder entries, request running and delivery.
#include "simulation/pathfinding/PathFinderComponentManager.h"

#include "kestro/src/core/threads/fCriticalSection.h"
#include "simulation/pathfinding/MeshPathComponentManager.h"

// Maps entities to their navigation graphs, and queues, runs and delivers path requests against
// them. QueueRequest wraps a request in a record for one of two queues; RunRequest later looks up
// the graph and calls it through its own reference, and RunFrame hands finished results to
// listeners. Every access to the map lies between LockGraphs and UnlockGraphs. Code that replaces
// or drops a handle keeps a copy until after the unlock, so the spin lock is never held while a
// graph is destroyed.
PathFinderComponentManager::PathFinderComponentManager()
    : ComponentManagerBase(fStringA("PathFinder")), m_findPaths(this, PathQueue_FindPaths),
      m_offsetPaths(this, PathQueue_OffsetPaths)
{
}

PathFinderComponentManager::~PathFinderComponentManager()
{
    // m_graphs is declared after the queues and so is destroyed before them; leaving the stop to
    // the queues' own destructors would come too late.
    m_offsetPaths.Stop();
    m_findPaths.Stop();
}

void PathFinderComponentManager::Shutdown()
{
    // The destructor stops the queues again, which does nothing the second time.
    m_offsetPaths.Stop();
    m_findPaths.Stop();
}

void PathFinderComponentManager::LockGraphs()
{
    uint32_t spins = 0;
    // The acquire pairs with the release store in UnlockGraphs, so the next holder sees the map's
    // changes. The lock is not recursive: taking it twice on one path spins forever.
    while (m_graphsLock.exchange(true, std::memory_order_acquire))
        fSpinBackoff(++spins < 16 ? spins : 16);
}

void PathFinderComponentManager::Configure()
{
    if (ComponentRegistries* registries = GetRegistries())
        AddProvidedFeature(registries->features.FindOrRegister("pathfinder"), false, 0);
}

bool PathFinderComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    // An entity that already has an entry loses its graph here and starts again from null.
    for (const auto& row : batch)
        ResetGraphEntry(row.entity);
    return true;
}

void PathFinderComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
    {
        fSharedHandle<PathGraph> old;
        LockGraphs();
        if (fSharedHandle<PathGraph>* h = m_graphs.Find(e))
        {
            old = *h;
            m_graphs.Erase(e);
        }
        UnlockGraphs();
        // `old` goes outside the lock: a graph's last release frees big arrays.
    }
}

void PathFinderComponentManager::ResetGraphEntry(EntityID entity)
{
    fSharedHandle<PathGraph> old;
    LockGraphs();
    // Creates the entry when it is missing. The reference is used only under the lock, as other
    // threads may change the map afterwards.
    fSharedHandle<PathGraph>& h = m_graphs[entity];
    old = h;
    h.Release();
    UnlockGraphs();
}

void PathFinderComponentManager::SetGraph(EntityID pathFinderEntity, const fSharedHandle<PathGraph>& graph)
{
    fSharedHandle<PathGraph> old;
    LockGraphs();
    // An entity without an entry is left alone: setting a graph never creates one.
    if (fSharedHandle<PathGraph>* h = m_graphs.Find(pathFinderEntity))
    {
        old = *h;
        *h = graph;
    }
    UnlockGraphs();
}

void PathFinderComponentManager::ClearGraph(EntityID pathFinderEntity, const fSharedHandle<PathGraph>& graph)
{
    fSharedHandle<PathGraph> old;
    LockGraphs();
    fSharedHandle<PathGraph>* h = m_graphs.Find(pathFinderEntity);
    // Clears only if the entry still holds this very graph. If A was replaced by B, a late clear
    // for A leaves B in place. The entry itself stays, with a null graph.
    if (h && h->Get() && h->Get() == graph.Get())
    {
        old = *h;
        h->Release();
    }
    UnlockGraphs();
}

fSharedHandle<PathGraph> PathFinderComponentManager::FindGraph(EntityID entity)
{
    fSharedHandle<PathGraph> graph;
    LockGraphs();
    // The copy is made under the lock, so the graph gains a reference before another thread can
    // drop the entry's.
    if (fSharedHandle<PathGraph>* h = m_graphs.Find(entity))
        graph = *h;
    UnlockGraphs();
    return graph;
}

bool PathFinderComponentManager::HasEntry(EntityID entity)
{
    LockGraphs();
    // True also for an entry whose graph is still null.
    const bool has = m_graphs.Contains(entity);
    UnlockGraphs();
    return has;
}

void PathFinderComponentManager::RunFrame()
{
    PathFinder::ProcessRequests(m_findPaths);
    PathFinder::ProcessRequests(m_offsetPaths);
}

namespace PathFinder
{
namespace
{
// The record is owned by the caller until Enqueue, then by the queue, which deletes it.
PendingPathRequest* NewRecord(PathFinderComponentManager& manager, EntityID entity, PathRequestListener* listener)
{
    auto* r = new PendingPathRequest;
    r->manager = &manager;
    r->entity = entity;
    r->listener = listener;
    return r;
}
} // namespace

int32_t QueueRequest(PathFinderComponentManager& manager, EntityID entity, PathRequestListener* listener,
                     fSharedHandle<PathRequest> request)
{
    PendingPathRequest* r = NewRecord(manager, entity, listener);
    // The request must be in place before Enqueue, because the worker may run and free the record
    // before that call returns.
    r->findRequest = static_cast<fSharedHandle<PathRequest>&&>(request);
    return manager.Queue(PathQueue_FindPaths).Enqueue(r);
}

int32_t QueueRequest(PathFinderComponentManager& manager, EntityID entity, PathRequestListener* listener,
                     fSharedHandle<OffsetPathsRequest> request)
{
    PendingPathRequest* r = NewRecord(manager, entity, listener);
    r->offsetRequest = static_cast<fSharedHandle<OffsetPathsRequest>&&>(request);
    return manager.Queue(PathQueue_OffsetPaths).Enqueue(r);
}

void CancelRequest(PathFinderComponentManager& manager, PathQueueKind kind, int32_t id) { manager.Queue(kind).Cancel(id); }

fSharedHandle<PathRequestResult> RunRequest(PathFinderComponentManager& manager, PathQueueKind kind,
                                            const PendingPathRequest& request)
{
    // The queue has already unlinked the record, so Cancel can no longer find it and the flag does
    // not change during the run.
    if (request.cancelled)
        return PathRequestResult::Make(PathResultList(), PathRequestStatus_Cancelled);
    // The copied reference keeps the graph alive while its component is removed or replaced.
    fSharedHandle<PathGraph> graph = manager.FindGraph(request.entity);
    if (!graph)
        return PathRequestResult::Make(PathResultList(), PathRequestStatus_NoGraph);
    if (kind == PathQueue_FindPaths)
        return graph->FindPaths(request.findRequest);
    return graph->OffsetPaths(request.offsetRequest);
}

void ProcessRequests(PathRequestQueue& queue) { queue.ProcessRequests(); }
} // namespace PathFinder

void RunFrameTasks_PathFinder(PathFinderComponentManager* pathFinder, MeshPathComponentManager* meshPaths)
{
    if (pathFinder)
        pathFinder->RunFrame();
    if (meshPaths)
        meshPaths->DebugStep();
}
