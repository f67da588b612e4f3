// The facility doorway announcements.
#include "Src/Game/Facilities/FacilityComponentManager.h"

#include "Src/Game/Crowd/GroundTransforms.h"
#include "Src/Game/Crowd/Messages/CrowdMessages.h"
#include "Src/Game/Guests/GuestMessages.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"
#include "kestro/src/core/worlds/World.h"

namespace Game::Facilities
{
namespace
{
// Keeps one row per facility and turns its arrival, pick-up, release, move and removal into crowd
// feature messages about its doorway, each followed by a message on whether guests can reach the
// facility. The row's announced transform gives the old position in those messages and is replaced
// after an add or a move. The queue and shop managers act on the reachability message: true makes
// them reread their placement, false makes them send groups away. Messaging, transforms and the
// doorway lookup must be set before facilities are added, or nothing is posted for them.
constexpr const char* kEntrancePath = "EntranceExit";
} // namespace

FacilityComponentManager::FacilityComponentManager() : ComponentManagerBase(fStringA("Facility")) {}

FacilityComponentManager::~FacilityComponentManager() = default;

void FacilityComponentManager::Init(ComponentManagerSet* set, World* world, ScriptContextProvider*)
{
    m_messaging = GetMessagingManager();
    if (set)
        m_transforms = static_cast<TransformManager*>(FindComponentManagerByName(*set, "Transform"));
    // The lookup keeps the raw world pointer, so the world has to outlive its use. Each caller
    // tests the lookup first, because calling an empty std::function throws.
    if (world)
        m_entrance = [world](EntityID facility) { return world->FindEntityByPath(facility, kEntrancePath); };
}

void FacilityComponentManager::SetServices(Messaging::Manager* messaging, TransformManager* transforms,
                                           EntranceLookup entrance)
{
    m_messaging = messaging;
    m_transforms = transforms;
    m_entrance = std::move(entrance);
}

bool FacilityComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (uint64_t i = 0; i < batch.Count(); ++i)
    {
        const EntityID facility = batch[i].entity;
        const auto* spec = static_cast<const FacilitySpec*>(batch[i].spec);
        FacilityRow& row = m_rows[facility];
        row = FacilityRow{};
        // A missing spec counts as not picked up, so the doorway is announced at once.
        row.pickedUp = spec && spec->pickedUp != 0;
        // For a facility that starts picked up, this is the old position its first add message
        // carries on release.
        const EntityID entrance = m_entrance ? m_entrance(facility) : kNoEntity;
        if (entrance != kNoEntity && m_transforms)
            row.announced = m_transforms->GetWorldTransform(entrance);
        if (!row.pickedUp)
            AddEntranceFeature(facility, row);
    }
    return true;
}

void FacilityComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (uint64_t i = 0; i < entities.Count(); ++i)
    {
        auto it = m_rows.find(entities[i]);
        if (it == m_rows.end())
            continue;
        RemoveEntranceFeature(it->first, it->second);
        m_rows.erase(it);
    }
}

void FacilityComponentManager::SetPickedUp(EntityID facility, bool pickedUp)
{
    auto it = m_rows.find(facility);
    if (it == m_rows.end() || it->second.pickedUp == pickedUp)
        return;
    if (pickedUp)
        RemoveEntranceFeature(facility, it->second);
    else
        AddEntranceFeature(facility, it->second);
    it->second.pickedUp = pickedUp;
}

void FacilityComponentManager::MoveFacility(EntityID facility, const fTransformQ& facilityWorld)
{
    auto it = m_rows.find(facility);
    const EntityID entrance = m_entrance ? m_entrance(facility) : kNoEntity;
    if (it == m_rows.end() || entrance == kNoEntity || !m_transforms || !m_messaging)
        return;
    const fTransformQ* local = m_transforms->GetLocalTransform(entrance);
    if (!local)
        return;
    // Built from the given facility transform, so the result does not depend on the facility
    // entity having been moved already. An unrotated facility at (10, 0, 5) with its doorway at
    // local (0, 0, 2) gives (10, 0, 7).
    const fTransformQ moved = Crowd::Compose(facilityWorld, *local);
    Crowd::CrowdFeatureMessage::Post(*m_messaging, Crowd::CrowdFeatureMessage::kMovedCode, entrance,
                                     it->second.announced, moved);
    // Posted although reachability has not changed, because it is the cue for the queue and the
    // shop to reread their placement.
    PostAccessible(facility, true);
    it->second.announced = moved;
}

const FacilityRow* FacilityComponentManager::RowOf(EntityID facility) const
{
    auto it = m_rows.find(facility);
    return it == m_rows.end() ? nullptr : &it->second;
}

// A facility without a doorway is no crowd feature and never becomes reachable.
void FacilityComponentManager::AddEntranceFeature(EntityID facility, FacilityRow& row)
{
    const EntityID entrance = m_entrance ? m_entrance(facility) : kNoEntity;
    if (entrance == kNoEntity || !m_transforms || !m_messaging)
        return;
    // Read afresh, since the facility may have been put down somewhere else than where it was
    // picked up.
    const fTransformQ now = m_transforms->GetWorldTransform(entrance);
    Crowd::CrowdFeatureMessage::Post(*m_messaging, Crowd::CrowdFeatureMessage::kAddedCode, entrance, row.announced,
                                     now);
    PostAccessible(facility, true);
    row.announced = now;
}

void FacilityComponentManager::RemoveEntranceFeature(EntityID facility, const FacilityRow& row)
{
    const EntityID entrance = m_entrance ? m_entrance(facility) : kNoEntity;
    if (entrance == kNoEntity || !m_messaging)
        return;
    // A removal has no new position, so the last announced one fills both slots.
    Crowd::CrowdFeatureMessage::Post(*m_messaging, Crowd::CrowdFeatureMessage::kRemovedCode, entrance, row.announced,
                                     row.announced);
    PostAccessible(facility, false);
}

void FacilityComponentManager::PostAccessible(EntityID facility, bool accessible)
{
    // Does not test m_messaging; each caller has done so before getting here.
    Guests::GuestDestinationBecameAccessibleMessage::Post(*m_messaging, facility, accessible);
}
} // namespace Game::Facilities
