// The "AssetPackageProvider" component: an entity uses the asset package of its source (an
// explicit entity, else its nearest transform ancestor that provides "assetpackage").
// FindForEntity answers the package through which an entity's resources are found: its
// provider's package, else the world's default package (the world's context alone).
#pragma once

#include "kestro/src/core/entity/ComponentBatchLoops.h"
#include "kestro/src/core/streaming/AssetPackageWorld.h"
#include "kestro/src/core/streaming/EntityPackageMap.h"

#include <cstdint>

namespace Resource
{
class AssetPackage;
class AssetPackageLoader;

struct AssetPackageProviderSpec
{
    EntityID source;  // 0: the nearest ancestor providing "assetpackage"
};
static_assert(sizeof(AssetPackageProviderSpec) == 8, "AssetPackageProvider specification layout");

class AssetPackageProvider final
    : public Entity::NativeComponentManager<AssetPackageProvider, AssetPackageProviderSpec>
{
public:
    static constexpr bool kHasOtherEntityRequirements = true;

    AssetPackageProvider();
    ~AssetPackageProvider() override;

    void Configure() override;
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;
    bool AddComponentToEntity(const EntityID* entity, const AssetPackageProviderSpec* spec, fStringA* error);
    void AddFeaturesRequiredOnOtherEntity(const EntityID* entity, const AssetPackageProviderSpec* spec,
                                          Entity::OtherEntityRequirements* requirements)
    {
        CollectRequiredFeatures(*entity, spec, requirements);
    }
    // The source must provide "assetpackage" before the component is added.
    void CollectRequiredFeatures(EntityID entity, const AssetPackageProviderSpec* spec,
                                 Entity::OtherEntityRequirements* requirements);

    // No reference for the caller.
    AssetPackage* FindForEntity(EntityID entity) const
    {
        AssetPackage* p = m_providers.Find(entity);
        return p ? p : m_default;
    }
    AssetPackage* DefaultPackage() const { return m_default; }

private:
    EntityID FindSourceEntity(EntityID entity, const AssetPackageProviderSpec* spec) const;

    AssetPackageLoader* m_loader = nullptr;
    AssetPackageWorld* m_world = nullptr;
    uint32_t m_featureId = 0xFFFFFFFFu;
    FeatureMask m_featureMask;
    ResourceContext* m_context = nullptr;
    AssetPackage* m_default = nullptr;
    EntityPointerMap<AssetPackage> m_providers;  // one reference each
};
} // namespace Resource
