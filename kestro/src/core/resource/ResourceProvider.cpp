// Provider counting, the dirty-provider list and the change propagation through holders.
#include "kestro/src/core/resource/ResourceProvider.h"

#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/resource/ResourceReference.h"

namespace
{
// Carries a change in one provider to the references that resolve through its holders.
// NotifyChanged climbs the holder links and MarkDirty queues each holder once on a single global
// list; ProcessDirtyProviders later empties that list and resolves the attached references again.
// MarkDirty and ProcessDirtyProviders take no lock themselves and rely on the caller holding the
// resource lock.
ResourceLinkList g_dirtyProviders;
uint32_t g_dirtyListUses = 0;
} // namespace

void ResourceDirtyListAddUse() { ++g_dirtyListUses; }

void ResourceDirtyListReleaseUse()
{
    // Testing for zero first keeps a surplus release from wrapping the unsigned count.
    if (g_dirtyListUses && --g_dirtyListUses == 0)
        g_dirtyProviders.Reset();
}

size_t ResourceDirtyProviderCount() { return g_dirtyProviders.Count(); }

ResourceProvider::ResourceProvider() : m_self(this) { m_dirty.owner = this; }

ResourceProvider::~ResourceProvider()
{
    // DetachReferences takes this lock again, so the lock has to allow nesting on one thread.
    ResourceLockScope lock;
    ResourceLinkList::Unlink(&m_dirty);
    DetachReferences();
    // Holders still linked (a misuse) must not keep pointing here.
    m_holders.Reset();
}

ResourceEntry* ResourceProvider::FindEachInOrder(ResourceProvider* const* providers, uint32_t count,
                                                 const ResourceSymbolText& symbol, uint64_t hashes)
{
    const uint32_t extensionHash = uint32_t(hashes), symbolHash = uint32_t(hashes >> 32);
    for (uint32_t i = 0; i < count; ++i)
        if (ResourceEntry* e = providers[i]->Find(symbol, extensionHash, symbolHash))
            return e;
    return nullptr;
}

ResourceEntry* ResourceProvider::FindInRuns(ResourceProvider* const* providers, const uint32_t* runLengths,
                                            const RunFinder* runFinders, uint32_t count,
                                            const ResourceSymbolText& symbol, uint32_t extensionHash,
                                            uint32_t symbolHash)
{
    // With runs of 3 and 2 and a count of 5, i goes 0, 3, 5 and stops; a run length of 0 would
    // never advance.
    for (uint32_t i = 0; i < count; i += runLengths[i])
        if (ResourceEntry* e =
                runFinders[i](providers + i, runLengths[i], symbol, ResourceNameHashes(extensionHash, symbolHash)))
            return e;
    return nullptr;
}

void ResourceProvider::DetachReferences()
{
    ResourceLockScope lock;
    while (ResourceReference* r = m_firstAttached)
    {
        // Detach moves the head on, which ends the loop, and it reads the old provider, so it must
        // run before the provider is cleared.
        r->Detach();
        r->StoreProvider(nullptr);
        ResourceReference::LinkToEntry(nullptr, *r);
        r->NotifyListeners();
    }
}

size_t ResourceProvider::AttachedReferenceCount() const
{
    size_t n = 0;
    for (const ResourceReference* r = m_firstAttached; r; r = r->NextAttached(this))
        ++n;
    return n;
}

void ResourceProvider::MarkDirty()
{
    if (!m_dirty.IsLinked())
        g_dirtyProviders.PushBack(&m_dirty);
}

void ResourceProvider::NotifyChanged()
{
    if (m_notifying)
        return;
    m_notifying = 1;
    for (ResourceLink* n = m_holders.First(); n; n = m_holders.Next(n))
    {
        ResourceProvider* holder = n->Owner<ResourceProvider>();
        holder->MarkDirty();
        // If A and B hold each other, a change in A marks B, B marks A, and A's m_notifying flag
        // ends the walk there.
        holder->NotifyChanged();
    }
    m_notifying = 0;
}

void AddRef(ResourceProvider* provider)
{
    if (!provider)
        return;
    ResourceLockScope lock;
    // The count is 0 while the destructor runs; leaving it alone keeps a late AddRef and Release
    // pair from deleting twice.
    if (provider->m_refCount > 0)
        ++provider->m_refCount;
}

void Release(ResourceProvider* provider)
{
    if (!provider)
        return;
    ResourceLockScope lock;
    if (provider->m_refCount > 0 && --provider->m_refCount == 0)
        delete provider;
}

void ProcessDirtyProviders()
{
    while (ResourceLink* n = g_dirtyProviders.PopFront())
    {
        ResourceProvider* p = n->Owner<ResourceProvider>();
        for (ResourceReference* r = p->m_firstAttached; r;)
        {
            // Resolve can call listeners that detach r, so the successor is read first.
            ResourceReference* next = r->NextAttached(p);
            ResourceReference::Resolve(*r);
            r = next;
        }
    }
}
