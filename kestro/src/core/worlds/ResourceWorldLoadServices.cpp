// World archives as overlays of the world's stack, through the resource manager's batches.
#include "kestro/src/core/worlds/ResourceWorldLoadServices.h"

#include "kestro/src/core/content/ContentPath.h"
#include "kestro/src/core/content/OverlayStack.h"
#include "kestro/src/core/files/fFileIO.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceLoader.h"
#include "kestro/src/core/resource/ResourceManager.h"
#include "kestro/src/core/worlds/World.h"
#include "script/host/LuaManager.h"
#include "script/host/LuaRef.h"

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
    if (!resources || !world.OverlayStack() || m_batchOpen)
        return;
    resources->BeginBatch();
    m_batchOpen = true;
}

uint32_t ResourceWorldLoadServices::AddOverlay(World& world, const fStringA& path)
{
    Resource::OverlayStack* stack = world.OverlayStack();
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
    stack->SetBase(base ? base : stack->Parent());
    // Apply closes the batch; the loads finish over the following frames.
    stack->Apply(false);
}

void ResourceWorldLoadServices::ProcessCompletedRequests()
{
    ResourceManager* resources = ResourceManager::Get();
    if (!resources || !resources->Loader())
        return;
    resources->Lock();
    resources->Loader()->ProcessCompletedRequests();
    resources->Unlock();
}

bool ResourceWorldLoadServices::OverlaysLoaded(World& world)
{
    const Resource::OverlayStack* stack = world.OverlayStack();
    return !stack || stack->IsLoaded();
}

WorldAssetPackage* ResourceWorldLoadServices::CreateAssetPackage(const fStringA&)
{
    return nullptr;
}

int64_t ResourceWorldLoadServices::RequestCollectionBudget(uint32_t)
{
    return -1;
}

void ResourceWorldLoadServices::ReleaseCollectionBudget(int64_t) {}

LuaStateHolder* ResourceWorldLoadServices::ScriptState()
{
    return Kestro::LuaManager::MainStateHolder();
}

void ResourceWorldLoadServices::GetWorldScriptTable(World&, LuaRef& out)
{
    out.Release();
}
