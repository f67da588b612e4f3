// The interface kit's threaded task manager: background loading runs on OS threads of its own,
// outside the engine's fiber system. Worker threads accept the tasks whose mask they share; a
// task no worker accepts gets a thread of its own. Shutdown tells every running task to stop and
// ends the threads; AbandonQueued drops what has not started.
#pragma once

#include "interface/kit/KitState.h"

#include <cstdint>
#include <pthread.h>

namespace uikit
{
class Task
{
public:
    explicit Task(uint32_t mask) : m_mask(mask) {}
    virtual ~Task() = default;
    virtual void Execute() = 0;
    // Asked to stop early (at shutdown); a task may finish its work regardless.
    virtual void OnAbandon() {}
    uint32_t Mask() const { return m_mask; }

private:
    friend class ThreadedTaskManager;
    uint32_t m_mask;
    Task* m_next = nullptr;
};

class ThreadedTaskManager final : public State
{
public:
    explicit ThreadedTaskManager(uint32_t defaultStackBytes);
    ~ThreadedTaskManager() override;

    // False when not every thread could be started (those that did keep running).
    bool AddWorkerThreads(uint32_t mask, uint32_t count, uint32_t stackBytes, uint64_t affinityMask);
    // Takes ownership: the task is deleted after it ran or was abandoned. False when the manager
    // is shut down (the task is deleted then too).
    bool AddTask(Task* task);
    // Deletes every queued task that has not started.
    void AbandonQueued();
    // Ends every thread; queued tasks are abandoned. Later AddTask calls refuse.
    void Shutdown();

    uint32_t WorkerCount() const { return m_workerCount; }
    // Tasks queued or running (a moment's look).
    uint32_t PendingCount();

private:
    struct Worker
    {
        ThreadedTaskManager* manager;
        uint32_t mask;
        pthread_t thread;
        bool own;  // a thread made for one task
        Task* task;
        Worker* next;
    };
    static void* WorkerMain(void* worker);
    bool StartThread(Worker* worker, uint32_t stackBytes);
    Task* TakeTask(uint32_t mask);
    // A task that ran leaves its worker (under the lock), then is deleted outside it.
    void EndTask(Worker* worker, Task* task);

    pthread_mutex_t m_mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t m_wake = PTHREAD_COND_INITIALIZER;
    pthread_cond_t m_idle = PTHREAD_COND_INITIALIZER;
    uint32_t m_defaultStackBytes;
    uint32_t m_workerCount = 0;
    uint32_t m_running = 0;
    bool m_shutdown = false;
    Task* m_queue = nullptr;
    Task* m_queueTail = nullptr;
    Worker* m_workers = nullptr;
};
}  // namespace uikit
