// The asset package loader component.
#include "kestro/src/core/streaming/AssetPackageLoader.h"

#include "kestro/src/core/streaming/AssetPackage.h"
#include "kestro/src/core/streaming/ContentPack.h"
#include "kestro/src/core/streaming/ContentPackManager.h"

#include <new>

namespace Resource
{
namespace
{
// Turns the pack names in an entity's specification into one asset package and tracks when that
// package is loaded. AddComponentToEntity acquires the packs, gets a package from the cache and
// registers it; the entity's feature is activated at once if the packs are loaded, otherwise the
// entity waits in a pending map. ProcessLoads later activates the waiting entities, and removal
// clears both maps. The world services come through this lookup, which must be set before Init for
// the pack manager and context to be found.
AssetPackageWorldLookup g_worldLookup = nullptr;
} // namespace

void SetAssetPackageWorldLookup(AssetPackageWorldLookup lookup)
{
    g_worldLookup = lookup;
}

AssetPackageWorld* FindAssetPackageWorld(World* world)
{
    return g_worldLookup ? g_worldLookup(world) : nullptr;
}

AssetPackageLoader::AssetPackageLoader() : NativeComponentManager(fStringA("AssetPackageLoader")) {}

AssetPackageLoader::~AssetPackageLoader()
{
    // Packages go before the loader's own cache reference. A package still held elsewhere keeps
    // the cache alive through the reference it has on it.
    ReleaseAll(m_registered);
    ReleaseAll(m_pending);
    if (m_cache)
        m_cache->Release();
}

void AssetPackageLoader::ReleaseAll(fHashMap<EntityID, AssetPackage*>& map)
{
    for (auto& node : map)
        node.value->Release();
    map.Clear();
}

void AssetPackageLoader::Configure()
{
    m_featureId = GetRegistries()->features.FindOrRegister(fStringA("assetpackage"));
    AddProvidedFeature(m_featureId, false, 1);
}

void AssetPackageLoader::Init(ComponentManagerSet*, World* world, ScriptContextProvider*)
{
    // Without world services `m_packs` stays null, and adding a component that names any pack then
    // fails with an error.
    if (AssetPackageWorld* services = FindAssetPackageWorld(world))
    {
        m_packs = services->GetContentPackManager();
        m_context = services->GetResourceContext();
    }
    // A repeated Init starts a new cache; packages made earlier keep the old one alive until they
    // are destroyed.
    if (m_cache)
        m_cache->Release();
    m_cache = new (std::nothrow) AssetPackageCache();
}

bool AssetPackageLoader::AddComponentToEntity(const EntityID* entity, const AssetPackageLoaderSpec* spec,
                                              fStringA* error)
{
    fArray<ContentPack*> acquired;
    // Each acquired pack carries one request that belongs to this call, so every way out after an
    // acquisition has to give them back.
    auto dropRequests = [&] {
        for (ContentPack* p : acquired)
            p->RemoveRequest();
    };
    const struct
    {
        const char* const* names;
        uint64_t count;
    } lists[] = {{spec->names, spec->nameCount}, {spec->moreNames, spec->moreNameCount}};
    // Names from the first list come before those from the second, and this order becomes part of
    // the package's cache key.
    for (const auto& list : lists)
        for (uint64_t i = 0; i < list.count; ++i)
        {
            const char* name = list.names[i];
            ContentPack* pack = m_packs ? m_packs->Acquire(name) : nullptr;
            if (!pack)
            {
                if (error)
                    *error = String::Format("Unable to load asset package %s", name ? name : "");
                dropRequests();
                return false;
            }
            acquired.PushBack(pack);
        }
    const uint32_t count = uint32_t(acquired.Count());
    AssetPackage* package = m_cache ? m_cache->FindOrCreate(m_context, acquired.Data(), count)
                                    : AssetPackage::Create(m_context, acquired.Data(), count, nullptr);
    // Runs only after the package has taken its own requests, so the packs never drop to no
    // request in between.
    dropRequests();
    if (!package)
    {
        if (error)
            error->AssignCString("Unable to create the asset package");
        return false;
    }
    // On success the map takes over the reference that came with `package`; on a duplicate entity
    // that reference is released and the first registration stays.
    if (!m_registered.Insert(*entity, package).inserted)
    {
        if (error)
            error->AssignCString("An asset package has already been registered for this entity");
        package->Release();
        return false;
    }
    package->AddRef();
    // The extra reference keeps the package valid here even if its map entry goes away during
    // activation. A package with no packs counts as loaded, so its entity is activated at once.
    if (package->IsLoaded())
        ActivateFeatureForEntity(*entity, m_featureId);
    else if (m_pending.Insert(*entity, package).inserted)
        package->AddRef();
    package->Release();
    return true;
}

void AssetPackageLoader::ProcessLoads()
{
    fLiteArray<EntityID> ready;
    // Ready entities are gathered first because the second loop erases from the map being walked
    // here.
    for (auto& node : m_pending)
        if (node.value->IsLoaded())
            ready.PushBack(node.key);
    for (EntityID e : ready)
    {
        AssetPackage* const* package = m_pending.Find(e);
        ActivateFeatureForEntity(e, m_featureId);
        AssetPackage* p = *package;
        m_pending.Erase(e);
        p->Release();
    }
}

void AssetPackageLoader::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    // An entity still waiting is in both maps, each with its own reference; one already activated
    // is only in the first.
    for (EntityID e : entities)
        for (fHashMap<EntityID, AssetPackage*>* map : {&m_registered, &m_pending})
            if (AssetPackage* const* p = map->Find(e))
            {
                AssetPackage* package = *p;
                map->Erase(e);
                package->Release();
            }
}

// The pointer is borrowed from the map, so a caller that keeps it must add a reference.
AssetPackage* AssetPackageLoader::FindRegistered(EntityID entity) const
{
    AssetPackage* const* p = m_registered.Find(entity);
    return p ? *p : nullptr;
}
} // namespace Resource
