// Track sections and the entities that belong to them.
#include "Src/Game/Track/TrackSectionComponentManager.h"

#include "Src/Game/Track/TrackWorldServices.h"

namespace Game::TrackLib
{
TrackSectionComponentManager::TrackSectionComponentManager() : ComponentManagerBase(fStringA(kName)) {}

// Each section is reset while the map still holds its reference, so anyone else still keeping that
// section finds its entity ids blanked rather than ids of a world that is going away.
TrackSectionComponentManager::~TrackSectionComponentManager()
{
    m_components.Clear();
    TrackMapWriteScope lock(m_sectionLock);
    for (auto* n = m_sections.Begin(); n; n = m_sections.Next(n))
        if (n->value)
            n->value->Reset();
    m_sections.Clear();
}

void TrackSectionComponentManager::Configure()
{
    // Without registries nothing is declared, m_rawTrackFeature stays -1 and the mask stays as
    // constructed.
    ComponentRegistries* registries = GetRegistries();
    if (!registries)
        return;
    AddRequiredFeature(registries->features.FindOrRegister(fStringA("transform")), false);
    AddProvidedFeature(registries->features.FindOrRegister(fStringA("tracksection")), false, 0);
    // The "rawtrack" id is kept in two forms: the number that RawTrackFeature returns, and a
    // one-bit mask that AddFeatures hands out together with a track entity.
    m_rawTrackFeature = int32_t(registries->features.FindOrRegister(fStringA("rawtrack")));
    AddRequiredFeatureOnAnotherEntity(uint32_t(m_rawTrackFeature), false);
    m_rawTrackMask = FeatureMask();
    m_rawTrackMask.Set(uint32_t(m_rawTrackFeature));
}

// For each request this resolves the path to a section and asks for "rawtrack" on that section's
// track entity, not on the entity receiving the component. Requests without a spec or a
// requirements list are skipped.
void TrackSectionComponentManager::AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(const Entity::NativeFeatureBatch& batch)
{
    for (const auto& request : batch)
        if (request.spec && request.requirements)
            AddFeatures(request.entity, static_cast<const TrackSectionSpec*>(request.spec)->sectionEntityID, *request.requirements);
}

// Stops at the first request that fails. With three requests of which the second fails, the first
// is already in m_components and the third is not tried.
bool TrackSectionComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error)
{
    for (const auto& request : batch)
    {
        // A missing spec becomes a null path, which AddSectionComponent reports as a null
        // sectionEntityID.
        const char* path = request.spec ? static_cast<const TrackSectionSpec*>(request.spec)->sectionEntityID : nullptr;
        if (!AddSectionComponent(request.entity, path, error))
            return false;
    }
    return true;
}

void TrackSectionComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID entity : entities)
    {
        // The same id is tried as a key in both maps, because an entity may carry the component,
        // be a section entity itself, or both.
        m_components.Erase(entity);
        RemoveSection(entity);
    }
}

// Missing services, a null path and a path that finds nothing all end as kNoEntity and share one
// message. A duplicate is tested first and leaves the existing component unchanged.
bool TrackSectionComponentManager::AddSectionComponent(EntityID entity, const char* sectionEntityPath, fStringA* error)
{
    const EntityID section = m_services && sectionEntityPath ? m_services->FindEntityByPath(entity, sectionEntityPath) : kNoEntity;
    auto fail = [&](const char* text) {
        if (error)
            *error = fStringA(text);
        return false;
    };
    if (m_components.Contains(entity))
        return fail("Entity already has a TrackSectionComponent");
    if (section == kNoEntity)
        return fail("sectionEntityID was null");
    // The section must already have been entered with AddSection, so section entities have to be
    // registered before the components that point at them.
    if (!ContainsSection(section))
        return fail("sectionEntityID did not have an associated track section");
    m_components.Insert(entity, section);
    return true;
}

void TrackSectionComponentManager::AddFeatures(EntityID entity, const char* path, Entity::OtherEntityRequirements& list)
{
    const EntityID sectionEntity = m_services && path ? m_services->FindEntityByPath(entity, path) : kNoEntity;
    const TrackSectionRef section = FindSection(sectionEntity);
    // An unresolved section adds no requirement and gives no error here; AddSectionComponent
    // reports it when the component itself is added.
    if (section)
        list.PushBack({section->GetTrackEntity(), m_rawTrackMask});
}

// True only if the entity has the component and its section is still in the map. Once the section
// is removed this turns false and IsDangling turns true; without the component both are false.
bool TrackSectionComponentManager::HasSection(EntityID entity) const
{
    if (m_components.Size() == 0)
        return false;
    const EntityID* section = m_components.Find(entity);
    return section && ContainsSection(*section);
}

bool TrackSectionComponentManager::IsDangling(EntityID entity) const
{
    const EntityID* section = m_components.Find(entity);
    return section && !ContainsSection(*section);
}

// Returns the stored id without checking the section map, so the section may already be gone.
EntityID TrackSectionComponentManager::GetSectionEntity(EntityID entity) const
{
    const EntityID* section = m_components.Find(entity);
    return section ? *section : kNoEntity;
}

bool TrackSectionComponentManager::FindSectionEntity(EntityID entity, EntityID& section) const
{
    const EntityID* s = m_components.Find(entity);
    // On false the caller's `section` keeps its old value.
    if (!s)
        return false;
    section = *s;
    return true;
}

TrackSectionRef TrackSectionComponentManager::GetSection(EntityID entity) const
{
    const EntityID* section = m_components.Find(entity);
    return section ? FindSection(*section) : TrackSectionRef();
}

void TrackSectionComponentManager::AddSection(EntityID sectionEntity, const TrackSectionRef& section)
{
    TrackMapWriteScope lock(m_sectionLock);
    // Adding under an id already present replaces the reference; the section replaced is not
    // reset.
    m_sections[sectionEntity] = section;
}

void TrackSectionComponentManager::RemoveSection(EntityID sectionEntity)
{
    // This extra reference keeps the section alive after the map drops its own, so the virtual
    // Reset can run once the lock is released and readers do not spin while it works.
    TrackSectionRef gone;
    {
        TrackMapWriteScope lock(m_sectionLock);
        if (TrackSectionRef* s = m_sections.Find(sectionEntity))
            gone = *s;
        m_sections.Erase(sectionEntity);
    }
    if (gone)
        gone->Reset();
}

TrackSectionRef TrackSectionComponentManager::FindSection(EntityID sectionEntity) const
{
    TrackMapReadScope lock(m_sectionLock);
    const TrackSectionRef* s = m_sections.Find(sectionEntity);
    // The reference is copied while the read lock is held, so a RemoveSection on another thread
    // cannot drop the last one before the caller has its own.
    return s ? *s : TrackSectionRef();
}

bool TrackSectionComponentManager::ContainsSection(EntityID sectionEntity) const
{
    // The answer may be outdated as soon as the lock is released; code that goes on to use the
    // section should take a reference through FindSection.
    TrackMapReadScope lock(m_sectionLock);
    return m_sections.Contains(sectionEntity);
}
} // namespace Game::TrackLib
