// One request queue of a world's path finder: requests wait in `pending`, one worker task that
// lives as long as the queue runs them oldest first, and results wait in `completed` until the
// world's frame delivers them. `lock` guards the id counter and both lists and is held only for
// list updates, never while a search runs or a listener is called.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/refcount/fSharedHandle.h"
#include "kestro/src/core/tasks/TaskTypes.h"
#include "kestro/src/core/tasks/fTaskMutex.h"
#include "simulation/pathfinding/PathGraph.h"

#include <atomic>
#include <cstdint>

class PathFinderComponentManager;

enum PathQueueKind : int32_t
{
    PathQueue_FindPaths = 0,
    PathQueue_OffsetPaths = 1,
};

// Implemented by requesters; must outlive every request it queued until delivered.
class PathRequestListener
{
public:
    static uint32_t TypeID();
    virtual uint32_t GetTypeID() const { return TypeID(); }
    virtual bool IsValid() const { return true; }
    virtual ~PathRequestListener() = default;
    virtual void OnPathRequestComplete(int32_t id, fSharedHandle<PathRequestResult>& result) = 0;
};

struct PendingPathRequest
{
    PendingPathRequest* next = nullptr;
    PendingPathRequest* prev = nullptr;
    int32_t id = -1;
    PathFinderComponentManager* manager = nullptr;
    EntityID entity = 0;
    PathRequestListener* listener = nullptr;
    fSharedHandle<PathRequest> findRequest;  // FindPaths queue
    fSharedHandle<OffsetPathsRequest> offsetRequest;  // OffsetPaths queue
    uint8_t cancelled = 0;
};

struct CompletedPathRequest
{
    CompletedPathRequest* next = nullptr;
    CompletedPathRequest* prev = nullptr;
    int32_t id = -1;
    PathRequestListener* listener = nullptr;
    fSharedHandle<PathRequestResult> result;
};

class PathRequestQueue
{
public:
    // Results handed to listeners per queue and frame.
    static constexpr int kDeliveriesPerFrame = 100;

    // Starts the worker task when the task scheduler runs; without one, RunPendingNow serves the queue.
    PathRequestQueue(PathFinderComponentManager* manager, PathQueueKind kind);
    ~PathRequestQueue();
    PathRequestQueue(const PathRequestQueue&) = delete;
    PathRequestQueue& operator=(const PathRequestQueue&) = delete;

    // Ends the worker (waiting for the request it runs) and frees what remains undelivered.
    // Idempotent; no request may be queued after it.
    void Stop();

    // The locked step of queueing: takes an id, appends the record and signals the worker.
    int32_t Enqueue(PendingPathRequest* record);
    void Cancel(int32_t id);
    // Delivers up to kDeliveriesPerFrame results, oldest first, outside the lock.
    void ProcessRequests();
    // Runs every waiting request on the calling fiber (a queue without a worker).
    void RunPendingNow();

    // Results waiting for delivery.
    uint64_t CompletedCount();
    PathQueueKind Kind() const { return m_kind; }
    bool HasWorker() const { return m_workerStarted; }
    // Sets the next id to hand out (for tests of the counter's wrap).
    void SetNextId(uint32_t id);

private:
    static void Worker(void* queue);
    PendingPathRequest* TakeOldest();
    void Complete(PendingPathRequest* taken, fSharedHandle<PathRequestResult>&& result);
    void FreeLists();

    PathFinderComponentManager* m_manager;
    PathQueueKind m_kind;
    uint32_t m_nextId = 0xFFFFFFFFu;  // counted unsigned; 0xFFFFFFFF is never handed out
    PendingPathRequest m_pending;     // sentinel
    CompletedPathRequest m_completed; // sentinel
    fTaskMutex m_lock;
    fTaskSemaphore m_semaphore;
    bool m_stop = false;
    bool m_workerStarted = false;
    bool m_stopped = false;
    TaskCounter m_taskCounter;
    TaskRecord m_task;
};
