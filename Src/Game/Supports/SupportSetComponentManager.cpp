// Support sets in the world: a runtime set per entity, built when its component is added.
#include "Src/Game/Supports/SupportSetComponentManager.h"

#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/strings/fStringA.h"
#include "kestro/src/core/worlds/World.h"
#include "render/models/frModelResources.h"

namespace Game::Supports
{
namespace
{
// Keeps one runtime support set per entity and builds it from a source of loaded data. Init picks
// the source unless one was set before it, and each add request then goes through LoadSupportSet,
// which fetches the record and builds the set into the map. FindSupportSet hands out plain
// pointers which the map still owns, so they end with the entity's removal, a failed reload or
// Shutdown.
class WorldSupportSetSource final : public SupportSetSource
{
public:
    explicit WorldSupportSetSource(World& world) : m_world(world) {}
    const SupportSetRecord* FindSupportSetData(EntityID entity, const char* name) override
    {
        const ResourceTypeDesc* type = FindType(fStringA("Game"), fStringA("SupportSet"), fStringA("supportset"), 16);
        return type && name ? static_cast<const SupportSetRecord*>(m_world.FindEntityResourceData(entity, type, name)) : nullptr;
    }
    const TrackLib::TrackModelBones* Bones() override { return nullptr; }
    const void* FindModel(EntityID entity, const char* name) override
    {
        const ResourceTypeDesc* type = FindType(fStringA("VELK"), fStringA("model2"), fStringA("mdl2"), frModelSetResourceType::kVersion);
        return type && name ? m_world.FindEntityResourceData(entity, type, name) : nullptr;
    }
    // The world's content: the main archive names the parts' materials, and it outlives the set.
    ResourceProvider* MaterialResources(EntityID) override { return m_world.GetResourceContext(); }

private:
    World& m_world;
};
} // namespace

std::unique_ptr<SupportSetSource> MakeWorldSupportSetSource(World& world)
{
    return std::make_unique<WorldSupportSetSource>(world);
}

SupportSetComponentManager::SupportSetComponentManager() : ComponentManagerBase(fStringA(kName)) {}

SupportSetComponentManager::~SupportSetComponentManager() = default;

void SupportSetComponentManager::Configure()
{
    // The tube supports wait for this feature on the set's entity before they are added.
    if (ComponentRegistries* registries = GetRegistries())
    {
        // The id is kept for SupportSetFeature; it stays -1 when there are no registries.
        m_feature = int32_t(registries->features.FindOrRegister(fStringA("supportset")));
        AddProvidedFeature(uint32_t(m_feature), false, 0);
    }
}

void SupportSetComponentManager::Init(ComponentManagerSet*, World* world, ScriptContextProvider*)
{
    // A source given through SetSource stays owned by its giver; m_ownSource holds just the one
    // made here.
    if (!m_source && world)
    {
        m_ownSource = MakeWorldSupportSetSource(*world);
        m_source = m_ownSource.get();
    }
}

void SupportSetComponentManager::Shutdown()
{
    // The sets go first, then the plain pointer, then the object it may point to, so m_source
    // never refers to a destroyed source.
    m_sets.clear();
    m_source = nullptr;
    m_ownSource.reset();
}

bool SupportSetComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error)
{
    // The batch stops at its first failure, and sets loaded for earlier requests stay in the map.
    for (const auto& request : batch)
    {
        // A request without a spec yields a null name, which LoadSupportSet reports as a failure.
        const char* name = request.spec ? static_cast<const SupportSetSpec*>(request.spec)->name : nullptr;
        if (!LoadSupportSet(request.entity, name, error))
            return false;
    }
    return true;
}

void SupportSetComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID entity : entities)
        m_sets.erase(entity);
}

bool SupportSetComponentManager::LoadSupportSet(EntityID entity, const char* name, fStringA* error)
{
    const SupportSetRecord* data = m_source && name ? m_source->FindSupportSetData(entity, name) : nullptr;
    // An entity that already has a set gets it rebuilt in place, so the object's address survives
    // a successful reload.
    std::unique_ptr<RuntimeSupportSet>& slot = m_sets[entity];
    if (!slot)
        slot = std::make_unique<RuntimeSupportSet>();
    SupportSetSource* source = m_source;
    // Data is non-null only when there is a source, so the short circuit keeps the calls on source
    // from running without one.
    if (!data || !slot->Build(*data, entity, source->Bones(),
                              [source, entity](const char* model) { return source->FindModel(entity, model); },
                              source->MaterialResources(entity)))
    {
        // This also drops a set that an earlier load had built. The slot reference is dead from
        // here on.
        m_sets.erase(entity);
        if (error)
            *error = String::Format("Could not load support set:- '%s'", name ? name : "");
        return false;
    }
    return true;
}

const RuntimeSupportSet* SupportSetComponentManager::FindSupportSet(EntityID entity) const
{
    // A find, unlike operator[], leaves no empty entry behind for an unknown entity.
    auto it = m_sets.find(entity);
    return it == m_sets.end() ? nullptr : it->second.get();
}

int32_t SupportSetComponentManager::LookupComponentID(const ComponentRegistry& registry)
{
    return registry.FindIdByName("SupportSet");
}

} // namespace Game::Supports
