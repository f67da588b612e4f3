// The shared-archive registry, its handles and listeners, the archive source and the context
// slot loader.
#include "kestro/src/core/content/OverlayManager.h"

#include "kestro/src/core/resource/ResourceArchive.h"
#include "kestro/src/core/resource/ResourceArchiveHandle.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceManager.h"

#include <atomic>
#include <cstring>
#include <new>

namespace Resource
{
namespace
{
// A negative delay gives the load request no deadline (the lowest priority value).
constexpr float kNoDeadlineDelay = -86400.0f;
// Shares archives between holders by counting claims: Acquire links a handle to the record for its
// key, SetWanted turns the handles' wishes into one load or unload request, and ReleaseHandle
// drops the record with its last handle. Update later compares each record's load state with the
// one last reported and tells the listeners. ContextSlotLoader works apart from this, requesting
// an archive directly into a context's slot. The debug flag here is shared by its calls.
std::atomic<bool> g_contextSlotDebugData{false};

// A missing handle, or a handle without an archive yet, counts as not loaded.
bool ArchiveIsLoaded(const ResourceArchiveHandle* handle)
{
    return handle && handle->Archive() && handle->Archive()->GetState() == ResourceArchive::kLoaded;
}

// Removes one occurrence at most, so a listener added twice to the same list needs two removals.
void RemoveFirst(fArray<ArchiveListener*>& list, ArchiveListener* listener)
{
    for (uint64_t i = 0; i < list.Count(); ++i)
        if (list[i] == listener)
        {
            list.Erase(i);
            return;
        }
}
}  // namespace

bool OverlayHandle::IsLoaded() const
{
    ResourceLockScope lock;
    return ArchiveIsLoaded(m_shared->Archive());
}

bool OverlayHandle::IsFailed() const
{
    ResourceLockScope lock;
    const ResourceArchiveHandle* handle = m_shared->Archive();
    return handle && handle->Archive() && handle->Archive()->GetState() == ResourceArchive::kFailed;
}

ResourceArchiveHandle* OverlayHandle::ArchiveHandle() const { return m_shared->Archive(); }

// Acts only on a change of the combined wish. With two handles, the first one wanted requests the
// load and the second adds nothing; the unload goes out when both are unwanted again.
void SharedArchive::UpdateRequest()
{
    bool wantedNow = false;
    for (ResourceLink* n = m_handles.First(); n && !wantedNow; n = m_handles.Next(n))
        wantedNow = n->Owner<OverlayHandle>()->m_wanted != 0;
    if (wantedNow == (m_requested != 0) || !m_archive)
        return;
    m_requested = wantedNow ? 1 : 0;
    if (wantedNow)
        RequestLoad(m_archive, nullptr, kNoDeadlineDelay);
    else
        RequestUnload(m_archive);
}

// Orders by owner address, then by name bytes, case-sensitively. For "ab" and "abc" three bytes
// are compared, and the terminator sorts before 'c'.
bool OverlayManager::KeyLess::operator()(const Key& a, const Key& b) const
{
    if (a.owner != b.owner)
        return reinterpret_cast<uintptr_t>(a.owner) < reinterpret_cast<uintptr_t>(b.owner);
    // Over the shorter length plus its terminator, so a prefix orders first.
    const uint64_t n = (a.name.Length() < b.name.Length() ? a.name.Length() : b.name.Length()) + 1;
    return std::memcmp(a.name.CStr(), b.name.CStr(), n) < 0;
}

OverlayManager::OverlayManager() : m_debugScreen(new (std::nothrow) Screen()) {}

// Clearing the registry does not free the shared records it points to; those go with their last
// handle, so handles must be released before this runs.
OverlayManager::~OverlayManager()
{
    m_lock.Lock();
    delete m_debugScreen;
    m_debugScreen = nullptr;
    m_lock.Unlock();
    m_listeners.Destroy();
    m_newListeners.Destroy();
    m_released.Destroy();
    m_registry.Clear();
}

OverlayHandle* OverlayManager::Acquire(const char* name, ResourceContext* owner)
{
    ResourceLockScope resourceLock;
    fScopedLock hold(m_lock);
    const Key key{fStringA(name ? name : ""), owner};
    // Inserting null finds or creates the entry in one step: a null value afterwards means this
    // call made it and must fill it or take it out again.
    auto inserted = m_registry.Insert(key, nullptr);
    if (!inserted.first)
        return nullptr;
    SharedArchive* shared = inserted.first->value;
    const bool created = !shared;
    if (created)
    {
        ResourceArchiveHandle* archive = AcquireArchiveHandle(key.name, owner);
        shared = archive ? new (std::nothrow) SharedArchive(this, archive) : nullptr;
        if (!shared)
        {
            if (archive)
                ::Release(archive);
            m_registry.EraseKey(key);
            return nullptr;
        }
        inserted.first->value = shared;
    }
    OverlayHandle* handle = new (std::nothrow) OverlayHandle(shared);
    if (!handle)
    {
        // Only a record made by this call is undone; an existing one still belongs to its other
        // handles.
        if (created)
        {
            ::Release(shared->m_archive);
            m_registry.EraseKey(key);
            delete shared;
        }
        return nullptr;
    }
    fScopedLock holdShared(shared->m_lock);
    handle->m_wanted = 0;
    shared->m_handles.PushBack(&handle->m_node);
    shared->UpdateRequest();
    return handle;
}

// Leaves the registry lock alone because the registry is not touched; the handle keeps its shared
// record alive.
void OverlayManager::SetWanted(OverlayHandle* handle, bool wanted)
{
    ResourceLockScope resourceLock;
    SharedArchive* shared = handle->m_shared;
    fScopedLock holdShared(shared->m_lock);
    if ((handle->m_wanted != 0) == wanted)
        return;
    handle->m_wanted = wanted ? 1 : 0;
    shared->UpdateRequest();
}

void OverlayManager::ReleaseHandle(SharedArchive* shared, OverlayHandle* handle)
{
    // Carries the result out of the block, because the shared record contains a lock held inside
    // it and may be deleted only after that lock is let go.
    bool last;
    {
        ResourceLockScope resourceLock;
        fScopedLock hold(m_lock);
        fScopedLock holdShared(shared->m_lock);
        ResourceLinkList::Unlink(&handle->m_node);
        last = shared->m_handles.IsEmpty();
        if (last)
        {
            // Must come before m_archive is cleared, since it notes that pointer for the
            // listeners.
            Forget(shared);
            if (shared->m_requested)
            {
                RequestUnload(shared->m_archive);
                shared->m_requested = 0;
            }
            ::Release(shared->m_archive);
            shared->m_archive = nullptr;
        }
        else
        {
            // The archive stays requested only while some remaining holder wants it.
            shared->UpdateRequest();
        }
    }
    if (last)
        delete shared;
}

// Searches by value because the record does not store its key. The caller holds the registry lock.
void OverlayManager::Forget(SharedArchive* shared)
{
    for (auto* n = m_registry.Begin(); n != m_registry.End(); n = m_registry.Next(n))
        if (n->value == shared)
        {
            m_registry.Erase(n);
            break;
        }
    m_released.PushBack(shared->m_archive);
}

SharedArchive* OverlayManager::FindShared(const char* name, ResourceContext* owner)
{
    fScopedLock hold(m_lock);
    SharedArchive* const* found = m_registry.FindValue(Key{fStringA(name ? name : ""), owner});
    return found ? *found : nullptr;
}

void OverlayManager::AddArchiveListener(ArchiveListener* listener)
{
    fScopedLock hold(m_lock);
    m_newListeners.PushBack(listener);
}

void OverlayManager::RemoveArchiveListener(ArchiveListener* listener)
{
    fScopedLock hold(m_lock);
    RemoveFirst(m_listeners, listener);
    RemoveFirst(m_newListeners, listener);
}

// Listeners waiting in m_newListeners are first told of every archive already loaded, and join
// m_listeners only at the end, so they do not hear of the same load twice in one call.
void OverlayManager::Update()
{
    ResourceLockScope resourceLock;
    fScopedLock hold(m_lock);
    for (auto* n = m_registry.Begin(); n != m_registry.End(); n = m_registry.Next(n))
    {
        SharedArchive* shared = n->value;
        fScopedLock holdShared(shared->m_lock);
        const uint8_t loaded = ArchiveIsLoaded(shared->m_archive) ? 1 : 0;
        if (loaded)
            for (ArchiveListener* l : m_newListeners)
                l->OnArchiveLoaded(shared->m_archive);
        // Compares with the state last reported, so a load and unload that both happen between two
        // calls go unnoticed.
        if (loaded != shared->m_loaded)
        {
            shared->m_loaded = loaded;
            for (ArchiveListener* l : m_listeners)
            {
                if (loaded)
                    l->OnArchiveLoaded(shared->m_archive);
                else
                    l->OnArchiveUnloaded(shared->m_archive);
            }
        }
    }
    // An archive released since the last call has left the registry, so listeners get this call
    // for it without a preceding OnArchiveUnloaded.
    for (ResourceArchiveHandle* released : m_released)
        for (ArchiveListener* l : m_listeners)
            l->OnArchiveReleased(released);
    m_released.Clear();
    for (ArchiveListener* l : m_newListeners)
        m_listeners.PushBack(l);
    m_newListeners.Clear();
}

// If memory runs out the manager stays null; Acquire then returns null and listener calls do
// nothing.
ArchiveSource::ArchiveSource() : m_manager(new (std::nothrow) OverlayManager()) {}

ArchiveSource::~ArchiveSource() { delete m_manager; }

OverlayHandle* ArchiveSource::Acquire(const fStringA& name, ResourceContext* owner)
{
    return m_manager ? m_manager->Acquire(name.CStr(), owner) : nullptr;
}

OverlayHandle* ArchiveSource::Acquire(const char* name, ResourceContext* owner)
{
    return m_manager ? m_manager->Acquire(name, owner) : nullptr;
}

void ArchiveSource::AddArchiveListener(ArchiveListener* listener)
{
    if (m_manager)
        m_manager->AddArchiveListener(listener);
}

void ArchiveSource::RemoveArchiveListener(ArchiveListener* listener)
{
    if (m_manager)
        m_manager->RemoveArchiveListener(listener);
}

// Relaxed order is enough because the flag stands alone and publishes no other data.
void SetContextSlotLoaderDebugData(bool enabled) { g_contextSlotDebugData.store(enabled, std::memory_order_relaxed); }

// Nothing here enters the handle in the registry, so no OverlayHandle governs this load request.
ResourceArchiveHandle* ContextSlotLoader(ResourceContext* context, const fStringA& name)
{
    ResourceArchiveHandle* handle = AcquireArchiveHandle(name, context);
    if (!handle)
        return nullptr;
    context->SetSlot(0, handle);
    RequestLoad(handle, nullptr, kNoDeadlineDelay);
    if (g_contextSlotDebugData.load(std::memory_order_relaxed))
        RequestDebugData(handle);
    return handle;
}
}  // namespace Resource
