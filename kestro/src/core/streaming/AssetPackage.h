// Asset packages: the content packs one entity (or a group of entities) needs, held requested
// for the package's life, and a resource context that sees the packs' resources in the package's
// order. The cache shares one package among everyone asking for the same context and the same
// ordered packs. Reference counts are atomic; the cache's chain changes under its lock.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/threads/fCriticalSection.h"

#include <atomic>
#include <cstdint>

class ResourceContext;

namespace Resource
{
class AssetPackageCache;
class ContentPack;

// A context and an ordered list of packs; the holder of a key holds a context reference and one
// request per pack.
struct AssetPackageKey
{
    ResourceContext* context = nullptr;
    fArray<ContentPack*> packs;

    bool Equals(const AssetPackageKey& other) const;
};

class AssetPackage
{
public:
    struct Entry
    {
        ContentPack* pack;         // one request held, or null
        ResourceContext* context;  // no reference held, or null
    };

    // A package with one reference for the caller; with a cache it is entered there (the
    // package then holds a reference on the cache). Null when memory ran out.
    static AssetPackage* Create(ResourceContext* context, ContentPack* const* packs, uint32_t count,
                                AssetPackageCache* cache);

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // The last release destroys the package.
    void Release();
    int32_t RefCount() const { return m_refCount.load(std::memory_order_relaxed); }

    ResourceContext* Context() const { return m_context; }
    const fArray<Entry>& Entries() const { return m_entries; }
    // Every entry without a pack or with a loaded pack.
    bool IsLoaded() const;

private:
    friend class AssetPackageCache;
    AssetPackage() = default;
    // A reference unless the count already reached 0: the package is then being destroyed on
    // another thread and waits for the cache lock to leave the cache.
    bool TryAddRef();
    ~AssetPackage();

    ResourceContext* m_context = nullptr;
    fArray<Entry> m_entries;
    AssetPackageKey m_key;
    AssetPackageCache* m_cache = nullptr;
    std::atomic<int32_t> m_refCount{1};
};

class AssetPackageCache
{
public:
    // Reference count 1 (the creator's).
    AssetPackageCache() = default;
    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();

    // The package of that context and those packs in that order, made when there is none; one
    // reference for the caller.
    AssetPackage* FindOrCreate(ResourceContext* context, ContentPack* const* packs, uint32_t count);
    uint64_t NodeCount();

private:
    friend class AssetPackage;
    struct Node
    {
        AssetPackageKey key;      // its own context reference and requests
        AssetPackage* package;    // no reference: a package leaves the cache when destroyed
    };
    ~AssetPackageCache();

    std::atomic<int32_t> m_refCount{1};
    fCriticalSection m_lock;
    fArray<Node*> m_nodes;  // searched in order
};
} // namespace Resource
