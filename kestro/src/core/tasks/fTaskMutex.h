// Task-side locks: a task that finds one busy parks its fiber instead of blocking its thread.
// Callers that are not task fibers (plain threads, a thread's own fiber) spin with back-off.
#pragma once

#include "kestro/src/core/tasks/TaskTypes.h"

#include <atomic>
#include <cstdint>

class fTaskMutex
{
public:
    void Lock();
    void Unlock();
    bool TryLock() { uint32_t e = 0; return lockWord.compare_exchange_strong(e, 1, std::memory_order_acquire); }

    std::atomic<uint32_t> lockWord{0};  // 0 free, 1 held
};

// Holds a task lock for a scope.
class fScopedTaskLock
{
public:
    explicit fScopedTaskLock(fTaskMutex& lock) : m_lock(lock) { m_lock.Lock(); }
    ~fScopedTaskLock() { m_lock.Unlock(); }
    fScopedTaskLock(const fScopedTaskLock&) = delete;
    fScopedTaskLock& operator=(const fScopedTaskLock&) = delete;

private:
    fTaskMutex& m_lock;
};

// Owned by a task fiber id, so ownership follows a task across threads. Callers off a task
// fiber get an owner id of their own (high bit set, never a fiber id and never 0).
class fTaskRecursiveMutex
{
public:
    void Lock();
    void Unlock();
    uint32_t RecursionCount() const { return recursion; }

    std::atomic<uint32_t> lockWord{0};
    std::atomic<uint32_t> owner{0};  // 0 = none
    uint32_t recursion = 0;          // written only by the owner
};

// Counting semaphore; a unit is given back with Signal (TaskScheduler::IncrementCounter).
class fTaskSemaphore
{
public:
    explicit fTaskSemaphore(int32_t units = 0) { count.value.store(units); }
    void Wait();
    void Signal();

    TaskCounter count;
};

// Owner id of a lock taken by the calling context: its task fiber's id, else a per-thread id.
uint32_t fTaskLockOwnerId();
