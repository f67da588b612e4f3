// The asset package provider component.
#include "kestro/src/core/streaming/AssetPackageProvider.h"

#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/streaming/AssetPackage.h"
#include "kestro/src/core/streaming/AssetPackageLoader.h"

namespace Resource
{
// Gives an entity access to the asset package that a loader registered on another entity. The
// source is either named in the specification or found among the entity's ancestors by the
// "assetpackage" feature. CollectRequiredFeatures reports that source as a requirement, and
// AddComponentToEntity looks up its package and stores it with a reference of its own. Configure
// must run before both, because it sets the feature id and mask they use.
AssetPackageProvider::AssetPackageProvider() : NativeComponentManager(fStringA("AssetPackageProvider")) {}

AssetPackageProvider::~AssetPackageProvider()
{
    // Each stored package carries one reference, which has to be returned before the map is
    // cleared.
    m_providers.ForEach([](EntityID, AssetPackage* p) { p->Release(); });
    m_providers.Clear();
    if (m_default)
        m_default->Release();
}

void AssetPackageProvider::Configure()
{
    ComponentRegistry& features = GetRegistries()->features;
    AddRequiredFeature(features.FindOrRegister(fStringA("name")), false);
    AddProvidedFeature(features.FindOrRegister(fStringA("symbolsource")), false, 0);
    m_featureId = features.FindOrRegister(fStringA("assetpackage"));
    // The feature is needed on the source, not on the provider's own entity; the mask built below
    // tells the requirement list which feature to wait for.
    AddRequiredFeatureOnAnotherEntity(m_featureId, false);
    m_featureMask = FeatureMask();
    m_featureMask.Set(m_featureId);
}

void AssetPackageProvider::Init(ComponentManagerSet* set, World* world, ScriptContextProvider*)
{
    // The cast is unchecked, so the manager registered under this name must be the loader type.
    // Without a manager set the loader stays null and adding a provider fails.
    m_loader = static_cast<AssetPackageLoader*>(set ? set->FindManager(fStringA("AssetPackageLoader")) : nullptr);
    m_world = FindAssetPackageWorld(world);
    m_context = m_world ? m_world->GetResourceContext() : nullptr;
    // A repeated Init releases the earlier default package before making the next one.
    if (m_default)
        m_default->Release();
    m_default = AssetPackage::Create(m_context, nullptr, 0, nullptr);
}

EntityID AssetPackageProvider::FindSourceEntity(EntityID entity, const AssetPackageProviderSpec* spec) const
{
    // An explicit source wins and is returned as given, without checking that it provides the
    // feature; the ancestor search runs only when none is named.
    if (spec && spec->source != kNoEntity)
        return spec->source;
    Entity::EntityManagerImpl* entities = m_world ? m_world->GetEntityManager() : nullptr;
    return entities ? entities->FindAncestorEntityProvidingFeature(entity, m_featureId, 1, 0xFFFFFFFFu) : kNoEntity;
}

void AssetPackageProvider::CollectRequiredFeatures(EntityID entity, const AssetPackageProviderSpec* spec,
                                                   Entity::OtherEntityRequirements* requirements)
{
    const EntityID source = FindSourceEntity(entity, spec);
    // Uses the same source search as AddComponentToEntity, so the requirement names the entity
    // whose package will be looked up. With no source nothing is added, and the failure surfaces
    // when the component is added.
    if (source != kNoEntity && requirements)
        requirements->PushBack({source, m_featureMask});
}

bool AssetPackageProvider::AddComponentToEntity(const EntityID* entity, const AssetPackageProviderSpec* spec,
                                                fStringA* error)
{
    const EntityID source = FindSourceEntity(*entity, spec);
    // The loader returns a borrowed pointer; the reference is added only after the insertion
    // succeeds, so the error paths have nothing to release.
    AssetPackage* package = m_loader && source != kNoEntity ? m_loader->FindRegistered(source) : nullptr;
    // Without a world the entity's number stands in for its name in error messages.
    auto name = [&](EntityID e) { return m_world ? m_world->GetEntityName(e) : fStringA::FromUInt64(e); };
    if (!package)
    {
        if (error)
            *error = String::Format("An AssetPackageLoader cannot be found on %s", name(source).CStr());
        return false;
    }
    // A second provider on the same entity is refused, and the first package stays in place.
    if (!m_providers.Insert(*entity, package))
    {
        if (error)
            *error = String::Format("Entity %s already has an AssetPackageProvider on it", name(*entity).CStr());
        return false;
    }
    package->AddRef();
    return true;
}

void AssetPackageProvider::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    // Erase hands back the stored package, or null for an entity without a provider, which is
    // skipped. The provider's own reference means the package can outlive its registration in the
    // loader.
    for (EntityID e : entities)
        if (AssetPackage* package = m_providers.Erase(e))
            package->Release();
}
} // namespace Resource
