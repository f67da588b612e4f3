// The resource schedulers: they own the resource lock (a recursive critical section) and decide
// where the loader runs. The direct scheduler runs it on the calling thread; the task-system
// scheduler only admits requests when pumped and hands blocking runs to the render-loop thread.
#pragma once

#include "kestro/src/core/threads/fCriticalSection.h"

#include <atomic>
#include <cstdint>

class ResourceLoader;

class ResourceScheduler
{
public:
    // Takes a use of the loader.
    explicit ResourceScheduler(ResourceLoader* loader);
    virtual ~ResourceScheduler();
    ResourceScheduler(const ResourceScheduler&) = delete;
    ResourceScheduler& operator=(const ResourceScheduler&) = delete;

    virtual void Lock() { m_lock.Lock(); }
    virtual void Unlock() { m_lock.Unlock(); }
    virtual bool TryLock() { return m_lock.TryLock(); }
    // Called by the outermost batched operation with the lock held; true when the loader
    // admitted anything.
    virtual bool Pump() = 0;
    // Runs the loader until it is idle and has no unload requests.
    virtual void BlockRL() = 0;

    ResourceLoader* Loader() const { return m_loader; }
    fCriticalSection& LockObject() { return m_lock; }

protected:
    // Lock, run the loader until idle, unlock: the body of every BlockRL.
    void RunLoaderUntilIdle();
    // One round of the loader's steps, then a sleep until a read ends when the chain waits on one.
    void RunStepsOnce();

    ResourceLoader* m_loader;
    fCriticalSection m_lock;
};

class ResourceDirectScheduler : public ResourceScheduler
{
public:
    using ResourceScheduler::ResourceScheduler;
    bool Pump() override;
    void BlockRL() override { RunLoaderUntilIdle(); }
};

class zUveTaskSystemScheduler : public ResourceScheduler
{
public:
    using ResourceScheduler::ResourceScheduler;
    bool Pump() override;
    // On the render-loop thread runs at once; elsewhere schedules the run there and waits for
    // it (a task fiber parks on the counter rather than blocking its thread).
    void BlockRL() override;

    // Counts runs that were handed to the render-loop queue (tests).
    uint32_t ScheduledRuns() const { return m_scheduledRuns.load(std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> m_scheduledRuns{0};
};
