// Start and stop of the resource system, the manager and the batched-operation protocol.
#include "kestro/src/core/resource/ResourceManager.h"

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/resource/ResourceArchive.h"
#include "kestro/src/core/resource/ResourceArchiveHandle.h"
#include "kestro/src/core/resource/ResourceLoader.h"
#include "kestro/src/core/resource/ResourceProvider.h"
#include "kestro/src/core/resource/ResourceScheduler.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "kestro/src/core/resource/archive/ResourceFileStream.h"
#include "kestro/src/core/resource/archive/ResourcePackedArchive.h"
#include "kestro/src/core/resource/ResourceLog.h"

#include <new>

// Starts and stops the resource system by use count and gives callers the manager, through which
// they lock, flush and batch work. The first ResourceSystemAddUse builds loader, scheduler and
// manager and then the registries; the last release unloads the archives before it deletes the
// manager. The lock belongs to the scheduler, and the manager only forwards to it. A ResourceBatch
// holds that lock for its whole life, and closing the outermost batch pumps the scheduler once for
// everything queued inside it.
KESTRO_LOG_CHANNEL(g_logResource, "Resource");

ResourceManager* ResourceManager::s_instance = nullptr;
uint32_t g_resourcePartMemoryBase = 0;
uint32_t g_resourcePartMemoryExtra = 0;

namespace
{
// Started and stopped from one thread at a time, so plain counts.
uint32_t g_systemUses = 0;
uint32_t g_archiveUses = 0;
uint32_t g_typeUses = 0;
} // namespace

ResourceManager::ResourceManager(ResourceScheduler* scheduler, ResourceLoader* loader)
    : m_scheduler(scheduler), m_loader(loader)
{
    if (m_loader)
        m_loader->AddUse();
}

// The scheduler was built on the loader, so it goes first, and the manager's own use of the loader
// is given up last.
ResourceManager::~ResourceManager()
{
    delete m_scheduler;
    m_scheduler = nullptr;
    m_namePool.Clear();
    if (m_loader)
        m_loader->ReleaseUse();
}

void ResourceManager::Lock() { m_scheduler->Lock(); }
void ResourceManager::Unlock() { m_scheduler->Unlock(); }
bool ResourceManager::TryLock() { return m_scheduler->TryLock(); }

// The new scheduler is built before the old one is deleted, so a failed allocation leaves the old
// one working. As the lock lives in the scheduler, no thread may hold or wait for it during the
// swap: its Unlock would reach a different object.
bool ResourceManager::InstallTaskSystemScheduler()
{
    ResourceScheduler* next = new (std::nothrow) zUveTaskSystemScheduler(m_loader);
    if (!next)
        return false;
    delete m_scheduler;
    m_scheduler = next;
    return true;
}

void ResourceManager::Flush()
{
    m_scheduler->BlockRL();
    Lock();
    m_loader->ProcessCompletedRequests();
    Unlock();
    // Activation can leave new work behind, since released parts move to the unload queue and
    // archives may be queued again; hence the second call.
    m_scheduler->BlockRL();
}

// The pointer leads into the manager's pool and is no longer valid once the manager is destroyed.
// Null means that the name could not be stored.
const fStringA* ResourceManager::SharedName(const fStringA& name)
{
    auto result = m_namePool.Insert(name, name);
    return result.node ? &result.node->value : nullptr;
}

// The lock stays held until the matching EndBatch, which must come from the same thread. A nested
// batch locks again, so the lock has to allow that.
void ResourceManager::BeginBatch()
{
    Lock();
    ++m_batchDepth;
}

void ResourceManager::EndBatch()
{
    // The depth is still 1 while Pump runs. A batch opened and closed inside it goes from 1 to 2
    // and back to 1, and so does not pump a second time.
    if (m_batchDepth == 1)
    {
        m_scheduler->Pump();
        m_batchDepth = 0;
    }
    else
        --m_batchDepth;
    Unlock();
}

// Keeps the manager it began with, so the destructor ends the batch on that same one. Without a
// manager both do nothing.
ResourceBatch::ResourceBatch() : m_manager(ResourceManager::Get())
{
    if (m_manager)
        m_manager->BeginBatch();
}

ResourceBatch::~ResourceBatch()
{
    if (m_manager)
        m_manager->EndBatch();
}

void ResourceInit()
{
    ResourceLoader* loader = new (std::nothrow) ResourceLoader();
    if (loader)
    {
        // A temporary use for the length of this function. If the manager was created it holds its
        // own; if not, the release at the end destroys the loader.
        loader->AddUse();
        loader->openStreamFunction = &OpenResourceFileStream;
    }
    // Archive sets on disk unless a test (or tool) installed archives of its own.
    if (!GetResourceArchiveFactory())
        SetResourceArchiveFactory(&ResourcePackedArchive::Create);
    fFileIO::Initialise(nullptr);
    ResourceDirtyListAddUse();
    ResourceScheduler* scheduler = loader ? new (std::nothrow) ResourceDirectScheduler(loader) : nullptr;
    ResourceManager* manager = scheduler ? new (std::nothrow) ResourceManager(scheduler, loader) : nullptr;
    if (!manager)
        delete scheduler;
    ResourceManager::s_instance = manager;
    if (g_archiveUses++ == 0)
    {
        ResourceArchiveRegistryCreate();
        if (g_typeUses++ == 0)
        {
            g_resourcePartMemoryBase = 32;
            g_resourcePartMemoryExtra = 0;
            ResourceTypeRegistryAddUse();
        }
    }
    if (loader)
        loader->ReleaseUse();
}

void UnloadAllArchives()
{
    ResourceManager* m = ResourceManager::Get();
    {
        // Archives hold references on the handles of the archives they link, possibly in a
        // cycle: every archive unloads (dropping those) before any handle is released below.
        ResourceLockScope lock;
        // Unloading can release handles and so change the registry. The handles are therefore
        // collected first, each with a reference that keeps it valid through the second loop.
        fArray<ResourceArchiveHandle*> handles;
        ResourceArchiveRegistryVisit(
            [](ResourceArchiveHandle* h, void* list) {
                AddRef(h);
                static_cast<fArray<ResourceArchiveHandle*>*>(list)->PushBack(h);
            },
            &handles);
        for (ResourceArchiveHandle* h : handles)
            if (ResourceArchive* archive = h->Archive())
                archive->Unload();
        for (ResourceArchiveHandle* h : handles)
            Release(h);
    }
    // Each pass drops up to two references but adds one, and the loop goes on until the registry
    // is empty. If Unload drops none, a handle with 3 references goes to 4, 3, 2, then 3, 2, 1,
    // then 2, 1, 0.
    while (ResourceArchiveHandle* handle = ResourceArchiveRegistryFirst())
    {
        ResourceArchive* archive = handle->Archive();
        {
            ResourceLockScope lock;
            // The unload may drop the archive's own reference on the handle; a temporary one
            // keeps the handle alive until one further reference (a holder's) is released.
            AddRef(handle);
            if (archive)
                archive->Unload();
            if (handle->RefCount() > 1)
                Release(handle);
            Release(handle);
        }
    }
    // Completes what the unloading queued while the registries still exist.
    if (m)
    {
        m->Scheduler()->BlockRL();
        m->Lock();
        m->Loader()->ProcessCompletedRequests();
        m->Unlock();
        m->Scheduler()->BlockRL();
    }
    if (g_typeUses && --g_typeUses == 0)
        ResourceTypeRegistryReleaseUse();
    ResourceArchiveRegistryDestroy();
}

void ResourceShutdown()
{
    ResourceManager* manager = ResourceManager::Get();
    if (!manager)
        return;
    // The manager must still be published here, because UnloadAllArchives fetches it through Get
    // and works with its loader and scheduler.
    if (g_archiveUses && --g_archiveUses == 0)
        UnloadAllArchives();
    delete manager;
    ResourceManager::s_instance = nullptr;
    ResourceDirtyListReleaseUse();
    fFileIO::Shutdown();
}

void ResourceSystemAddUse()
{
    if (g_systemUses++ == 0)
        ResourceInit();
}

void ResourceSystemReleaseUse()
{
    // A release without a matching use is ignored, so the count cannot wrap below zero.
    if (g_systemUses && --g_systemUses == 0)
        ResourceShutdown();
}

uint32_t ResourceSystemUseCount() { return g_systemUses; }
