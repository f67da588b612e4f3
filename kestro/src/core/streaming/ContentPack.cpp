// Content packs: requests, the update steps, loading, parking and dropping their content.
#include "kestro/src/core/streaming/ContentPack.h"

#include "kestro/src/core/resource/ResourceArchive.h"
#include "kestro/src/core/resource/ResourceArchiveHandle.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/streaming/ArchiveStream.h"
#include "kestro/src/core/streaming/ContentPackCache.h"
#include "kestro/src/core/streaming/ContentPackManager.h"
#include "kestro/src/core/streaming/StreamLOD.h"
#include "kestro/src/core/streaming/StreamManager.h"
#include "kestro/src/core/streaming/StreamProvider.h"
#include "kestro/src/core/streaming/StreamingResourceTypes.h"

#include <new>

namespace Resource
{
namespace
{
// Finds whether an archive holds a resource of the audio layer's bank or external source types.
class AudioResourceFinder final : public ResourceEnumerator
{
public:
    explicit AudioResourceFinder(const AudioResourceTypes& types) : m_types(types) {}
    void VisitResource(const char*, const char*, void*, ResourceTypeDesc* type) override
    {
        // The null check keeps a resource without a type from matching an audio type that is
        // itself null.
        if (type && (type == m_types.audioBank || type == m_types.externSource))
        {
            found = true;
            keepGoing = false;
        }
    }
    bool found = false;

private:
    AudioResourceTypes m_types;
};
} // namespace

ContentPack::ContentPack(ContentPackManager* manager, const SymbolHandle& name, const fStringA& contentPath,
                         ResourceContext* sharedContext)
    : m_manager(manager), m_cache(&manager->Cache()), m_contentPath(contentPath),
      m_context(new (std::nothrow) ResourceContext(2)),
      m_provider(new StreamProvider(fStringA(name.GetText()), manager->DefaultGroupName())), m_name(name)
{
    // Slot 0 is left for the pack's own archive, which Load puts in and Unload takes out.
    if (m_context && sharedContext)
        m_context->SetSlot(1, sharedContext);
}

ContentPack::~ContentPack()
{
    // The cache lists link packs by raw pointer, so a parked pack must leave its list before its
    // memory goes.
    if (IsParked())
    {
        fScopedLock hold(m_cache->Lock());
        EvictParked();
    }
    if (m_live.archive && m_context)
    {
        ResourceBatch batch;
        m_context->SetSlot(0, nullptr);
    }
    // DropState still uses the provider, so the provider's reference is released after it.
    DropState(m_live);
    if (m_provider)
        m_provider->Release();
    if (m_context)
    {
        ResourceBatch batch;
        m_context->ClearSlots();
        ::Release(m_context);
    }
}

void ContentPack::AddRequest()
{
    const uint32_t count = m_requestCount.fetch_add(1, std::memory_order_acq_rel) + 1;
    // Requests arrive on any thread: the largest count only ever rises.
    uint32_t largest = m_largestRequestCount.load(std::memory_order_relaxed);
    // A failed exchange reloads largest. With count 5 and largest 3, another thread storing 4
    // causes a retry, while one storing 7 ends the loop with 7 kept.
    while (count > largest &&
           !m_largestRequestCount.compare_exchange_weak(largest, count, std::memory_order_relaxed))
    {
    }
    m_cache->EnterChange(this);
}

void ContentPack::RemoveRequest()
{
    // Only the release that takes the count from 1 to 0 can change what the pack should do. Each
    // call must match an earlier AddRequest, as the unsigned count would wrap below zero.
    if (m_requestCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        m_cache->EnterChange(this);
}

bool ContentPack::LoadFailed() const
{
    // Load enters the loading state even when it got no archive handle, so a null archive counts
    // as a failure too.
    return !m_live.archive || ArchiveLoadState(m_live.archive) == -1;
}

// The result tells the cache whether to drop the pack from its change set. A requested pack takes
// three steps: Load returns false, OnLoaded returns false, and the third finds it loaded and
// returns true. After a failure the pack is unloaded but still entered, so the next step loads
// again while requests remain.
bool ContentPack::Update()
{
    const bool requested = RequestCount() != 0;
    switch (m_loadState)
    {
    case kUnloaded:
        if (!requested)
            return true;
        Load();
        return false;
    case kLoading:
        if (LoadFailed())
        {
            // Without requests too: a load that can no longer complete must not hold the pack
            // (and the quit sequence) in the loading state.
            ++m_failureCount;
            Unload();
        }
        else if (m_live.archive->Archive()->GetState() == ResourceArchive::kLoaded)
        {
            if (requested)
                OnLoaded();
            else
            {
                // The load finished after the last request went, so OnLoaded is skipped and no
                // level-of-detail set is built for content about to leave.
                m_loadState = kLoaded;
                m_failureCount = 0;
                Unload();
            }
        }
        return false;
    case kLoaded:
        if (requested)
            return true;
        Unload();
        return false;
    default:
        return true;
    }
}

void ContentPack::Load()
{
    ResourceBatch batch;
    if (IsParked())
    {
        // The parked archive is still loaded, so the next Update step goes straight on to
        // OnLoaded.
        TakeFromCache();
        if (m_context)
            m_context->SetSlot(0, m_live.archive);
    }
    else
    {
        ResourceArchiveHandle* handle = AcquireArchiveHandle(m_contentPath, m_context);
        if (handle)
        {
            if (m_context)
                m_context->SetSlot(0, handle);
            m_live.archive = handle;
            // The load request belongs to the provider's archive reference, whose last release
            // ends it; a refused request is left to the failure path.
            if (RequestLoad(handle, nullptr, -86400.0f))
            {
                if (ArchiveRef* ref = ArchiveRef::Create(handle))
                    m_provider->AddArchive(ref);
                else
                    RequestUnload(handle);
            }
        }
    }
    m_loadState = kLoading;
}

void ContentPack::OnLoaded()
{
    // A pack taken back from the cache still has its parked set, at factor 0; it is replaced by a
    // new one below.
    delete m_live.lods;
    m_live.lods = nullptr;
    StreamManager* streams = m_manager->Streams();
    if (streams)
    {
        streams->RequestStream(m_live.nullRequest, m_manager->DefaultGroupName(), m_provider, fStringA("Null"));
        const StreamLODKind& textures = m_manager->LODKind(0);
        const StreamLODKind& models = m_manager->LODKind(1);
        // One kind with level streams is enough to make the set, which then gets a pair for both
        // kinds.
        if (HasLevelStreams(m_provider, textures.name) || HasLevelStreams(m_provider, models.name))
        {
            StreamLODSet* set = new (std::nothrow) StreamLODSet();
            if (set)
            {
                for (const StreamLODKind* kind : {&textures, &models})
                {
                    StreamLODPair pair;
                    MakeLevelPair(pair, *streams, m_manager->DefaultGroupName(), m_provider, kind->name);
                    set->Add(pair, &kind->weights);
                }
                set->SetFactor(0.1f);
                m_live.lods = set;
            }
        }
    }
    // Measured once per pack: the flag is never cleared, so later loads reuse the same figures.
    if (!(m_memoryFlags & kMemoryKnown))
        ComputeMemory();
    m_loadState = kLoaded;
    m_failureCount = 0;
}

void ContentPack::ComputeMemory()
{
    uint64_t cpu = 0, gpu = 0;
    m_live.archive->Archive()->NamedPartMemory(StaticPartName(), cpu, gpu);
    m_memory = StreamMemory{cpu, gpu};
    AudioResourceFinder finder(GetAudioResourceTypes());
    m_live.archive->EnumerateResources(finder, fStringA());
    // Gives 1 without audio and 3 with it; Park accepts exactly 1.
    m_memoryFlags = uint16_t(kMemoryKnown | (finder.found ? kHoldsAudio : 0));
}

void ContentPack::Unload()
{
    if (m_live.archive && m_context)
    {
        ResourceBatch batch;
        // The context lets go of the archive before it is parked or released, so lookups through
        // the context no longer reach it.
        m_context->SetSlot(0, nullptr);
    }
    if (!Park())
        DropState(m_live);
    m_loadState = kUnloaded;
}

bool ContentPack::Park()
{
    // The flags test turns away both unmeasured packs (0) and packs with audio (3). A failed load,
    // at state -1, is dropped instead of parked.
    if (m_memoryFlags != kMemoryKnown || !m_live.archive || ArchiveLoadState(m_live.archive) != 2)
        return false;
    fScopedLock hold(m_cache->Lock());
    // The manager unregisters the cache while stopping, so packs unloaded from then on drop their
    // content instead of parking it.
    if (!m_cache->IsRegistered())
        return false;
    m_parked.archive = m_live.archive;
    m_parked.nullRequest = m_live.nullRequest;
    m_parked.lods = m_live.lods;
    if (m_parked.lods)
        m_parked.lods->SetFactor(0.0f);
    m_live.archive = nullptr;
    m_live.nullRequest.Reset(nullptr, 0.0f);
    m_live.lods = nullptr;
    // A largest count of 11 with GPU memory gives 1 + 2 = list 3; a count of exactly 10 without
    // GPU memory gives list 0. From here on IsParked answers true.
    m_cacheList = (LargestRequestCount() > 10 ? 1 : 0) + (m_memory.gpu != 0 ? 2 : 0);
    m_cache->Append(m_cacheList, this);
    return true;
}

void ContentPack::TakeFromCache()
{
    fScopedLock hold(m_cache->Lock());
    m_live.archive = m_parked.archive;
    m_live.nullRequest = m_parked.nullRequest;
    m_live.lods = m_parked.lods;
    m_parked.archive = nullptr;
    m_parked.nullRequest.Reset(nullptr, 0.0f);
    m_parked.lods = nullptr;
    // Unlink finds the list through m_cacheList and does nothing when it is negative, so the index
    // is reset only afterwards.
    m_cache->Unlink(this);
    m_cacheList = -1;
}

void ContentPack::EvictParked()
{
    m_cache->Unlink(this);
    m_cacheList = -1;
    DropState(m_parked);
}

// Works on an already empty state, as when the destructor has just evicted the pack. Both states
// share one provider, and clearing its archives is right for either because m_live and m_parked
// never hold content at the same time.
void ContentPack::DropState(HeldState& state)
{
    if (state.archive)
    {
        ResourceLockScope lock;
        ::Release(state.archive);
        state.archive = nullptr;
    }
    if (m_provider)
    {
        m_provider->MarkMemoryDirty();
        m_provider->ClearArchives();
    }
    state.nullRequest.Reset(nullptr, 0.0f);
    delete state.lods;
    state.lods = nullptr;
}
} // namespace Resource
