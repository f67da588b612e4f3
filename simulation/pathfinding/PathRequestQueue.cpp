// Queueing, cancelling, the worker loop and delivery of one path request queue.
#include "simulation/pathfinding/PathRequestQueue.h"

#include "kestro/src/core/startup/TypeIdCounter.h"
#include "kestro/src/core/tasks/TaskCounterWait.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "simulation/pathfinding/PathFinderComponentManager.h"


namespace
{
// Holds path requests in order, runs them one after another on a worker task and delivers the
// results from ProcessRequests. A record goes from the pending list through TakeOldest to
// RunRequest, which runs without the lock, and Complete then puts its result on the completed
// list. m_lock guards both lists, the next id and the stop flag. The semaphore is signalled for
// each queued record and once by Stop. Without a scheduler there is no worker, and pending records
// wait for RunPendingNow.
template <typename Node>
void InitSentinel(Node& s)
{
    // An empty list is a sentinel linked to itself, so Append and Unlink need no null checks.
    s.next = s.prev = &s;
}
template <typename Node>
void Append(Node& sentinel, Node* n)
{
    // The old tail is read from sentinel.prev here and in the third line, so that link must be
    // changed last.
    n->prev = sentinel.prev;
    n->next = &sentinel;
    sentinel.prev->next = n;
    sentinel.prev = n;
}
template <typename Node>
void Unlink(Node* n)
{
    n->prev->next = n->next;
    n->next->prev = n->prev;
    n->next = n->prev = nullptr;
}

struct LockHold
{
    explicit LockHold(fTaskMutex& m) : mutex(m) { mutex.Lock(); }
    ~LockHold() { mutex.Unlock(); }
    fTaskMutex& mutex;
};
} // namespace

uint32_t PathRequestListener::TypeID()
{
    static const uint32_t id = g_interfaceIdCounter.Take();
    return id;
}

PathRequestQueue::PathRequestQueue(PathFinderComponentManager* manager, PathQueueKind kind)
    : m_manager(manager), m_kind(kind)
{
    // Both lists must be ready before the task is scheduled, since the worker may start at once.
    InitSentinel(m_pending);
    InitSentinel(m_completed);
    if (!TaskScheduler::Get())
        return;
    m_task.function = &PathRequestQueue::Worker;
    m_task.userData = this;
    m_task.name = kind == PathQueue_FindPaths ? "PathFinder::FindPathsWorker" : "PathFinder::OffsetPathsWorker";
    m_workerStarted = true;
    TaskScheduler::Schedule(&m_task, &m_taskCounter);
}

PathRequestQueue::~PathRequestQueue() { Stop(); }

void PathRequestQueue::Stop()
{
    // Later calls return here, as when the destructor follows an explicit stop.
    if (m_stopped)
        return;
    m_stopped = true;
    if (m_workerStarted)
    {
        {
            LockHold hold(m_lock);
            m_stop = true;
        }
        // Signalled after the flag is set, so the woken worker sees it and returns before taking
        // another record.
        m_semaphore.Signal();
        // Waits out a request that is still running; only then can the lists be freed. Records
        // left in either list are deleted without calling their listeners.
        WaitForTaskCounterAnywhere(m_taskCounter);
    }
    FreeLists();
}

void PathRequestQueue::FreeLists()
{
    LockHold hold(m_lock);
    while (m_pending.next != &m_pending)
    {
        PendingPathRequest* p = m_pending.next;
        Unlink(p);
        delete p;
    }
    while (m_completed.next != &m_completed)
    {
        CompletedPathRequest* c = m_completed.next;
        Unlink(c);
        delete c;
    }
}

uint64_t PathRequestQueue::CompletedCount()
{
    LockHold hold(m_lock);
    uint64_t n = 0;
    for (CompletedPathRequest* c = m_completed.next; c != &m_completed; c = c->next)
        ++n;
    return n;
}

void PathRequestQueue::SetNextId(uint32_t id)
{
    LockHold hold(m_lock);
    m_nextId = id;
}

int32_t PathRequestQueue::Enqueue(PendingPathRequest* record)
{
    uint32_t id;
    {
        LockHold hold(m_lock);
        id = m_nextId++;
        // 0xFFFFFFFF would be returned as -1, so it is skipped: that call gets 0 and the next one
        // 1. Ids from 0x80000000 up come back negative.
        if (id == 0xFFFFFFFFu)
        {
            id = 0;
            m_nextId = 1;
        }
        record->id = int32_t(id);
        Append(m_pending, record);
    }
    // The record belongs to the worker from here on: it may already be run and freed.
    if (m_workerStarted)
        m_semaphore.Signal();
    return int32_t(id);
}

void PathRequestQueue::Cancel(int32_t id)
{
    LockHold hold(m_lock);
    for (PendingPathRequest* p = m_pending.next; p != &m_pending; p = p->next)
        if (p->id == id)
        {
            // The record keeps its place in the queue. When its turn comes it completes with the
            // cancelled status, so its listener is still told.
            p->cancelled = 1;
            break;
        }
}

// The caller must hold m_lock, and owns the record it gets.
PendingPathRequest* PathRequestQueue::TakeOldest()
{
    if (m_pending.next == &m_pending)
        return nullptr;
    PendingPathRequest* p = m_pending.next;
    Unlink(p);
    return p;
}

void PathRequestQueue::Complete(PendingPathRequest* taken, fSharedHandle<PathRequestResult>&& result)
{
    // The completed record is filled before the lock is taken, which keeps the locked part down to
    // linking it in.
    auto* c = new CompletedPathRequest;
    c->id = taken->id;
    c->listener = taken->listener;
    c->result = result;
    {
        LockHold hold(m_lock);
        Append(m_completed, c);
    }
    delete taken;
}

void PathRequestQueue::Worker(void* p)
{
    auto* q = static_cast<PathRequestQueue*>(p);
    for (;;)
    {
        q->m_semaphore.Wait();
        PendingPathRequest* taken;
        {
            LockHold hold(q->m_lock);
            if (q->m_stop)
                return;
            taken = q->TakeOldest();
        }
        // A wake-up can find nothing to take, for instance when RunPendingNow has already taken
        // the record that was signalled.
        if (!taken)
            continue;
        // Runs without the lock, so requests can be queued, cancelled and delivered during a long
        // search.
        fSharedHandle<PathRequestResult> result = PathFinder::RunRequest(*taken->manager, q->m_kind, *taken);
        q->Complete(taken, static_cast<fSharedHandle<PathRequestResult>&&>(result));
    }
}

// Does the worker's job on the calling thread until the pending list is empty, including records
// added meanwhile.
void PathRequestQueue::RunPendingNow()
{
    for (;;)
    {
        PendingPathRequest* taken;
        {
            LockHold hold(m_lock);
            taken = TakeOldest();
        }
        if (!taken)
            return;
        fSharedHandle<PathRequestResult> result = PathFinder::RunRequest(*taken->manager, m_kind, *taken);
        Complete(taken, static_cast<fSharedHandle<PathRequestResult>&&>(result));
    }
}

void PathRequestQueue::ProcessRequests()
{
    // Delivers at most kDeliveriesPerFrame results, oldest first; the rest wait for the next call.
    for (int i = 0; i < kDeliveriesPerFrame; ++i)
    {
        int32_t id;
        PathRequestListener* listener;
        fSharedHandle<PathRequestResult> result;
        {
            LockHold hold(m_lock);
            if (m_completed.next == &m_completed)
                return;
            CompletedPathRequest* c = m_completed.next;
            Unlink(c);
            id = c->id;
            listener = c->listener;
            result = c->result;
            delete c;
        }
        // Called after the lock is released, so a listener may queue or cancel requests from here.
        // Without a listener the result is dropped.
        if (listener)
            listener->OnPathRequestComplete(id, result);
    }
}
