// A content pack: an archive of optional content, loaded while it has requests. A pack unloaded
// while intact is parked in the pack cache with its content, so a new request takes it back
// without reading the archive again. Requests come from any thread (the count is atomic and the
// change set is guarded by the cache lock); the update steps run on the game thread.
#pragma once

#include "kestro/src/core/streaming/Stream.h"
#include "kestro/src/core/streaming/StreamTypes.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/symbols/SymbolHandle.h"

#include <atomic>
#include <cstdint>

class ResourceArchiveHandle;
class ResourceContext;

namespace Resource
{
class ContentPackCache;
class ContentPackManager;
class StreamLODSet;
class StreamProvider;

class ContentPack
{
public:
    enum LoadState : uint32_t
    {
        kUnloaded = 0,
        kLoading = 2,
        kLoaded = 4,
    };
    // Memory flags: bit 0 the memory is known; bit 1 the archive holds sound banks or external
    // sources (such a pack is never parked).
    static constexpr uint16_t kMemoryKnown = 1;
    static constexpr uint16_t kHoldsAudio = 2;

    // sharedContext: the context of the global packs, put in slot 1 (null for a global pack).
    ContentPack(ContentPackManager* manager, const SymbolHandle& name, const fStringA& contentPath,
                ResourceContext* sharedContext);
    ~ContentPack();
    ContentPack(const ContentPack&) = delete;
    ContentPack& operator=(const ContentPack&) = delete;

    void AddRequest();
    void RemoveRequest();
    // One step towards the state its requests ask for; true once settled.
    bool Update();

    uint32_t RequestCount() const { return m_requestCount.load(std::memory_order_acquire); }
    uint32_t LargestRequestCount() const { return m_largestRequestCount.load(std::memory_order_relaxed); }
    uint32_t GetLoadState() const { return m_loadState; }
    uint32_t FailureCount() const { return m_failureCount; }
    const SymbolHandle& Name() const { return m_name; }
    const fStringA& ContentPath() const { return m_contentPath; }
    ResourceContext* Context() const { return m_context; }
    StreamProvider* Provider() const { return m_provider; }
    // The level-of-detail set of the loaded content, or null.
    StreamLODSet* LODSet() const { return m_live.lods; }
    ResourceArchiveHandle* LiveArchive() const { return m_live.archive; }
    const StreamMemory& Memory() const { return m_memory; }
    uint16_t MemoryFlags() const { return m_memoryFlags; }
    int32_t CacheListIndex() const { return m_cacheList; }
    bool IsParked() const { return m_cacheList >= 0; }

private:
    friend class ContentPackCache;
    friend class ContentPackManager;

    struct HeldState
    {
        ResourceArchiveHandle* archive = nullptr;  // one reference
        StreamRequest nullRequest;
        StreamLODSet* lods = nullptr;  // owned
    };

    void Load();
    void OnLoaded();
    void Unload();
    bool Park();
    void TakeFromCache();
    void ComputeMemory();
    void DropState(HeldState& state);
    // A parked pack leaves its list and drops its content (cache lock held).
    void EvictParked();
    bool LoadFailed() const;

    // Cache list links, used while parked.
    ContentPack* m_cacheNext = nullptr;
    ContentPack* m_cachePrev = nullptr;
    std::atomic<uint32_t> m_requestCount{0};
    std::atomic<uint32_t> m_largestRequestCount{0};
    ContentPackManager* m_manager;
    ContentPackCache* m_cache;
    fStringA m_contentPath;
    ResourceContext* m_context;
    StreamProvider* m_provider;
    HeldState m_live;
    uint32_t m_loadState = kUnloaded;
    uint32_t m_failureCount = 0;
    SymbolHandle m_name;
    StreamMemory m_memory;
    uint16_t m_memoryFlags = 0;
    HeldState m_parked;
    int32_t m_cacheList = -1;
};
} // namespace Resource
