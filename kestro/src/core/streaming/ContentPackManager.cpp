// The content pack manager: packs from the base context's declarations, acquisition by name, the
// frame update and the stop of the quit sequence.
#include "kestro/src/core/streaming/ContentPackManager.h"

#include "kestro/src/core/content/ContentPath.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/streaming/ContentPack.h"
#include "kestro/src/core/streaming/StreamManager.h"
#include "kestro/src/core/streaming/StreamingResourceTypes.h"

#include <new>

namespace Resource
{
// Turns the package declarations of a base context into packs, hands them out by name and steps
// them each frame. Start creates the packs, so Acquire finds nothing before it. Acquire adds a
// request, which enters the pack in the cache's change set, and Update works through that set.
// After RequestStop, Update empties the cache and keeps stepping until every pack is unrequested
// and unloaded and the streams are idle, then destroys the packs; callers must therefore give back
// their requests for the stop to complete.
const uint32_t ContentPackManager::kServiceTypeId = fTakeWorldServiceTypeId();

namespace
{
AudioResourceTypes g_audioTypes;

// Counts declarations, not distinct names, so the total is an upper bound for the slots OnResource
// fills: three global declarations of which two share a name give 3 slots, with 0 and 1 used.
class GlobalPackCounter final : public ResourceEnumerator
{
public:
    void VisitResource(const char*, const char*, void* data, ResourceTypeDesc* type) override
    {
        if (type && type == AssetPackageResType::Get() && data &&
            (static_cast<const AssetPackageResData*>(data)->flags & 1))
            ++count;
    }
    uint32_t count = 0;
};
} // namespace

void SetAudioResourceTypes(const AudioResourceTypes& types)
{
    // A pack looks for audio once, when its memory is first computed, so types set later do not
    // reach packs already measured.
    g_audioTypes = types;
}

AudioResourceTypes GetAudioResourceTypes()
{
    return g_audioTypes;
}

ContentPackManager::ContentPackManager(StreamManager* streams)
    : m_streams(streams),
      m_packPool(&fDefaultParentAllocator(), (sizeof(ContentPack) + 15) & ~size_t(15),
                 64 * ((sizeof(ContentPack) + 15) & ~size_t(15)) + fLockFreePool::kChunkHeaderBytes),
      m_defaultGroup("Default"),
      m_lodKinds{{"Textures", {{0.05f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}}},
                 {"Models", {{0.5f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f}}}}
{
}

ContentPackManager::~ContentPackManager()
{
    delete m_nameSink;
    m_cache.EvictAll();
    Unregister();
    // Pack destructors use the cache and its lock, so the packs are destroyed here, while the
    // manager's members still exist.
    DestroyPacks();
    if (m_sharedContext)
    {
        ResourceBatch batch;
        m_sharedContext->ClearSlots();
        ::Release(m_sharedContext);
    }
}

void ContentPackManager::Unregister()
{
    fScopedLock hold(m_cache.Lock());
    // The flag makes repeated calls harmless; Update calls this on every frame of the stop, and
    // the destructor calls it again.
    if (m_cache.IsRegistered() && m_streams)
        m_streams->RemoveReleaser(m_defaultGroup, &m_cache);
    m_cache.SetRegistered(false);
}

void ContentPackManager::DestroyPacks()
{
    // The change set holds raw pack pointers, so it is emptied before the packs go.
    m_cache.ClearChanges();
    for (auto& node : m_packs)
    {
        ContentPack* pack = node.value;
        // Packs are built by placement new in pool blocks, so the destructor is called by hand and
        // the block goes back to the pool. Pointers got from Acquire or FindPack end here.
        pack->~ContentPack();
        m_packPool.Push(pack);
    }
    m_packs.Clear();
}

ContentPack* ContentPackManager::FindPack(const char* name) const
{
    if (!name)
        return nullptr;
    const SymbolHandle symbol(name);
    ContentPack* const* found = m_packs.Find(symbol);
    return found ? *found : nullptr;
}

// A pack returned here carries one new request, which the caller must end with RemoveRequest;
// FindPack adds none.
ContentPack* ContentPackManager::Acquire(const char* name)
{
    if (!name)
        return nullptr;
    const SymbolHandle symbol(name);
    ContentPack* const* found = m_packs.Find(symbol);
    if (found)
    {
        (*found)->AddRequest();
        return *found;
    }
    if (m_recordMissing && !symbol.IsNull())
    {
        // Each missing name is recorded once, however often it is asked for.
        for (const SymbolHandle& m : m_missing)
            if (m == symbol)
                return nullptr;
        m_missing.PushBack(symbol);
    }
    return nullptr;
}

void ContentPackManager::ForEachName(ContentPackNameVisitor& visitor)
{
    for (auto& node : m_packs)
        visitor.VisitName(fStringA(node.key.GetText()));
}

void ContentPackManager::Start(ResourceContext* baseContext)
{
    {
        // One batched operation: the contexts made here are filled before anything re-resolves.
        ResourceBatch batch;
        // The counting pass comes first because the shared context takes its slot count when it is
        // constructed.
        GlobalPackCounter counter;
        if (baseContext)
            baseContext->EnumerateResources(counter, fStringA());
        if (!m_sharedContext)
            m_sharedContext = new (std::nothrow) ResourceContext(counter.count);
        m_globalPackCounter = 0;
        if (baseContext)
            baseContext->EnumerateResources(m_listener, fStringA());
    }
    {
        fScopedLock hold(m_cache.Lock());
        if (!m_cache.IsRegistered() && m_streams)
        {
            m_streams->AddReleaser(m_defaultGroup, &m_cache);
            m_cache.SetRegistered(true);
        }
    }
    m_state = kRunning;
}

void ContentPackManager::ResourceListener::VisitResource(const char* name, const char*, void* data,
                                                         ResourceTypeDesc* type)
{
    m_owner->OnResource(name, data, type);
}

void ContentPackManager::OnResource(const char* name, void* data, ResourceTypeDesc* type)
{
    if (!type || type != AssetPackageResType::Get() || !data || !name)
        return;
    const AssetPackageResData* res = static_cast<const AssetPackageResData*>(data);
    const SymbolHandle symbol(name);
    // The first declaration of a name wins; later ones are ignored.
    if (symbol.IsNull() || m_packs.Contains(symbol))
        return;
    const bool global = (res->flags & 1) != 0;
    void* block = m_packPool.Pop();
    if (!block)
        return;
    const fStringA path = MakePlatformContentPath(fStringA(res->path ? res->path : ""), true);
    // A global pack gets no shared context because its own context becomes a slot of that one;
    // passing it would make the two refer to each other.
    ContentPack* pack = ::new (block) ContentPack(this, symbol, path, global ? nullptr : m_sharedContext);
    m_packs.Insert(symbol, pack);
    if (global && m_sharedContext && pack->Context())
    {
        m_sharedContext->SetSlot(m_globalPackCounter, pack->Context());
        ++m_globalPackCounter;
    }
}

void ContentPackManager::AttachNameSink(ContentPackNameSink* sink)
{
    // The manager owns the sink: it is deleted when replaced, when the stop begins, or with the
    // manager.
    delete m_nameSink;
    m_nameSink = sink;
}

void ContentPackManager::RequestStop()
{
    if (m_state == kRunning)
        m_state = kStopping;
}

bool ContentPackManager::IsIdle()
{
    // A pack without requests that is still loading is not idle; it has to finish or fail and then
    // unload.
    for (auto& node : m_packs)
        if (node.value->RequestCount() != 0 || node.value->GetLoadState() != ContentPack::kUnloaded)
            return false;
    return !m_streams || !m_streams->IsBusy();
}

void ContentPackManager::Update()
{
    if (m_state == kStopped)
        return;
    if (m_state == kStopping)
    {
        delete m_nameSink;
        m_nameSink = nullptr;
        // Parked packs count as unloaded, so IsIdle would not notice their content; it is dropped
        // here explicitly.
        m_cache.EvictAll();
        Unregister();
        if (IsIdle())
        {
            if (m_sharedContext)
            {
                ResourceBatch batch;
                m_sharedContext->ClearSlots();
                ::Release(m_sharedContext);
                // Cleared so that the destructor does not release the context a second time.
                m_sharedContext = nullptr;
            }
            DestroyPacks();
            m_state = kStopped;
            return;
        }
    }
    // Also runs while stopping, since packs that lost their last request need these steps to
    // unload.
    m_cache.ProcessChanges();
}
} // namespace Resource
