// World archives as overlays of the world's stack, through the resource manager's batches.
#include "kestro/src/core/worlds/ResourceWorldLoadServices.h"

#include "kestro/src/core/content/ContentPath.h"
#include "kestro/src/core/content/OverlayStack.h"
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceLoader.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/streaming/ContentPack.h"
#include "kestro/src/core/streaming/ContentPackManager.h"
#include "kestro/src/core/worlds/World.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaRef.h"

#include <new>

namespace
{
// One request on a content pack, taken by the manager's Acquire and given back on Release.
class ContentPackAssetPackage final : public WorldAssetPackage
{
public:
    // Connects the world loader to the resource manager, the content packs and the script host. An
    // overlay update runs in a fixed order: BeginOverlayUpdate opens a batch, AddOverlay appends
    // archives to the world's stack, and ApplyOverlays sets the base and closes the batch. The
    // loader can then call ProcessCompletedRequests and poll OverlaysLoaded and FindFailedOverlay.
    // Asset packages are thin handles on a content pack's request, and giving the handle back ends
    // that request.
    explicit ContentPackAssetPackage(Resource::ContentPack* pack) : m_pack(pack) {}
    uint32_t LoadState() const override { return m_pack->GetLoadState(); }
    // A failed pack goes back to unloaded and tries again while requested: failed since its last load.
    bool Failed() const override
    {
        return m_pack->FailureCount() != 0 && m_pack->GetLoadState() != Resource::ContentPack::kLoaded;
    }
    ResourceProvider* Context() const override { return m_pack->Context(); }
    // The acquired request already asks for the load.
    void StartLoad() override {}
    // The handle deletes itself, and its private destructor leaves this as the way to end it. Call
    // it once and drop the pointer afterwards.
    void Release() override
    {
        m_pack->RemoveRequest();
        delete this;
    }

private:
    ~ContentPackAssetPackage() = default;
    Resource::ContentPack* m_pack;
};
// LoadState hands the pack's number through unconverted, so the loaded value must be the same on
// both sides.
static_assert(uint32_t(Resource::ContentPack::kLoaded) == WorldAssetPackage::kLoaded, "one loaded state");
} // namespace

fStringA ResourceWorldLoadServices::MakePlatformContentPath(const fStringA& name)
{
    return Resource::MakePlatformContentPath(name, true);
}

bool ResourceWorldLoadServices::FileExists(const fStringA& path)
{
    return fFileIO::FileExists(path);
}

void ResourceWorldLoadServices::BeginOverlayUpdate(World& world)
{
    ResourceManager* resources = ResourceManager::Get();
    // One flag covers the whole service, not each world, so while a batch is open another begin
    // does nothing.
    if (!resources || !world.OverlayStack() || m_batchOpen)
        return;
    resources->BeginBatch();
    m_batchOpen = true;
}

uint32_t ResourceWorldLoadServices::AddOverlay(World& world, const fStringA& path)
{
    Resource::OverlayStack* stack = world.OverlayStack();
    // Without an open batch nothing is added, and the caller gets kNoOverlay instead of an overlay
    // id.
    if (!stack || !m_batchOpen)
        return Resource::OverlayStack::kNoOverlay;
    return stack->AddOverlay(path, Resource::AtBack, 0);
}

void ResourceWorldLoadServices::ApplyOverlays(World& world, ResourceContext* base)
{
    Resource::OverlayStack* stack = world.OverlayStack();
    if (!stack || !m_batchOpen)
        return;
    m_batchOpen = false;
    // With no base given, the stack goes over its own parent.
    stack->SetBase(base ? base : stack->Parent());
    // Apply closes the batch; the loads finish over the following frames.
    stack->Apply(false);
}

void ResourceWorldLoadServices::ProcessCompletedRequests()
{
    ResourceManager* resources = ResourceManager::Get();
    if (!resources || !resources->Loader())
        return;
    // The loader's finished requests are handled under the resource manager's lock.
    resources->Lock();
    resources->Loader()->ProcessCompletedRequests();
    resources->Unlock();
}

bool ResourceWorldLoadServices::OverlaysLoaded(World& world)
{
    const Resource::OverlayStack* stack = world.OverlayStack();
    return !stack || stack->IsLoaded();
}

bool ResourceWorldLoadServices::FindFailedOverlay(World& world, fStringA& name)
{
    const Resource::OverlayStack* stack = world.OverlayStack();
    return stack && stack->FindFailed(name);
}

WorldAssetPackage* ResourceWorldLoadServices::CreateAssetPackage(const fStringA& name)
{
    Resource::ContentPack* pack = m_packs ? m_packs->Acquire(name) : nullptr;
    if (!pack)
        return nullptr;
    WorldAssetPackage* package = new (std::nothrow) ContentPackAssetPackage(pack);
    // Acquire has already taken a request on the pack. Without a handle nobody would give it back,
    // so it is returned here.
    if (!package)
        pack->RemoveRequest();
    return package;
}

int64_t ResourceWorldLoadServices::RequestCollectionBudget(uint32_t microseconds)
{
    if (!Kestro::LuaManager::IsStarted())
        return -1;
    const uint64_t handle = Kestro::LuaManager::AddGCTimeRequest(microseconds);
    // The host's "no request" value becomes -1, the same answer as for a host that isn't started.
    // ReleaseCollectionBudget ignores negative handles, so the caller can pass back whatever it
    // got.
    return handle == Kestro::LuaManager::kNoRequest ? -1 : int64_t(handle);
}

void ResourceWorldLoadServices::ReleaseCollectionBudget(int64_t handle)
{
    // The host may have stopped since the request was made, so its state is checked again.
    if (handle >= 0 && Kestro::LuaManager::IsStarted())
        Kestro::LuaManager::RemoveGCTimeRequest(uint64_t(handle));
}

LuaStateHolder* ResourceWorldLoadServices::ScriptState()
{
    return Kestro::LuaManager::MainStateHolder();
}

void ResourceWorldLoadServices::GetWorldScriptTable(World& world, LuaRef& out)
{
    // Clearing first means a world without a script leaves the caller with an empty reference, not
    // the one it came in with.
    out.Release();
    if (WorldScript* script = world.GetWorldScript())
        script->GetTable(out);
}
