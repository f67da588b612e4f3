// The "AssetPackageLoader" component: acquires the content packs an entity names, gives the
// entity its (possibly shared) asset package, and activates the entity's feature "assetpackage"
// once every pack has loaded, at once or in the frame task that follows the loads.
#pragma once

#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/ComponentBatchLoops.h"
#include "kestro/src/core/streaming/AssetPackageWorld.h"

#include <cstdint>

namespace Resource
{
class AssetPackage;
class AssetPackageCache;

struct AssetPackageLoaderSpec
{
    const char* const* names;
    uint64_t nameCount;
    const char* const* moreNames;
    uint64_t moreNameCount;
};
static_assert(sizeof(AssetPackageLoaderSpec) == 32, "AssetPackageLoader specification layout");

class AssetPackageLoader final : public Entity::NativeComponentManager<AssetPackageLoader, AssetPackageLoaderSpec>
{
public:
    static constexpr bool kHasOtherEntityRequirements = false;
    static constexpr const char* kFrameTaskName = "Resource::AssetPackageLoader::ProcessLoads";

    AssetPackageLoader();
    ~AssetPackageLoader() override;

    void Configure() override;
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;
    bool AddComponentToEntity(const EntityID* entity, const AssetPackageLoaderSpec* spec, fStringA* error);

    // Activates "assetpackage" for the pending entities whose packs have all loaded.
    void ProcessLoads();
    // The frame task "Resource::AssetPackageLoader::ProcessLoads" for the world glue to add.
    WorldFrameTask FrameTask() { return WorldFrameTask{kFrameTaskName, &RunProcessLoads, this}; }

    // The entity's package (no reference for the caller), or null.
    AssetPackage* FindRegistered(EntityID entity) const;
    bool IsPending(EntityID entity) const { return m_pending.Contains(entity); }
    uint32_t FeatureId() const { return m_featureId; }
    uint64_t RegisteredCount() const { return m_registered.Size(); }

private:
    static void RunProcessLoads(void* manager) { static_cast<AssetPackageLoader*>(manager)->ProcessLoads(); }
    static void ReleaseAll(fHashMap<EntityID, AssetPackage*>& map);

    uint32_t m_featureId = 0xFFFFFFFFu;
    ContentPackManager* m_packs = nullptr;
    ResourceContext* m_context = nullptr;
    AssetPackageCache* m_cache = nullptr;
    fHashMap<EntityID, AssetPackage*> m_registered;  // one reference each
    fHashMap<EntityID, AssetPackage*> m_pending;     // one reference each
};
} // namespace Resource
