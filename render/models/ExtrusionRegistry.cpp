// Registered render objects, their registries and the global owner lists.
#include "render/models/ExtrusionRegistry.h"

#include <initializer_list>

void ExtrusionAddRef(ExtrusionObject* object)
{
    object->m_refCount.fetch_add(1, std::memory_order_relaxed);
    if (ExtrusionObject* owner = object->m_registry->CountedOwner())
        ExtrusionAddRef(owner);
}

void ExtrusionRelease(ExtrusionObject* object)
{
    // Read before the count drops: a dead object may be destroyed by its owner's next processing
    // at once, and only the owner reference this call still holds keeps the registry alive.
    ExtrusionObjectListener* registry = object->m_registry;
    ExtrusionObject* owner = registry->CountedOwner();
    if (object->m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        registry->OnObjectDead(object);
    if (owner)
        ExtrusionRelease(owner);
}

void ExtrusionRegistry::OnObjectDead(ExtrusionObject* object)
{
    // State and DeadCount change together, so a processing never finds a dead object that the
    // count does not hold yet.
    fScopedLock hold(m_lock);
    object->m_state.store(ExtrusionObject::kDead, std::memory_order_release);
    ++m_deadCount;
}

void ExtrusionRegistry::Add(ExtrusionObject* object)
{
    fScopedLock hold(m_lock);
    m_pending.PushBack(object);
}

void ExtrusionRegistry::Process()
{
    fScopedLock hold(m_lock);
    for (uint64_t i = 0; i < m_pending.Count();)
    {
        ExtrusionObject* object = m_pending[i];
        if (object->State() == ExtrusionObject::kConstructing)
        {
            ++i;
            continue;
        }
        m_live.PushBack(object);
        m_pending[i] = m_pending.Back();
        m_pending.Erase(m_pending.Count() - 1);
    }
    if (m_deadCount == 0)
        return;
    for (uint64_t i = 0; i < m_live.Count();)
    {
        ExtrusionObject* object = m_live[i];
        if (object->State() != ExtrusionObject::kDead)
        {
            ++i;
            continue;
        }
        m_live[i] = m_live.Back();
        m_live.Erase(m_live.Count() - 1);
        --m_deadCount;
        // May release references into this registry (the lock is recursive) or others.
        delete object;
    }
}

bool ExtrusionRegistry::HasWork()
{
    fScopedLock hold(m_lock);
    return !m_pending.IsEmpty() || m_deadCount != 0;
}

uint64_t ExtrusionRegistry::CountHeld() const
{
    fScopedLock hold(m_lock);
    uint64_t n = 0;
    for (const fArray<ExtrusionObject*>* list : {&m_pending, &m_live})
        for (const ExtrusionObject* object : *list)
            n += object->State() != ExtrusionObject::kDead ? 1u : 0u;
    return n;
}

void ExtrusionRegistry::ProcessAll(ExtrusionRegistry* const* registries, uint32_t count, bool wait)
{
    for (;;)
    {
        for (uint32_t i = 0; i < count; ++i)
            registries[i]->Process();
        if (!wait)
            return;
        bool work = false;
        for (uint32_t i = 0; i < count && !work; ++i)
            work = registries[i]->HasWork();
        if (!work)
            return;
    }
}

ExtrusionOwner::ExtrusionOwner()
{
    SetRegistry(&m_interface);
    MarkLive();
}

void ExtrusionOwner::OwnerInterface::OnObjectDead(ExtrusionObject* object)
{
    object->m_state.store(ExtrusionObject::kDead, std::memory_order_release);
    // Last touch: the render thread's collection may destroy the owner from here on.
    m_owner.m_dead.store(1, std::memory_order_release);
}

void ExtrusionOwnerList::RegisterGlobal(ExtrusionOwner* owner)
{
    fScopedLock hold(m_lock);
    m_owners.PushBack(owner);
}

namespace
{
std::atomic<ExtrusionOwnerList*> g_extrusionOwnerLists[2] = {};
} // namespace

ExtrusionOwnerList& ExtrusionOwnerList::Global(uint32_t which)
{
    std::atomic<ExtrusionOwnerList*>& slot = g_extrusionOwnerLists[which & 1];
    ExtrusionOwnerList* list = slot.load(std::memory_order_acquire);
    if (list)
        return *list;
    // Two first uses at once: one list stays, the other goes.
    auto* made = new ExtrusionOwnerList;
    if (slot.compare_exchange_strong(list, made, std::memory_order_acq_rel))
        return *made;
    delete made;
    return *list;
}

ExtrusionOwnerList* ExtrusionOwnerList::FindGlobal(uint32_t which)
{
    return g_extrusionOwnerLists[which & 1].load(std::memory_order_acquire);
}

void ExtrusionOwnerList::ReleaseGlobal(uint32_t which)
{
    ExtrusionOwnerList* list = g_extrusionOwnerLists[which & 1].exchange(nullptr, std::memory_order_acq_rel);
    if (list)
        list->DestroyAll();
    delete list;
}

void ExtrusionOwnerList::CollectDead()
{
    fScopedLock hold(m_lock);
    for (uint64_t i = 0; i < m_owners.Count();)
    {
        ExtrusionOwner* owner = m_owners[i];
        if (!owner->IsDead())
        {
            owner->ProcessPending(false);
            ++i;
            continue;
        }
        m_owners.Erase(i);
        delete owner;
    }
}

void ExtrusionOwnerList::DestroyAll()
{
    fScopedLock hold(m_lock);
    while (!m_owners.IsEmpty())
    {
        ExtrusionOwner* owner = m_owners[0];
        m_owners.Erase(uint64_t(0));
        delete owner;
    }
    // The list's own storage goes too: shutdown checks the heap before the list's destructor runs.
    m_owners = fArray<ExtrusionOwner*>();
}
