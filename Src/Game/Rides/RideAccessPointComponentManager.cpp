// Ride access points.
#include "Src/Game/Rides/RideAccessPointComponentManager.h"

#include "Src/Game/Guests/GuestDestinationComponentManager.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/ComponentRegistry.h"

namespace Game::Rides
{
// Links access point entities to guest destinations and undoes the link on removal. Configure
// prepares the feature mask that makes an addition wait for its destination, AddComponent then
// writes the entity into the destination as arrival, departure or both, and removal clears the
// same fields. The specs kept by entity carry the resolved destination from the addition to the
// removal. Without a destination manager the specs are still kept, but nothing is written.
RideAccessPointComponentManager::RideAccessPointComponentManager() : ComponentManagerBase(fStringA("RideAccessPoint")) {}

RideAccessPointComponentManager::~RideAccessPointComponentManager() = default;

void RideAccessPointComponentManager::Configure()
{
    ComponentRegistries* registries = GetRegistries();
    if (!registries)
        return;
    const uint32_t feature =
        registries->features.FindOrRegister(fStringA(Game::Guests::GuestDestinationComponentManager::kFeatureName));
    AddRequiredFeatureOnAnotherEntity(feature, false);
    m_destinationMask = FeatureMask();
    m_destinationMask.Set(feature);
}

// A destination named in the spec wins. Only kNoEntity falls back to the parent lookup, and
// without a lookup the result stays kNoEntity.
EntityID RideAccessPointComponentManager::DestinationOf(EntityID entity, const RideAccessPointSpec& spec) const
{
    return spec.destination == kNoEntity && m_parentOf ? m_parentOf(entity) : spec.destination;
}

void RideAccessPointComponentManager::AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(
    const Entity::NativeFeatureBatch& batch)
{
    for (const auto& request : batch)
    {
        RideAccessPointSpec spec;
        if (request.spec)
            spec = *static_cast<const RideAccessPointSpec*>(request.spec);
        // The destination is resolved by the same rule as in AddComponent, so the wait applies to
        // the entity that will be written to.
        RequireWhereProvided(request.requirements, DestinationOf(request.entity, spec), m_destinationMask);
    }
}

void RideAccessPointComponentManager::Init(ComponentManagerSet* set, World*, ScriptContextProvider*)
{
    // A manager already given through SetDestinations is kept.
    if (set && !m_destinations)
        m_destinations =
            dynamic_cast<Game::Guests::GuestDestinationComponentManager*>(set->FindManager(fStringA("GuestDestination")));
}

bool RideAccessPointComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& row : batch)
    {
        RideAccessPointSpec spec;
        if (row.spec)
            spec = *static_cast<const RideAccessPointSpec*>(row.spec);
        if (!AddComponent(row.entity, spec))
            return false;
    }
    return true;
}

bool RideAccessPointComponentManager::AddComponent(EntityID entity, const RideAccessPointSpec& given)
{
    RideAccessPointSpec spec = given;
    // The resolved destination is stored rather than the given one, so removal reaches the same
    // destination even if the entity has another parent by then.
    spec.destination = DestinationOf(entity, given);
    m_specs[entity] = spec;
    if (m_destinations)
    {
        if (spec.entrance)
            m_destinations->SetArrivalEntity(spec.destination, entity);
        if (spec.exit)
            m_destinations->SetDepartureEntity(spec.destination, entity);
    }
    return true;
}

void RideAccessPointComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID e : entities)
    {
        // An entity without a spec is skipped, which also covers one listed twice, since its first
        // turn erases the spec.
        auto it = m_specs.find(e);
        if (it == m_specs.end())
            continue;
        // The destination's field is cleared whatever entity it holds by now.
        if (m_destinations)
        {
            if (it->second.entrance)
                m_destinations->ClearArrivalEntity(it->second.destination);
            if (it->second.exit)
                m_destinations->ClearDepartureEntity(it->second.destination);
        }
        m_specs.erase(it);
    }
}
} // namespace Game::Rides
