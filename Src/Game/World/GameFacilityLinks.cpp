// The facilities in the park world: the queues' and counters' "CrowdDiscomfort" entities, the
// guest side of shops and toilets (group formations and the purchase step), the vendors' motion
// graphs (recorded: no motion graph runs in the park yet), the guests' item props, the "Inventory"
// database of the shop and guest inventories, and the costumed-character spawner's park, which
// follows the characters it spawned.
#include "Src/Game/World/GameWorld.h"

#include "Src/Game/Crowd/CrowdGoalComponentManager.h"
#include "Src/Game/Crowd/CrowdGrid.h"
#include "Src/Game/Crowd/CrowdLocomotionSettings.h"
#include "Src/Game/Crowd/CrowdSimulation.h"
#include "Src/Game/Facilities/FreeformQueueComponentManager.h"
#include "Src/Game/Facilities/ShopInteractionComponentManager.h"
#include "Src/Game/Facilities/ShopInventoryComponentManager.h"
#include "Src/Game/Facilities/StaffComponentManagers.h"
#include "Src/Game/Facilities/ToiletInteractionComponentManager.h"
#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestDataComponentManager.h"
#include "Src/Game/Guests/GuestDestinationComponentManager.h"
#include "Src/Game/Guests/GuestEntranceExit.h"
#include "Src/Game/Guests/GuestInventoryComponentManager.h"
#include "Src/Game/Guests/GuestLogicalComponentManager.h"
#include "Src/Game/Guests/GuestNameComponentManager.h"
#include "Src/Game/Guests/GuestVisualComponentManager.h"
#include "Src/Game/World/GameEntityQueue.h"
#include "data/database/NamedDatabaseManager.h"
#include "data/prefab/EntityCreateParams.h"
#include "data/prefab/PrefabManager.h"
#include "data/prefab/PropertyValues.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

namespace
{
using namespace Game::Attractions;

// Connects the facility, guest and staff managers to the world through four adapters held together
// in FacilityLinks. InitialiseFacilities builds the adapters and hands raw pointers to them to the
// managers; DropFacilities takes those pointers back before deleting the adapters, so a pointer
// added in one needs its reset in the other. Entities the adapters ask for pass through QueueAt
// into the prefab queue. The staff adapter also samples its characters in Stepped, and
// CharacterWalked reads the distance summed there.
EntityID QueueAt(Prefabs::PrefabManager* prefabs, Entity::EntityManagerImpl* entities, const char* prefab,
                 Prefabs::PropertyValues* values, const fTransformQ& at, EntityID parent, int64_t token)
{
    Prefabs::EntityCreateParams request;
    request.prefabName = fStringA(prefab);
    // The values go with the request from here on. QueueGameEntity frees them when it has no
    // manager to queue with, so callers must not delete them.
    request.propertyValues = values;
    request.position = at.position;
    request.orientation = at.orientation;
    request.transformParent = parent;
    request.hasTransform = 1;
    request.token = token;
    return QueueGameEntity(prefabs, entities, request);
}

// One object stands behind two interfaces: the queue and shop managers use it for discomfort
// entities, and the inventory visuals use it for props.
class ParkFacilityEntities final : public FreeformQueueEntities, public Game::Guests::GuestPropEntities
{
public:
    ParkFacilityEntities(Prefabs::PrefabManager* prefabs, Entity::EntityManagerImpl* entities)
        : m_prefabs(prefabs), m_entities(entities)
    {
    }
    EntityID CreateDiscomfort(const fTransformQ& at, float radius, float amount, int32_t token) override
    {
        auto* values = new Prefabs::PropertyValues();
        // The property names must match those the prefab declares, as they are passed on as plain
        // strings.
        values->SetFloat("Radius", radius);
        values->SetFloat("Amount", amount);
        return QueueAt(m_prefabs, m_entities, "CrowdDiscomfort", values, at, kNoEntity, token);
    }
    EntityID CreateProp(const char* prefab, EntityID parent) override
    {
        const fTransformQ identity{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)};
        return QueueAt(m_prefabs, m_entities, prefab, nullptr, identity, parent, Prefabs::kNoRequestToken);
    }
    void DestroyEntity(EntityID entity) override
    {
        // Callers may pass an id that was never assigned, such as the kNoEntity a failed creation
        // returns.
        if (m_entities && entity != kNoEntity)
            m_entities->DestroyEntity(entity);
    }

private:
    Prefabs::PrefabManager* m_prefabs;
    Entity::EntityManagerImpl* m_entities;
};

// Groups leave in their template's formation and pay through the brain's purchase step.
class ParkFacilityGuests final : public ToiletGuestSide
{
public:
    // Only pointers are kept, and the methods test each before use, so a world without a brain,
    // guest data or locomotion settings still works.
    ParkFacilityGuests(const GameWorldManagers& m, const Game::Crowd::CrowdLocomotionSettings* settings)
        : m_brain(m.guestBrain), m_data(m.guestData), m_settings(settings)
    {
    }
    void LeaveOffsets(uint32_t, const EntityID* guests, uint32_t count, float (*offsets)[2]) override
    {
        Game::Crowd::GuestGroupMember members[6];
        uint8_t groupType = 0;
        // The clamp keeps the loops inside the six-entry array. With a count of 8, entries 0 to 5
        // of the offsets are written and the rest stay as the caller left them.
        count = count > 6 ? 6 : count;
        // A guest without data keeps the member's starting values but still takes its place in the
        // formation, so indices stay matched to the guests array.
        for (uint32_t k = 0; k < count; ++k)
            if (const Game::Guests::GuestDataSpec* d = m_data ? m_data->Find(guests[k]) : nullptr)
            {
                members[k].age = d->age;
                members[k].gender = d->gender;
                // The first guest's group type selects the template for the whole group; it stays
                // 0 when that guest has no data.
                if (k == 0)
                    groupType = d->groupType;
            }
        // The template fills in the members' offsets from type, size, ages and genders, so it must
        // run after the loop above. Without settings the offsets copied out are the ones the
        // members started with.
        if (m_settings)
            Game::Crowd::GuestGroupTemplates::ApplyMemberTemplate(*m_settings, groupType, uint16_t(count), members);
        for (uint32_t k = 0; k < count; ++k)
        {
            offsets[k][0] = members[k].offset[0];
            // The member's offset has three components and the caller wants two on the ground, so
            // index 2 goes into slot 1 and the height at index 1 is dropped.
            offsets[k][1] = members[k].offset[2];
        }
    }
    void GroupServed(uint32_t group, EntityID facility) override
    {
        if (m_brain)
            m_brain->ServeGroupAtShop(group, facility);
    }

private:
    Game::Guests::GuestBrainComponentManager* m_brain;
    Game::Guests::GuestDataComponentManager* m_data;
    const Game::Crowd::CrowdLocomotionSettings* m_settings;
};

// The vendors' loop actions and wait variable by name; what the shop asks is recorded per vendor.
class RecordingVendorGraphs final : public ShopVendorGraph
{
public:
    explicit RecordingVendorGraphs(World& world) : m_world(world) {}
    // The entity found here is the one the recording methods below expect as their key, not the
    // vendor itself.
    EntityID VendorVisuals(EntityID vendor) override { return m_world.FindEntityByPath(vendor, "Visuals"); }
    int32_t FindLoopAction(EntityID, const char* actionClass, const char* action) override
    {
        // Class and action are joined with a dot to make one name, so the same action in two
        // classes gets two indices. A null or empty part gives -1 and adds nothing to the table.
        return actionClass && *actionClass && action && *action ? Index(std::string(actionClass) + "." + action) : -1;
    }
    // Variables take their indices from the same table as loop actions, so the two kinds share one
    // number range, and a variable named like a joined action would get that action's index.
    int32_t FindVariable(EntityID, const char* name) override { return name && *name ? Index(name) : -1; }
    // Each request overwrites the one before, so only the latest action per visuals entity is
    // kept.
    void EnqueueLoopAction(EntityID visuals, int32_t action) override { m_lastAction[visuals] = action; }
    void SetVariable(EntityID visuals, int32_t, float value) override { m_lastValue[visuals] = value; }

private:
    int32_t Index(const std::string& name)
    {
        // The table's size before insertion is the new index, and emplace leaves an existing entry
        // alone. The first name gets 0, a second gets 1, and asking for the first again returns 0.
        // This relies on names never being removed.
        auto it = m_names.emplace(name, int32_t(m_names.size())).first;
        return it->second;
    }
    World& m_world;
    std::unordered_map<std::string, int32_t> m_names;
    std::unordered_map<EntityID, int32_t> m_lastAction;
    std::unordered_map<EntityID, float> m_lastValue;
};

// The spawner's park. It follows each character it spawned: once it is made, its costume's parts
// are found, as the visuals creator finds a guest's once its looks are made; and how far it has
// walked on the ground, step by step, for the guests line.
class ParkStaffWorld final : public Game::Staff::StaffSpawnWorld
{
public:
    ParkStaffWorld(const GameWorldManagers& m, Game::Crowd::CrowdSimulation* crowd, TransformManager* transforms,
                   Prefabs::PrefabManager* prefabs, Entity::EntityManagerImpl* entities)
        : m_brain(m.guestBrain), m_entrances(m.guestEntranceExit), m_names(m.guestName), m_logical(m.guestLogical),
          m_visuals(m.guestVisual), m_goals(m.crowdGoal), m_crowd(crowd), m_transforms(transforms), m_prefabs(prefabs),
          m_entities(entities)
    {
    }
    // A character walks to the park's goals: none is spawned before the goal table has room for two.
    bool CrowdGoalsHaveRoom() override { return m_goals && m_goals->RowCapacity() > 1; }
    uint64_t GuestCount() override { return m_brain ? m_brain->GuestCount() : 0; }
    bool FirstEntrance(fTransformQ& out) override
    {
        // Callers must check the result: on this early return the output transform is left
        // untouched.
        if (!m_entrances || m_entrances->Entrances().empty() || !m_transforms)
            return false;
        const EntityID e = m_entrances->Entrances().front();
        return m_transforms->FindWorldTransform(e, out);
    }
    bool Grid(Game::Staff::StaffGridLayout& out) override
    {
        using namespace Game::Crowd;
        if (!m_crowd)
            return false;
        // The origin reported is the grid's centre, the lower corner plus half the extent, and is
        // the same on both axes. As an illustration, a corner of -100 with an extent of 200 would
        // give 0.
        out.originX = out.originZ = kGridLowerCorner + 0.5f * kGridExtent;
        out.extentX = out.extentZ = kGridExtent;
        out.scaleA = 1.0f;
        out.scaleB = kCellSize;
        out.cellsPerRow = out.rowCount = uint32_t(kGridCellsPerSide);
        return true;
    }
    bool CellHasGridSegment(uint32_t cell) override
    {
        // The range test must stay ahead of the lookup, so that a cell number outside the grid
        // gives false and never reaches SegmentsOf.
        return m_crowd && cell < Game::Crowd::kGridCellCount && !m_crowd->GetGrid().SegmentsOf(cell).empty();
    }
    uint32_t AllocateGroup() override { return m_brain ? m_brain->AllocateGroup() : 0; }
    // The crowd's ground near the given height there (the entrance's); that height where the crowd
    // has none.
    float GroundHeight(float x, float z, float fallback) override
    {
        fTransformQ at;
        at.orientation = fQuaternion::Identity();
        at.position = fVector3(x, fallback, z, 0.0f);
        fVector3 ground;
        return m_crowd && m_crowd->GetHeightAt(at, ground) ? ground.Y() : fallback;
    }
    // A guest-like member of its own group: its ride tolerances and cash are never used (it only
    // wanders); it is named as a guest is.
    void SpawnCharacter(const char* prefab, const fTransformQ& at, uint32_t group) override
    {
        auto* values = new Prefabs::PropertyValues();
        values->SetInteger("GroupID", int64_t(group));
        values->SetInteger("Gender", 0);
        for (const char* name : {"MinRideIntensity", "MaxRideIntensity", "MaxRideNauseaComfortable", "MaxRideNauseaTolerable",
                                 "CashInHand", "CashInReserve"})
            values->SetFloat(name, 1.0f);
        // Without a name manager the seed is left out of the request altogether.
        if (m_names)
            values->SetInteger("NameSeed", int64_t(m_names->GenerateName(0)));
        const EntityID character = QueueAt(m_prefabs, m_entities, prefab, values, at, kNoEntity, Prefabs::kNoRequestToken);
        // The id is known as soon as the request is queued, so the walk can be recorded before the
        // entity exists. The lock covers the map that Stepped and Walked also use, and is taken
        // only after the queueing is done.
        std::lock_guard<std::mutex> hold(m_walkLock);
        // Walks are keyed by prefab name. Spawning the same prefab again replaces the entry, so
        // the new character is followed from zero and the earlier one is no longer measured.
        m_walks[prefab] = Walk{character};
    }
    // A character made but not yet placed, or gone, adds nothing.
    void Stepped(float) override
    {
        if (!m_transforms)
            return;
        std::lock_guard<std::mutex> hold(m_walkLock);
        for (auto& [name, walk] : m_walks)
        {
            // The slot test also covers the time between queueing and building, when the id is
            // valid but has no transform yet.
            if (walk.entity == kNoEntity || m_transforms->FindSlot(walk.entity) == kNoTransform)
                continue;
            // Costume parts may appear some steps after the character, so this is tried again on
            // each step until Dress reports that it is done.
            if (!walk.dressed)
                walk.dressed = Dress(walk.entity);
            const fVector3 at = m_transforms->GetWorldTransform(walk.entity).position;
            // The first sample only sets the starting point; without this test the distance from
            // the world origin would be counted as walked. Samples at (10, 5) and then (13, 9) add
            // 0 and then 5, the root of 9 plus 16.
            if (walk.placed)
            {
                const double dx = double(at.X()) - walk.last[0], dz = double(at.Z()) - walk.last[1];
                walk.walked += std::sqrt(dx * dx + dz * dz);
            }
            // The last position is stored even for the first sample, and height is left out, so
            // climbing adds nothing to the distance.
            walk.last[0] = at.X();
            walk.last[1] = at.Z();
            walk.placed = true;
        }
    }
    double Walked(const char* character) const
    {
        std::lock_guard<std::mutex> hold(m_walkLock);
        // A find is used instead of the index operator, so asking about a character that was never
        // spawned gives 0 and adds no entry that Stepped would then visit.
        auto it = m_walks.find(character);
        return it == m_walks.end() ? 0.0 : it->second.walked;
    }

private:
    // True once the costume has its five parts (or there is no one to tell).
    bool Dress(EntityID character)
    {
        // Returning true here ends the retries in Stepped, as no later step could resolve the
        // parts without these managers.
        if (!m_visuals || !m_logical)
            return true;
        const EntityID costume = m_logical->GetVisualsEntityID(character);
        // The logical entity may not have its visuals yet; false asks for another try on the next
        // step.
        if (costume == kNoEntity)
            return false;
        m_visuals->ResolveMissingParts(costume);
        const Game::Guests::GuestVisualParts* parts = m_visuals->Find(costume);
        // One part still missing is enough to give false, which keeps the character in the retry.
        return parts && std::all_of(std::begin(parts->partEntity), std::end(parts->partEntity),
                                    [](EntityID e) { return e != kNoEntity; });
    }
    struct Walk
    {
        EntityID entity = kNoEntity;
        bool dressed = false;
        // Set by the first sample; until then the last position holds no real point.
        bool placed = false;
        double last[2] = {0.0, 0.0};  // x, z
        double walked = 0.0;          // m on the ground
    };
    Game::Guests::GuestBrainComponentManager* m_brain;
    Game::Guests::GuestEntranceExitComponentManager* m_entrances;
    Game::Guests::GuestNameComponentManager* m_names;
    Game::Guests::GuestLogicalComponentManager* m_logical;
    Game::Guests::GuestVisualComponentManager* m_visuals;
    Game::Crowd::CrowdGoalComponentManager* m_goals;
    Game::Crowd::CrowdSimulation* m_crowd;
    TransformManager* m_transforms;
    Prefabs::PrefabManager* m_prefabs;
    Entity::EntityManagerImpl* m_entities;
    // Mutable so that the const Walked can take it as well.
    mutable std::mutex m_walkLock;
    std::map<std::string, Walk> m_walks;
};
} // namespace

// The adapters are members by value, so the addresses given to the managers hold exactly as long
// as this one allocation.
struct GameWorld::FacilityLinks
{
    ParkFacilityEntities entities;
    ParkFacilityGuests guests;
    RecordingVendorGraphs vendors;
    ParkStaffWorld staff;
};

void GameWorld::InitialiseFacilities()
{
    GameWorldManagers& m = m_gameManagers;
    ComponentManagerSet* set = GetComponentManagers();
    // A second call while the links exist does nothing, which keeps the pointers already handed
    // out valid.
    if (!set || m_facilityLinks)
        return;
    auto* transforms = static_cast<TransformManager*>(FindComponentManagerByName(*set, "Transform"));
    Prefabs::PrefabManager* prefabs = GetPrefabManager();
    Entity::EntityManagerImpl* entities = GetEntityManager();
    Messaging::Manager* messages = GetMessageManager();
    // The staff adapter holds a mutex and so can't be copied or moved. Each member is therefore
    // built in place from a temporary in the braces, and the initialisers must follow the order in
    // which the struct declares its members.
    m_facilityLinks = new (std::nothrow) FacilityLinks{ParkFacilityEntities(prefabs, entities),
                                                       ParkFacilityGuests(m, m_locomotionSettings), RecordingVendorGraphs(*this),
                                                       ParkStaffWorld(m, m_crowd, transforms, prefabs, entities)};
    if (!m_facilityLinks)
        return;
    FacilityLinks& l = *m_facilityLinks;
    Game::Crowd::CrowdLocomotionWorld* walkers = CrowdLocomotionWorldFace();
    Game::Crowd::CrowdAnimationFace* animation = CrowdAnimation();
    // The managers are optional, and each block sets up only what is present. The toilet and shop
    // blocks below pass on the queue manager even when it is null.
    if (m.freeformQueue)
    {
        m.freeformQueue->SetServices(messages, transforms, &l.entities);
        m.freeformQueue->Mover().Init(walkers, animation, m_locomotionSettings);
    }
    if (m.toiletInteraction)
    {
        m.toiletInteraction->SetServices(messages, transforms, m.freeformQueue, &l.guests);
        m.toiletInteraction->Mover().Init(walkers, animation, m_locomotionSettings);
    }
    if (m.shopInteraction)
    {
        m.shopInteraction->SetServices(messages, transforms, m.freeformQueue, &l.entities, &l.guests, &l.vendors, animation,
                                       m.staffData);
        m.shopInteraction->Mover().Init(walkers, animation, m_locomotionSettings);
    }
    NamedDatabaseManager* databases = m_options.databases;
    // The lambda copies the manager pointer, so it can outlive this function, and it looks the
    // database up by name at each call instead of fixing the result now.
    auto inventory = [databases]() -> NamedDatabase* {
        return databases ? databases->FindDatabase(fStringA("Inventory")) : nullptr;
    };
    if (m.shopInventory)
    {
        m.shopInventory->SetServices(nullptr, m.guestDestination);
        // The source is made when the factory is called, so the database isn't looked up during
        // this setup.
        m.shopInventory->SetSourceFactory([inventory] { return MakeDatabaseInventorySource(inventory()); });
    }
    if (m.guestInventoryVisuals)
        m.guestInventoryVisuals->SetServices(&l.entities, m.guestVisual);
    if (m.guestInventory)
    {
        m.guestInventory->SetServices(nullptr, messages, m.guestInventoryVisuals, m.guestLogical);
        m.guestInventory->SetDatabaseLookup(inventory);
    }
    if (m.guestBrain && m.freeformQueue)
    {
        // Groups join the freeform queues of the facilities that have one.
        Game::Attractions::FreeformQueueComponentManager* queues = m.freeformQueue;
        Game::Guests::GuestBrainLinks& links = m.guestBrain->Links();
        // The callbacks capture the local queue pointer by value. Capturing the local references
        // by reference would leave them dangling once this function returns.
        links.hasFreeformQueue = [queues](EntityID facility) { return queues->HasFreeformQueue(facility); };
        links.canAcceptGroup = [queues](EntityID facility, uint32_t members) { return queues->CanAcceptGroup(facility, members); };
        links.addGroupToFreeformQueue = [queues](EntityID facility, uint32_t group, const EntityID* members, uint32_t count,
                                                 int64_t token) {
            queues->AddGroupToQueue(facility, group, members, count, int32_t(token));
        };
    }
    if (m.guestBrain)
    {
        // Set apart from the queue callbacks, so the brain gets its inventories even in a world
        // without a freeform queue manager.
        m.guestBrain->Links().shopItems = m.shopInventory;
        m.guestBrain->Links().inventory = m.guestInventory;
    }
    if (m.staffDebugSpawner)
        m.staffDebugSpawner->SetServices(messages, &l.staff);
}

double GameWorld::CharacterWalked(const char* character) const
{
    // Gives 0 before the facilities are set up, after they are dropped, and for a null name.
    return m_facilityLinks && character ? m_facilityLinks->staff.Walked(character) : 0.0;
}

// Runs while the managers are still there (the unload drops the faces before it deletes them);
// later calls find nothing to drop.
void GameWorld::DropFacilities()
{
    if (!m_facilityLinks)
        return;
    GameWorldManagers& m = m_gameManagers;
    ComponentManagerSet* set = GetComponentManagers();
    auto* transforms = set ? static_cast<TransformManager*>(FindComponentManagerByName(*set, "Transform")) : nullptr;
    Messaging::Manager* messages = GetMessageManager();
    // The managers' removals still run after this: nothing of the faces may be reached then.
    if (m.freeformQueue)
    {
        // SetServices takes the full list at once, so the messages and transforms are passed again
        // to keep them, and only the adapter argument becomes null.
        m.freeformQueue->SetServices(messages, transforms, nullptr);
        // The mover got the walkers, animation and settings at setup, and each is cleared here
        // with the services.
        m.freeformQueue->Mover().Init(nullptr, nullptr, nullptr);
    }
    if (m.toiletInteraction)
    {
        m.toiletInteraction->SetServices(messages, transforms, m.freeformQueue, nullptr);
        m.toiletInteraction->Mover().Init(nullptr, nullptr, nullptr);
    }
    if (m.shopInteraction)
    {
        // The four nulls stand for the entity, guest and vendor adapters and the crowd animation;
        // the queue and staff data managers are kept.
        m.shopInteraction->SetServices(messages, transforms, m.freeformQueue, nullptr, nullptr, nullptr, nullptr, m.staffData);
        m.shopInteraction->Mover().Init(nullptr, nullptr, nullptr);
    }
    if (m.guestInventoryVisuals)
        m.guestInventoryVisuals->SetServices(nullptr, m.guestVisual);
    if (m.staffDebugSpawner)
        m.staffDebugSpawner->SetServices(GetMessageManager(), nullptr);
    if (m.guestBrain)
    {
        // The brain's links point at other managers and not at the adapters, yet they are cleared
        // too, so the brain can't call into a queue or inventory manager during the removals.
        Game::Guests::GuestBrainLinks& links = m.guestBrain->Links();
        links.shopItems = nullptr;
        links.inventory = nullptr;
        links.hasFreeformQueue = nullptr;
        links.canAcceptGroup = nullptr;
        links.addGroupToFreeformQueue = nullptr;
    }
    // This must stay last: the calls above are what remove the managers' pointers into this
    // object.
    delete m_facilityLinks;
    // The null makes a repeated drop return at once and lets InitialiseFacilities build the links
    // again.
    m_facilityLinks = nullptr;
}
