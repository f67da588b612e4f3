// One path finder request queue: producers append requests under a fiber mutex and raise a
// semaphore once per request; one worker task, running from construction to destruction, answers
// them one at a time in arrival order and appends each result to the output list in that order.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fList.h"
#include "kestro/src/core/tasks/TaskTypes.h"
#include "kestro/src/core/tasks/fTaskMutex.h"

#include <atomic>
#include <cstdint>

// A counted object a request or a result carries (a path graph, a computed path).
class PathRequestHandle
{
public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;

protected:
    ~PathRequestHandle() = default;
};

// Whoever answers a request: runs on the worker's task, one request at a time per worker.
class PathRequester
{
public:
    // The result handle carries one reference for the output list, or is null.
    virtual PathRequestHandle* RunPathQuery(uint32_t queryKind, uint64_t value, PathRequestHandle* handle, uint8_t flag) = 0;

protected:
    ~PathRequester() = default;
};

class PathRequestWorker
{
public:
    struct Result
    {
        uint32_t requestId;
        uint64_t value;
        PathRequestHandle* result;  // one reference, handed on by TakeResults
    };

    // Schedules the worker task at once; queryKind selects the requesters' query.
    explicit PathRequestWorker(uint32_t queryKind);
    ~PathRequestWorker() { Stop(); }
    // Ends the worker (requests still queued are freed unanswered) and waits for its task to end;
    // later calls do nothing, and later requests are refused.
    void Stop();
    PathRequestWorker(const PathRequestWorker&) = delete;
    PathRequestWorker& operator=(const PathRequestWorker&) = delete;

    // Any fiber. The handle gets one reference for the queue (null allowed).
    void Queue(uint32_t requestId, PathRequester* requester, uint64_t value, PathRequestHandle* handle, uint8_t flag);
    // Moves every finished result to `out` in order; the caller owns their references.
    template <typename F>
    uint64_t TakeResults(F&& out);

    uint64_t QueuedCount();
    // True once Stop has begun.
    bool Stopping() const { return m_stop.load(std::memory_order_acquire); }
    bool Running() const { return m_running.Get() != 0; }

private:
    struct Request
    {
        uint32_t requestId;
        PathRequester* requester;
        uint64_t value;
        PathRequestHandle* handle;
        uint8_t flag;
    };

    static void RunTask(void* self);
    void Run();

    std::atomic<bool> m_stop{false};
    TaskCounter m_running;
    uint32_t m_queryKind;
    TaskRecord m_task;
    fList<Result> m_output;
    fList<Request> m_input;
    fTaskMutex m_lock;
    fTaskSemaphore m_requests;
};

template <typename F>
uint64_t PathRequestWorker::TakeResults(F&& out)
{
    fArray<Result> taken;
    m_lock.Lock();
    for (const Result& r : m_output)
        taken.PushBack(r);
    m_output.Clear();
    m_lock.Unlock();
    uint64_t n = 0;
    for (Result& r : taken)
    {
        out(r);
        ++n;
    }
    return n;
}
