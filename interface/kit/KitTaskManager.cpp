// The kit's task manager: a queue under one mutex, worker threads that take the first task
// whose mask they share, and threads of their own for tasks no worker takes.
#include "interface/kit/KitTaskManager.h"

#include <new>

namespace uikit
{
namespace
{
// Sanitizers grow frames several times over; a loader task parses and runs scripts.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr uint32_t kKitStackFactor = 8;
#else
constexpr uint32_t kKitStackFactor = 1;
#endif
// The floor applies before the sanitizer factor: a 16 KiB request becomes 64 KiB, and 512 KiB when
// the factor is 8.
constexpr uint32_t kKitMinimumStackBytes = 64 * 1024;
}  // namespace

ThreadedTaskManager::ThreadedTaskManager(uint32_t defaultStackBytes)
    : State(kStateTaskManager), m_defaultStackBytes(defaultStackBytes)
{
}

ThreadedTaskManager::~ThreadedTaskManager()
{
    // The threads use the mutex and both conditions until they are joined, so this must come
    // before the destroy calls.
    Shutdown();
    pthread_mutex_destroy(&m_mutex);
    pthread_cond_destroy(&m_wake);
    pthread_cond_destroy(&m_idle);
}

// A size of 0 selects the manager's default. The worker must be filled in before the call, as the
// new thread may read it at once.
bool ThreadedTaskManager::StartThread(Worker* worker, uint32_t stackBytes)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    uint32_t bytes = stackBytes ? stackBytes : m_defaultStackBytes;
    if (bytes < kKitMinimumStackBytes)
        bytes = kKitMinimumStackBytes;
    pthread_attr_setstacksize(&attr, size_t(bytes) * kKitStackFactor);
    const bool ok = pthread_create(&worker->thread, &attr, &WorkerMain, worker) == 0;
    pthread_attr_destroy(&attr);
    return ok;
}

bool ThreadedTaskManager::AddWorkerThreads(uint32_t mask, uint32_t count, uint32_t stackBytes, uint64_t affinityMask)
{
    // The threads keep the affinity they start with; the mask is the host's to give.
    (void)affinityMask;
    bool all = true;
    for (uint32_t i = 0; i < count; ++i)
    {
        auto* w = new (std::nothrow) Worker{this, mask, {}, false, nullptr, nullptr};
        pthread_mutex_lock(&m_mutex);
        const bool stopped = m_shutdown;
        pthread_mutex_unlock(&m_mutex);
        // One failure does not end the loop: the remaining threads are still tried, and the result
        // only records that some are missing.
        if (!w || stopped || !StartThread(w, stackBytes))
        {
            delete w;
            all = false;
            continue;
        }
        pthread_mutex_lock(&m_mutex);
        w->next = m_workers;
        m_workers = w;
        ++m_workerCount;
        pthread_mutex_unlock(&m_mutex);
    }
    return all;
}

bool ThreadedTaskManager::AddTask(Task* task)
{
    if (!task)
        return false;
    pthread_mutex_lock(&m_mutex);
    if (m_shutdown)
    {
        pthread_mutex_unlock(&m_mutex);
        delete task;
        return false;
    }
    bool accepted = false;
    // Threads made for one task are passed over, since they never look at the queue. A task with
    // mask 0 matches no worker and so gets its own thread.
    for (Worker* w = m_workers; w && !accepted; w = w->next)
        accepted = !w->own && (w->mask & task->Mask()) != 0;
    if (accepted)
    {
        task->m_next = nullptr;
        if (m_queueTail)
            m_queueTail->m_next = task;
        else
            m_queue = task;
        m_queueTail = task;
        // Counted from queueing, not from the start of execution, so PendingCount covers waiting
        // tasks too.
        ++m_running;
        // Wakes all workers, because a single signal could reach one whose mask does not fit the
        // task, which would then sleep on.
        pthread_cond_broadcast(&m_wake);
        pthread_mutex_unlock(&m_mutex);
        return true;
    }
    // No worker takes it: a thread of its own with the default stack.
    auto* w = new (std::nothrow) Worker{this, 0, {}, true, task, nullptr};
    if (!w)
    {
        pthread_mutex_unlock(&m_mutex);
        delete task;
        return false;
    }
    ++m_running;
    w->next = m_workers;
    m_workers = w;
    // The lock is held from linking to here, so on failure the worker is still the list's head and
    // can simply be popped.
    if (!StartThread(w, 0))
    {
        m_workers = w->next;
        --m_running;
        pthread_mutex_unlock(&m_mutex);
        delete w;
        delete task;
        return false;
    }
    pthread_mutex_unlock(&m_mutex);
    return true;
}

// Call with the mutex held. Order is first in, first out among the tasks that fit the mask; others
// keep their place.
Task* ThreadedTaskManager::TakeTask(uint32_t mask)
{
    for (Task** at = &m_queue; *at; at = &(*at)->m_next)
        if (((*at)->Mask() & mask) != 0)
        {
            Task* t = *at;
            *at = t->m_next;
            // The list has no back links, so a new tail is found by walking. With A (mask 1) then
            // B (mask 2) queued, a worker of mask 2 takes B and the walk leaves A as tail; an
            // emptied queue leaves null.
            if (m_queueTail == t)
            {
                m_queueTail = nullptr;
                for (Task* q = m_queue; q; q = q->m_next)
                    m_queueTail = q;
            }
            t->m_next = nullptr;
            return t;
        }
    return nullptr;
}

void ThreadedTaskManager::EndTask(Worker* worker, Task* task)
{
    // Shutdown tells the running tasks to stop: the task leaves its worker before it is deleted,
    // so that word never reaches a task being destroyed.
    pthread_mutex_lock(&m_mutex);
    worker->task = nullptr;
    pthread_mutex_unlock(&m_mutex);
    delete task;
}

void* ThreadedTaskManager::WorkerMain(void* data)
{
    auto* w = static_cast<Worker*>(data);
    ThreadedTaskManager* m = w->manager;
    if (w->own)
    {
        Task* own = w->task;
        own->Execute();
        m->EndTask(w, own);
        // The count drops after the task is deleted, so a pending count of 0 means the destructors
        // have finished as well. The worker record stays listed until Shutdown joins the thread
        // and frees it.
        pthread_mutex_lock(&m->m_mutex);
        --m->m_running;
        pthread_cond_broadcast(&m->m_idle);
        pthread_mutex_unlock(&m->m_mutex);
        return nullptr;
    }
    pthread_mutex_lock(&m->m_mutex);
    for (;;)
    {
        Task* t = m->m_shutdown ? nullptr : m->TakeTask(w->mask);
        if (!t)
        {
            if (m->m_shutdown)
                break;
            // Waiting releases the mutex. The loop then checks again, since another worker may
            // have taken the task or its mask may not fit.
            pthread_cond_wait(&m->m_wake, &m->m_mutex);
            continue;
        }
        // Set under the lock, so that Shutdown can find the running task and call its OnAbandon.
        w->task = t;
        pthread_mutex_unlock(&m->m_mutex);
        t->Execute();
        m->EndTask(w, t);
        pthread_mutex_lock(&m->m_mutex);
        --m->m_running;
        pthread_cond_broadcast(&m->m_idle);
    }
    pthread_mutex_unlock(&m->m_mutex);
    return nullptr;
}

void ThreadedTaskManager::AbandonQueued()
{
    pthread_mutex_lock(&m_mutex);
    Task* t = m_queue;
    m_queue = m_queueTail = nullptr;
    while (t)
    {
        Task* next = t->m_next;
        // Runs under the mutex, which is not recursive: OnAbandon and the task's destructor must
        // not call back into the manager here.
        t->OnAbandon();
        delete t;
        --m_running;
        t = next;
    }
    pthread_cond_broadcast(&m_idle);
    pthread_mutex_unlock(&m_mutex);
}

void ThreadedTaskManager::Shutdown()
{
    AbandonQueued();
    pthread_mutex_lock(&m_mutex);
    if (m_shutdown && !m_workers)
    {
        pthread_mutex_unlock(&m_mutex);
        return;
    }
    m_shutdown = true;
    for (Worker* w = m_workers; w; w = w->next)
        if (w->task)
            w->task->OnAbandon();
    pthread_cond_broadcast(&m_wake);
    // The list is taken over under the lock but joined outside it, because finishing threads need
    // the mutex to end their tasks. The joins wait for running tasks to return, however long they
    // take after OnAbandon.
    Worker* workers = m_workers;
    m_workers = nullptr;
    m_workerCount = 0;
    pthread_mutex_unlock(&m_mutex);
    while (workers)
    {
        Worker* next = workers->next;
        pthread_join(workers->thread, nullptr);
        delete workers;
        workers = next;
    }
}

uint32_t ThreadedTaskManager::PendingCount()
{
    pthread_mutex_lock(&m_mutex);
    const uint32_t n = m_running;
    pthread_mutex_unlock(&m_mutex);
    return n;
}
}  // namespace uikit
