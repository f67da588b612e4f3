// ResourceManager: the one object of the running resource system (null while stopped), the use
// counts around start and stop, and the batched-operation protocol: every change that can move
// references takes the lock, and the outermost change pumps the scheduler before unlocking.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstdint>

class ResourceLoader;
class ResourceScheduler;

class ResourceManager
{
public:
    ResourceManager(ResourceScheduler* scheduler, ResourceLoader* loader);
    virtual ~ResourceManager();
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    static ResourceManager* Get() { return s_instance; }

    void Lock();
    void Unlock();
    bool TryLock();

    // Replaces the scheduler by a task-system one over the same loader.
    bool InstallTaskSystemScheduler();
    // Runs the loader until idle, activates what finished, and runs it until idle again.
    void Flush();

    // A batched operation opened and closed by different calls (an overlay stack's changes end
    // in its Apply); ResourceBatch is the scoped form of the same pair.
    void BeginBatch();
    void EndBatch();

    // The shared copy of a global reference name (one beginning with ':'); null on no memory.
    const fStringA* SharedName(const fStringA& name);

    ResourceScheduler* Scheduler() const { return m_scheduler; }
    ResourceLoader* Loader() const { return m_loader; }
    int32_t BatchDepth() const { return m_batchDepth; }

    fStringA rootPrefix;
    fStringA secondPrefix;
    fStringA thirdPrefix;
    float stageTimeBudget = 0.01f;

private:
    friend class ResourceBatch;
    friend void ResourceInit();
    friend void ResourceShutdown();

    ResourceScheduler* m_scheduler;
    ResourceLoader* m_loader;
    int32_t m_batchDepth = 0;
    fHashMap<fStringA, fStringA> m_namePool;

    static ResourceManager* s_instance;
};

// Creates a loader, scheduler and manager on every call: call only through the shared use count
// (ResourceSystemAddUse / ResourceSystemReleaseUse).
void ResourceInit();
void ResourceShutdown();
// The system-wide use count of the application, the material system, the animation types and
// the script host: the first use starts the resource system, the last stops it.
void ResourceSystemAddUse();
void ResourceSystemReleaseUse();
uint32_t ResourceSystemUseCount();
// Unloads and releases every registered archive handle, then drops the registries' uses.
void UnloadAllArchives();

// Constants of the archive part-memory estimate, set at start.
extern uint32_t g_resourcePartMemoryBase;
extern uint32_t g_resourcePartMemoryExtra;

// Holds the resource lock for a scope; no lock while the system is stopped.
class ResourceLockScope
{
public:
    ResourceLockScope() : m_manager(ResourceManager::Get())
    {
        if (m_manager)
            m_manager->Lock();
    }
    ~ResourceLockScope()
    {
        if (m_manager)
            m_manager->Unlock();
    }
    ResourceLockScope(const ResourceLockScope&) = delete;
    ResourceLockScope& operator=(const ResourceLockScope&) = delete;

private:
    ResourceManager* m_manager;
};

// One batched operation: lock, depth + 1; at the end the outermost one pumps the scheduler while
// still holding the lock, then the depth drops and the lock is released.
class ResourceBatch
{
public:
    ResourceBatch();
    ~ResourceBatch();
    ResourceBatch(const ResourceBatch&) = delete;
    ResourceBatch& operator=(const ResourceBatch&) = delete;

private:
    ResourceManager* m_manager;
};
