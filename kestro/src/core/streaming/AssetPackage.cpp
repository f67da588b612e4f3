// Asset packages and the cache that shares them.
#include "kestro/src/core/streaming/AssetPackage.h"

#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/streaming/ContentPack.h"

#include <new>

namespace Resource
{
namespace
{
// Fills `key` and takes its references (context under the resource lock, then the requests).
void TakeKey(AssetPackageKey& key, ResourceContext* context, ContentPack* const* packs, uint32_t count)
{
    key.context = context;
    if (context)
    {
        ResourceLockScope lock;
        ::AddRef(context);
    }
    // The list is emptied without dropping requests, so `key` must not hold any packs when it is
    // passed in.
    key.packs.Clear();
    for (uint32_t i = 0; i < count; ++i)
    {
        packs[i]->AddRequest();
        key.packs.PushBack(packs[i]);
    }
}

void DropKey(AssetPackageKey& key)
{
    // Leaves the key empty, so dropping it again, or dropping one that was never filled, does
    // nothing. The package destructor relies on this when there is no cache.
    if (key.context)
    {
        ResourceLockScope lock;
        ::Release(key.context);
        key.context = nullptr;
    }
    for (ContentPack* p : key.packs)
        p->RemoveRequest();
    key.packs.Clear();
}
} // namespace

// Compares pointers in order: packs {A, B} and {B, A} are different keys, since order decides the
// slots in the package's context.
bool AssetPackageKey::Equals(const AssetPackageKey& other) const
{
    if (context != other.context || packs.Count() != other.packs.Count())
        return false;
    for (uint64_t i = 0; i < packs.Count(); ++i)
        if (packs[i] != other.packs[i])
            return false;
    return true;
}

AssetPackage* AssetPackage::Create(ResourceContext* context, ContentPack* const* packs, uint32_t count,
                                   AssetPackageCache* cache)
{
    AssetPackage* p = new (std::nothrow) AssetPackage();
    if (!p)
        return nullptr;
    p->m_entries.Reserve(count + (context ? 1 : 0));
    // The caller's context takes slot 0 and the packs follow: with a context and two packs, the
    // packs sit in slots 1 and 2. Without a context they start at slot 0.
    if (context)
        p->m_entries.PushBack(Entry{nullptr, context});
    for (uint32_t i = 0; i < count; ++i)
    {
        // This request belongs to the entry. A cached package also takes one for its own key and
        // one for its node's key, so it holds three requests per pack.
        packs[i]->AddRequest();
        p->m_entries.PushBack(Entry{packs[i], nullptr});
    }
    {
        ResourceBatch batch;
        p->m_context = new (std::nothrow) ResourceContext(uint32_t(p->m_entries.Count()));
        if (p->m_context)
            for (uint32_t i = 0; i < p->m_entries.Count(); ++i)
            {
                const Entry& e = p->m_entries[i];
                p->m_context->SetSlot(i, e.context ? e.context : e.pack->Context());
            }
    }
    if (cache)
    {
        TakeKey(p->m_key, context, packs, count);
        cache->AddRef();
        p->m_cache = cache;
        // Without a node the package still works but is not shared, and its destructor simply
        // finds nothing to remove.
        AssetPackageCache::Node* node = new (std::nothrow) AssetPackageCache::Node();
        if (node)
        {
            TakeKey(node->key, context, packs, count);
            node->package = p;
            // FindOrCreate already holds this lock on the same thread when it calls here, so the
            // lock has to be re-entrant.
            fScopedLock hold(cache->m_lock);
            cache->m_nodes.PushBack(node);
        }
    }
    return p;
}

// Leaves the cache first so no search can find the package, then lets go of its key, its context
// and finally the entries' requests. The packs thus stay requested until the context's slots are
// cleared.
AssetPackage::~AssetPackage()
{
    if (m_cache)
    {
        {
            fScopedLock hold(m_cache->m_lock);
            for (uint64_t i = 0; i < m_cache->m_nodes.Count(); ++i)
            {
                AssetPackageCache::Node* node = m_cache->m_nodes[i];
                // The pointer check matters because a newer package with an equal key may already
                // be in the cache while this one is being destroyed.
                if (node->package == this && node->key.Equals(m_key))
                {
                    m_cache->m_nodes.Erase(i);
                    DropKey(node->key);
                    delete node;
                    break;
                }
            }
        }
        // Done after the lock's scope has closed, since this may be the last reference and would
        // destroy the cache together with its lock.
        m_cache->Release();
    }
    DropKey(m_key);
    if (m_context)
    {
        ResourceBatch batch;
        m_context->ClearSlots();
        ::Release(m_context);
    }
    for (const Entry& e : m_entries)
        if (e.pack)
            e.pack->RemoveRequest();
}

bool AssetPackage::TryAddRef()
{
    int32_t count = m_refCount.load(std::memory_order_relaxed);
    // A failed exchange reloads `count`, so the loop ends as soon as the count is seen at 0 and a
    // dying package is never revived.
    while (count > 0)
        if (m_refCount.compare_exchange_weak(count, count + 1, std::memory_order_acquire, std::memory_order_relaxed))
            return true;
    return false;
}

void AssetPackage::Release()
{
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

bool AssetPackage::IsLoaded() const
{
    for (const Entry& e : m_entries)
        if (e.pack && e.pack->GetLoadState() != ContentPack::kLoaded)
            return false;
    return true;
}

void AssetPackageCache::Release()
{
    if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

AssetPackageCache::~AssetPackageCache()
{
    m_lock.Lock();
    m_lock.Unlock();
    // Nodes hold no package reference, so only the key's references are given back here.
    for (Node* n : m_nodes)
    {
        DropKey(n->key);
        delete n;
    }
}

uint64_t AssetPackageCache::NodeCount()
{
    fScopedLock hold(m_lock);
    return m_nodes.Count();
}

AssetPackage* AssetPackageCache::FindOrCreate(ResourceContext* context, ContentPack* const* packs, uint32_t count)
{
    // Held across both search and creation, so two threads asking for the same key cannot each
    // build a package.
    fScopedLock hold(m_lock);
    AssetPackageKey probe;
    TakeKey(probe, context, packs, count);
    AssetPackage* result = nullptr;
    // A match whose count has reached 0 is passed over and the search goes on; if nothing else
    // fits, a fresh package is made beside it.
    for (Node* n : m_nodes)
        if (n->key.Equals(probe) && n->package->TryAddRef())
        {
            result = n->package;
            break;
        }
    if (!result)
        result = AssetPackage::Create(context, packs, count, this);
    // The package and its node took their own references, so the probe's can go whether the
    // package was found or created.
    DropKey(probe);
    return result;
}
} // namespace Resource
