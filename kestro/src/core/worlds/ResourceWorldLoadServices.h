// The world loader's services over the engine's resource system: the world's archives become
// overlays of the world's own overlay stack (placed at the back, in the order listed), laid over
// the base context the world manager gives. Entities and script modules are the engine's own.
#pragma once

#include "kestro/src/core/worlds/EngineWorldLoadServices.h"

namespace Resource
{
class ContentPackManager;
}

class ResourceWorldLoadServices final : public EngineWorldLoadServices
{
public:
    // Asset packages are the content packs of that manager (none without one).
    explicit ResourceWorldLoadServices(Resource::ContentPackManager* packs = nullptr) : m_packs(packs) {}
    ~ResourceWorldLoadServices() = default;
    ResourceWorldLoadServices(const ResourceWorldLoadServices&) = delete;
    ResourceWorldLoadServices& operator=(const ResourceWorldLoadServices&) = delete;

    fStringA MakePlatformContentPath(const fStringA& name) override;
    bool FileExists(const fStringA& path) override;
    void BeginOverlayUpdate(World& world) override;
    uint32_t AddOverlay(World& world, const fStringA& path) override;
    void ApplyOverlays(World& world, ResourceContext* base) override;
    void ProcessCompletedRequests() override;
    // True when the world has no stack or every overlay of it has loaded.
    bool OverlaysLoaded(World& world) override;
    bool FindFailedOverlay(World& world, fStringA& name) override;
    // The content pack of that name, requested for as long as the world holds it; null when the
    // manager has no such pack.
    WorldAssetPackage* CreateAssetPackage(const fStringA& name) override;
    // A collection time request of the script host while the load runs (-1 when none started).
    int64_t RequestCollectionBudget(uint32_t microseconds) override;
    void ReleaseCollectionBudget(int64_t handle) override;
    LuaStateHolder* ScriptState() override;
    // The table of the world's script (nil when the world has none).
    void GetWorldScriptTable(World& world, LuaRef& out) override;

private:
    Resource::ContentPackManager* m_packs;
    // The batch BeginOverlayUpdate opened; ApplyOverlays closes it.
    bool m_batchOpen = false;
};
