// The request queue's worker task and its shutdown.
#include "kestro/src/core/worlds/PathRequestWorker.h"

#include "kestro/src/core/tasks/TaskScheduler.h"

// Answers queued path requests on one worker task and looks after the references they carry. Queue
// appends and signals; Run takes one request per signal, calls its requester and stores the result
// for TakeResults. Producers and the worker share one lock. Stop wakes the worker, waits for it to
// end and then releases what is left in both lists.
PathRequestWorker::PathRequestWorker(uint32_t queryKind) : m_queryKind(queryKind)
{
    m_task.function = &RunTask;
    m_task.userData = this;
    m_task.name = "PathRequestWorker::Run";
    TaskScheduler::Schedule(&m_task, &m_running);
}

void PathRequestWorker::Stop()
{
    // Set under the lock, so a concurrent Queue either appends before this and is drained below,
    // or sees the flag and refuses.
    m_lock.Lock();
    const bool first = !m_stop.exchange(true, std::memory_order_acq_rel);
    m_lock.Unlock();
    if (!first)
        return;
    m_requests.Signal();
    if (m_running.Get() != 0)
        TaskScheduler::WaitForCounter(&m_running);
    for (const Request& r : m_input)
    {
        if (r.handle)
            r.handle->Release();
    }
    m_input.Clear();
    for (const Result& r : m_output)
    {
        if (r.result)
            r.result->Release();
    }
    m_output.Clear();
}

void PathRequestWorker::Queue(uint32_t requestId, PathRequester* requester, uint64_t value, PathRequestHandle* handle,
                              uint8_t flag)
{
    // Taken before the append, since the worker may finish and release the request as soon as the
    // lock opens.
    if (handle)
        handle->AddRef();
    m_lock.Lock();
    const bool queued = !m_stop.load(std::memory_order_acquire) && m_input.PushBack({requestId, requester, value, handle, flag});
    m_lock.Unlock();
    if (!queued)
    {
        if (handle)
            handle->Release();
        return;
    }
    m_requests.Signal();
}

uint64_t PathRequestWorker::QueuedCount()
{
    m_lock.Lock();
    uint64_t n = 0;
    for (auto it = m_input.begin(); it != m_input.end(); ++it)
        ++n;
    m_lock.Unlock();
    return n;
}

void PathRequestWorker::RunTask(void* self)
{
    static_cast<PathRequestWorker*>(self)->Run();
}

void PathRequestWorker::Run()
{
    for (;;)
    {
        // Stop's signal ends this wait too, even with no request queued.
        m_requests.Wait();
        m_lock.Lock();
        if (m_stop.load(std::memory_order_acquire))
        {
            m_lock.Unlock();
            return;
        }
        bool taken = false;
        Request request{};
        if (!m_input.IsEmpty())
        {
            auto first = m_input.begin();
            request = *first;
            m_input.Remove(first.NodePtr());
            taken = true;
        }
        m_lock.Unlock();
        if (!taken)
            continue;
        // Runs unlocked, so producers can queue meanwhile. A null requester still gives an output
        // entry, with a null result.
        PathRequestHandle* result =
            request.requester ? request.requester->RunPathQuery(m_queryKind, request.value, request.handle, request.flag) : nullptr;
        m_lock.Lock();
        const bool kept = m_output.PushBack({request.requestId, request.value, result});
        m_lock.Unlock();
        if (!kept && result)
            result->Release();
        if (request.handle)
            request.handle->Release();
    }
}
