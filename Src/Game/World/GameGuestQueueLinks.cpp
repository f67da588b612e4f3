// The ride queues, the riders' reactions and the guests' save block in the park world: the queue
// and reaction managers' faces over the transforms, the guest managers, the station guest list and
// the ride rows, and the "GuestSerialisation" save client over the brain, the prefab manager and
// the queues. Links left empty answer as absent subsystems.
#include "Src/Game/World/GameWorld.h"

#include "Src/Game/Crowd/CrowdLocomotionSettings.h"
#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestDataComponentManager.h"
#include "Src/Game/Guests/GuestDestinationComponentManager.h"
#include "Src/Game/Guests/GuestLogicalComponentManager.h"
#include "Src/Game/Guests/GuestMessages.h"
#include "Src/Game/Guests/GuestNameComponentManager.h"
#include "Src/Game/Guests/GuestOnRideReactions.h"
#include "Src/Game/Guests/GuestQueueingComponentManager.h"
#include "Src/Game/Guests/GuestSaveGather.h"
#include "Src/Game/Guests/GuestSerialisation.h"
#include "Src/Game/Paths/PathGameServices.h"
#include "Src/Game/Paths/PathSystemComponentManager.h"
#include "Src/Game/Rides/RideComponentManager.h"
#include "Src/Game/Rides/RideEINComponentManager.h"
#include "Src/Game/Rides/RideMotionAnalysisComponentManager.h"
#include "Src/Game/Rides/StationGuestListComponentManager.h"
#include "Src/Game/Trains/TrackedRideEINComponentManager.h"
#include "Src/Game/World/GameProxyComponentManagers.h"
#include "data/prefab/EntityCreateParams.h"
#include "data/prefab/PrefabManager.h"
#include "data/prefab/PropertyValues.h"
#include "data/serialisation/WorldSerialisation.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/resource/ResourceContext.h"
#include "kestro/src/core/resource/ResourceReference.h"
#include "kestro/src/core/worlds/EngineComponentManagers.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>

// Connects the guest managers and the save system to the rest of the park through one bundle of
// adapter objects, QueueLinks. GameWorld builds the bundle once, hands its addresses and a few
// callbacks to the managers, and registers the save client on it. At run time a manager calls its
// adapter, which forwards to whichever park manager holds the answer. Loading goes the other way:
// saved groups and guests become brain records and queued entity requests. Teardown has to clear
// the links before it deletes the bundle, because the managers hold raw pointers into it.
KESTRO_LOG_CHANNEL(g_logRideReactionLinks, "Guests");

namespace
{
using namespace Game::Guests;

bool ReadWorldTransform(TransformManager* transforms, EntityID e, fTransformQ& out)
{
    // The tests run left to right, so a null manager or entity 0 returns false before any lookup
    // and leaves the output unwritten. Callers must check the result first.
    return transforms && e != 0 && transforms->FindWorldTransform(e, out);
}

void ReadAttributes(const GuestDataComponentManager* data, EntityID guest, uint8_t& gender, uint8_t& age)
{
    // Both outputs are written on every path: a guest without a data row, or a park without the
    // data manager, counts as gender 0 and age 2.
    const GuestDataSpec* d = data ? data->Find(guest) : nullptr;
    gender = d ? d->gender : 0;
    age = d ? d->age : 2;
}

// Holds the manager table by reference, so each call sees the table's current pointers, while the
// transform, prefab, message and locomotion pointers are copied once at construction and must
// outlive this object.
class ParkQueueingWorld final : public GuestQueueingWorld
{
public:
    ParkQueueingWorld(const GameWorldManagers& m, TransformManager* transforms, Prefabs::PrefabManager* prefabs,
                      Messaging::Manager* messages, const Game::Crowd::CrowdLocomotionSettings* locomotion)
        : m_m(m), m_transforms(transforms), m_prefabs(prefabs), m_messages(messages), m_locomotion(locomotion)
    {
    }

    void GroupMembers(uint32_t group, std::vector<EntityID>& out) override
    {
        // Cleared before the brain is tested, so a vector the caller reuses cannot keep the
        // previous group's members when there is no brain.
        out.clear();
        if (m_m.guestBrain)
            out = m_m.guestBrain->GetGroupGuests(group);
    }
    bool WorldTransform(EntityID entity, fTransformQ& out) override { return ReadWorldTransform(m_transforms, entity, out); }
    void SetTransform(EntityID guest, const fTransformQ& at) override
    {
        // The value is stored as the local transform, so it is a world placement only while the
        // guest has no parent.
        if (m_transforms)
            m_transforms->SetLocalTransform(guest, at);
    }
    void ClearParentKeepingWorld(EntityID guest) override
    {
        if (m_transforms)
            m_transforms->ClearParent(guest, true);
    }
    EntityID Visuals(EntityID guest) override { return m_m.guestLogical ? m_m.guestLogical->GetVisualsEntityID(guest) : 0; }
    void GuestAttributes(EntityID guest, uint8_t& gender, uint8_t& age) override
    {
        ReadAttributes(m_m.guestData, guest, gender, age);
    }
    bool BoardGroup(EntityID queue, uint32_t group, const std::vector<EntityID>& members) override
    {
        // Without a station guest list this is false, the same answer as a refused boarding. The
        // last argument is 0 here, while BoardAgain passes 1 for groups restored from a save.
        return m_m.stationGuestList && m_m.stationGuestList->TryBoardGroup(queue, group, members, 0);
    }
    void QueueRemoveComponent(EntityID guest) override
    {
        // The removal is queued with the prefab manager. The component name must stay the same as
        // the one QueueAddQueueing adds.
        if (m_prefabs)
            m_prefabs->QueueRemoveComponent(guest, "GuestQueueing");
    }
    void PostGroupAbandonedQueue(uint32_t group, EntityID queue) override
    {
        if (m_messages)
            GroupAbandonedQueueMessage::Post(*m_messages, int32_t(group), queue);
    }
    void LocomotionNames(uint8_t gender, uint8_t age, SymbolHandle out[4]) override
    {
        // The four names sit at positions 4 to 7 of the settings record, so out[0] takes Name(4)
        // and out[3] takes Name(7). Without settings all four become default handles.
        for (uint32_t i = 0; i < 4; ++i)
            out[i] = m_locomotion ? m_locomotion->Record(gender, age).Name(4 + i) : SymbolHandle();
    }

private:
    const GameWorldManagers& m_m;
    TransformManager* m_transforms;
    Prefabs::PrefabManager* m_prefabs;
    Messaging::Manager* m_messages;
    const Game::Crowd::CrowdLocomotionSettings* m_locomotion;
};

// A rider's sources up its transform parent chain: the ride (its one-byte value), the ratings
// row, the motion row (a proxy resolved to the entity it names), the coaster car's row and the
// statistics row.
class ParkReactionsWorld final : public OnRideReactionsWorld
{
public:
    ParkReactionsWorld(const GameWorldManagers& m, TransformManager* transforms) : m_m(m), m_transforms(transforms) {}

    void GuestAttributes(EntityID guest, uint8_t& gender, uint8_t& age) override
    {
        ReadAttributes(m_m.guestData, guest, gender, age);
    }
    RiderSources FindSources(EntityID guest) override
    {
        RiderSources s;
        if (!m_transforms)
            return s;
        // Needed beside s.rideFlag because a ride whose byte is 0 leaves the flag false. Without
        // it the walk could not tell that ride from no ride found yet, and one further up could
        // overwrite the answer.
        bool rideFound = false;
        // The cast is unchecked: the table's field must hold this proxy type or null.
        auto* proxy = static_cast<RideMotionAnalysisProxyComponentManager*>(m_m.rideMotionAnalysisProxy);
        // Starts at the guest's parent, not the guest, and ends when the parent is 0. Each source
        // comes from the nearest ancestor that has it, so they may come from different entities.
        // With guest, car and ride in a chain, the car can give the motion while the ride gives
        // the ratings.
        for (EntityID e = m_transforms->GetParentEntity(guest); e != 0; e = m_transforms->GetParentEntity(e))
        {
            if (!rideFound && m_m.ride && m_m.ride->HasRecord(e))
            {
                rideFound = true;
                s.rideFlag = m_m.ride->Record(e).specByte != 0;
            }
            Game::Rides::RideRatingRow ratings;
            // The row read here only proves that the entity has one. Just the entity is kept, and
            // ReadRatings fetches the values afresh when asked.
            if (!s.ratings && m_m.rideEIN && m_m.rideEIN->GetRow(e, ratings))
                s.ratings = e;
            if (!s.motion)
            {
                Game::Rides::RideMotionRecord motion;
                uint64_t named = 0;
                // A motion record on the entity itself wins over a proxy on the same entity. A
                // proxy holding 0 names nothing, so the search goes on to the next parent.
                if (m_m.rideMotionAnalysis && m_m.rideMotionAnalysis->GetRecord(e, motion))
                    s.motion = e;
                else if (proxy && proxy->Value(e, named) && named)
                    s.motion = EntityID(named);
            }
            if (!s.trackedRatings && m_m.trackedRideEIN && m_m.trackedRideEIN->HasRow(e))
                s.trackedRatings = e;
            // A serial of 0 is taken to mean that the entity has no statistics row.
            if (!s.statistics && m_m.guestOnRideReactionsStatsCollector &&
                m_m.guestOnRideReactionsStatsCollector->RowSerial(e) != 0)
                s.statistics = e;
        }
        return s;
    }
    bool ReadRatings(EntityID ride, float ratings[3], bool& valid) override
    {
        Game::Rides::RideRatingRow row;
        // On failure neither the ratings nor the valid flag is touched, so the caller's earlier
        // values remain.
        if (!m_m.rideEIN || !m_m.rideEIN->GetRow(ride, row))
            return false;
        for (int i = 0; i < 3; ++i)
            ratings[i] = row.effective[i];
        valid = true;
        return true;
    }
    bool ReadMotion(EntityID source, float motion[3]) override
    {
        Game::Rides::RideMotionRecord record;
        // This also fails when a proxy named an entity that has no motion record, since
        // FindSources does not check the named entity. The output is then left as it was.
        if (!m_m.rideMotionAnalysis || !m_m.rideMotionAnalysis->GetRecord(source, record))
            return false;
        motion[0] = record.localAcceleration.X();
        motion[1] = record.localAcceleration.Y();
        motion[2] = record.localAcceleration.Z();
        return true;
    }
    // A coaster car's reaction input stands for the ratings, its local acceleration for the motion.
    bool ReadTrackedRatings(EntityID car, float ratings[3], float motion[3]) override
    {
        // Outputs takes the motion before the ratings, the reverse of this method's own order.
        // Both are float arrays, so the compiler would not catch a swap.
        return m_m.trackedRideEIN && m_m.trackedRideEIN->Outputs(car, motion, ratings);
    }

private:
    const GameWorldManagers& m_m;
    TransformManager* m_transforms;
};

// What the guests' save block reads of the park and how it brings the guests back.
class ParkGuestSaveWorld final : public GuestSaveWorld
{
public:
    ParkGuestSaveWorld(const GameWorldManagers& m, TransformManager* transforms, Prefabs::PrefabManager* prefabs,
                       Entity::EntityManagerImpl* entities)
        : m_m(m), m_transforms(transforms), m_prefabs(prefabs), m_entities(entities)
    {
    }

    void Gather(GuestSaveData& out) override;
    // Without an entity manager each token is 0, so tokens are then not distinct.
    uint64_t NewToken() override { return m_entities ? m_entities->TakeRequestToken() : 0; }
    uint32_t AllocateGroup(const GuestSaveGroupRecord& group) override;
    EntityID QueueCreateGuest(const GuestSaveRecord& guest, uint32_t group, uint64_t token) override;
    void QueueAddQueueing(EntityID guest, uint32_t group, EntityID queue, const QueueGroupSavedState& g,
                          const QueuedGuestSavedState& s, uint64_t token) override;
    void BoardAgain(EntityID station, uint32_t group, const std::vector<EntityID>& members) override
    {
        if (m_m.stationGuestList)
            m_m.stationGuestList->TryBoardGroup(station, group, members, 1);
    }
    bool SeatAgain(EntityID station, uint32_t group, const std::vector<EntityID>& members,
                   const std::vector<RiderSeatSavedState>& seats) override
    {
        if (!m_m.stationGuestList)
            return false;
        // Built in step with the saved seats, one entry each in the same order, so positions still
        // match. A rider seated on train 7 at place 3 gives {7, 3}, and one not seated gives
        // {kNoEntity, 0} whatever train and place the save holds.
        std::vector<Game::Rides::StationGuestListComponentManager::RiderSeat> at;
        for (const RiderSeatSavedState& seat : seats)
            at.push_back({seat.seated ? seat.train : kNoEntity, seat.seated ? seat.place : 0u});
        return m_m.stationGuestList->SeatGroupAgain(station, group, members, at);
    }
    EntityID FindShopAt(const float place[3]) override { return FindShopAtSavedPlace(m_m.guestDestination, place); }

    // The saved states the restored members' specifications point at, kept until the world goes.
    std::vector<std::unique_ptr<QueueGroupSavedState>> groupStates;
    // Each state has its own allocation, so its address holds when the vector grows. That matters
    // because the queueing specifications keep raw pointers to these objects. Entries are only
    // appended, one to each list per QueueAddQueueing call.
    std::vector<std::unique_ptr<QueuedGuestSavedState>> guestStates;

private:
    const GameWorldManagers& m_m;
    TransformManager* m_transforms;
    Prefabs::PrefabManager* m_prefabs;
    Entity::EntityManagerImpl* m_entities;
};

void ParkGuestSaveWorld::Gather(GuestSaveData& out)
{
    // Reset before the early return, so a park without a brain or guest serialisation yields an
    // empty save and not the caller's old data.
    out = GuestSaveData{};
    if (!m_m.guestBrain || !m_m.guestSerialisation)
        return;
    GuestSaveSources sources;
    sources.brain = m_m.guestBrain;
    sources.data = m_m.guestData;
    sources.names = m_m.guestName;
    sources.queueing = m_m.guestQueueing;
    sources.destinations = m_m.guestDestination;
    // The callback captures nothing and receives its manager as an untyped context pointer. The
    // context assigned below must therefore be exactly the type this casts to. A null one is fine
    // here, because ReadWorldTransform tests it.
    sources.worldTransform = [](void* transforms, EntityID guest, fTransformQ& t) {
        return ReadWorldTransform(static_cast<TransformManager*>(transforms), guest, t);
    };
    sources.transformContext = m_transforms;
    sources.riderSeat = [](void* stations, EntityID guest, EntityID& train, uint32_t& place) {
        Game::Rides::StationGuestListComponentManager::RiderSeat seat;
        // Calls straight through the context, with no null test of its own.
        if (!static_cast<const Game::Rides::StationGuestListComponentManager*>(stations)->FindRiderSeat(guest, seat))
            return false;
        train = seat.train;
        place = seat.place;
        return true;
    };
    sources.seatContext = m_m.stationGuestList;
    // The seat callback would dereference a null station list, so it is withdrawn altogether when
    // there is none.
    if (!m_m.stationGuestList)
        sources.riderSeat = nullptr;
    GatherGuestSave(sources, m_m.guestSerialisation->Guests(), out);
}

uint32_t ParkGuestSaveWorld::AllocateGroup(const GuestSaveGroupRecord& saved)
{
    GuestBrainComponentManager* brain = m_m.guestBrain;
    if (!brain)
        return 0;
    // The group gets a fresh id, which need not equal the one it had when saved. Callers must use
    // the returned id for the group's guests and queue entries.
    const uint32_t id = brain->AllocateGroup();
    if (GuestGroupRecord* g = brain->Group(id))
    {
        g->cashInHand = saved.cashInHand;
        g->cashInReserve = saved.cashInReserve;
        // Not read from the save: it is set to 1 for each restored group, next to the cash amounts
        // just copied in.
        g->keepsCash = 1;
        g->timeInPark = saved.timeInPark;
        g->stayFactor = saved.stayFactor;
        g->spendingFactor = saved.spendingFactor;
        g->behaviour = saved.behaviour;
        g->endeavour = saved.endeavour;
        g->target = saved.target;
        // Groups whose saved target was placed as a shop are also reported to the brain, under the
        // new id and with the same target.
        if (saved.shopPlaced)
            brain->NoteLoadedShopGroup(id, saved.target);
    }
    return id;
}

EntityID ParkGuestSaveWorld::QueueCreateGuest(const GuestSaveRecord& guest, uint32_t group, uint64_t token)
{
    if (!m_prefabs)
        return 0;
    // Property names are plain strings that have to match what the guest prefab's components read.
    // GroupID takes the newly allocated group passed in, not anything from the guest's record.
    auto* values = new Prefabs::PropertyValues();
    values->SetInteger("Gender", guest.gender);
    values->SetInteger("Age", guest.age);
    values->SetInteger("Ethnicity", guest.ethnicity);
    values->SetInteger("GroupType", guest.groupType);
    values->SetInteger("GroupPos", guest.groupPos);
    values->SetInteger("VoiceActor", guest.voiceActor);
    values->SetInteger("GroupID", group);
    values->SetInteger("VisualsSeed", int64_t(guest.visualsSeed));
    values->SetInteger("NameSeed", int64_t(guest.nameSeed));
    // The tolerance array has a fixed order: minimum intensity, maximum intensity, comfortable
    // nausea, tolerable nausea.
    values->SetFloat("MinRideIntensity", guest.rideTolerances[0]);
    values->SetFloat("MaxRideIntensity", guest.rideTolerances[1]);
    values->SetFloat("MaxRideNauseaComfortable", guest.rideTolerances[2]);
    values->SetFloat("MaxRideNauseaTolerable", guest.rideTolerances[3]);
    Prefabs::EntityCreateParams request;
    request.prefabName = fStringA("Guest");
    request.propertyValues = values;
    request.position = guest.transform.position;
    request.orientation = guest.transform.orientation;
    request.hasTransform = 1;
    request.token = int64_t(token);
    const EntityID id = m_prefabs->QueueCreateEntity(request);
    // Has to follow the queue call, which still reads the request and its property values.
    request.Release();
    // The needs are not among the properties. They go to the brain under the id the queue call
    // returned, and an id of 0 means there is no guest to attach them to.
    if (id && m_m.guestBrain)
        m_m.guestBrain->SetLoadedNeeds(id, guest.needs);
    return id;
}

void ParkGuestSaveWorld::QueueAddQueueing(EntityID guest, uint32_t group, EntityID queue, const QueueGroupSavedState& g,
                                          const QueuedGuestSavedState& s, uint64_t token)
{
    if (!m_prefabs)
        return;
    // Both states are copied because the parameters are the caller's references, while the
    // component specification carries only pointers and is used after this call has queued it.
    groupStates.push_back(std::make_unique<QueueGroupSavedState>(g));
    guestStates.push_back(std::make_unique<QueuedGuestSavedState>(s));
    GuestQueueingComponentManager::Spec spec;
    spec.groupId = int32_t(group);
    spec.queue = queue;
    spec.group = groupStates.back().get();
    spec.guest = guestStates.back().get();
    Prefabs::ComponentParams* params = Prefabs::ComponentParams::NewWithBlock(sizeof(spec));
    // Copies the specification byte for byte, pointers included but not what they point at. Spec
    // must therefore stay trivially copyable, and the two states must stay alive in the lists
    // above.
    std::memcpy(params->Block(), &spec, sizeof(spec));
    m_prefabs->QueueAddComponent(guest, "GuestQueueing", params, int64_t(token));
}
} // namespace

// Managers and the save registry hold addresses of these members, so the object must stay where it
// was allocated for as long as it is linked.
struct GameWorld::QueueLinks
{
    ParkQueueingWorld queueing;
    ParkReactionsWorld reactions;
    ParkGuestSaveWorld save;
    // Bound to the save member of this same object, which is declared earlier and so is built
    // before the client and destroyed after it.
    GuestSerialisationClient client{save};
    // Set once the client has been registered, so that teardown unregisters only what was
    // registered here.
    bool registered = false;
};

void GameWorld::InitialiseQueueingAndReactions()
{
    GameWorldManagers& m = m_gameManagers;
    ComponentManagerSet* set = GetComponentManagers();
    // A second call while the links exist does nothing, so the managers are never pointed at a new
    // bundle while the old one is still in use.
    if (!set || m_queueLinks)
        return;
    auto* transforms = static_cast<TransformManager*>(FindComponentManagerByName(*set, "Transform"));
    Messaging::Manager* messages = GetMessageManager();
    // The adapters are built directly in place, and client takes its default initialiser from the
    // struct. If the allocation fails, the pointer is null and no manager is linked.
    m_queueLinks = new (std::nothrow) QueueLinks{
        ParkQueueingWorld(m, transforms, GetPrefabManager(), messages, m_locomotionSettings),
        ParkReactionsWorld(m, transforms), ParkGuestSaveWorld(m, transforms, GetPrefabManager(), GetEntityManager())};
    if (!m_queueLinks)
        return;
    QueueLinks& l = *m_queueLinks;
    if (GuestQueueingComponentManager* queueing = m.guestQueueing)
    {
        queueing->GetLinks().world = &l.queueing;
        queueing->GetLinks().animation = CrowdAnimation();
        // The brain's callback holds the queueing manager's raw pointer, so it is set only when
        // both exist, and DropQueueingAndReactions clears it.
        if (GuestBrainComponentManager* brain = m.guestBrain)
            brain->Links().canGroupJoinQueue = [queueing](EntityID queue, uint32_t members) {
                return queueing->CanGroupJoinQueue(queue, members);
            };
    }
    // Groups find a ride by the crowd goal at its queue's start and walk to it.
    if (m.pathSystem && m.pathSystem->GameServices())
    {
        GuestDestinationComponentManager* destinations = m.guestDestination;
        m.pathSystem->GameServices()->SetQueueStartGoalHandler([destinations](EntityID station, EntityID goal) {
            // Only a station that already has a destination record is updated. The same entity
            // becomes both the goal and the arrival point, so the two stay in agreement.
            if (destinations && destinations->FindDestination(station))
            {
                destinations->SetGoalEntity(station, goal);
                destinations->SetArrivalEntity(station, goal);
            }
        });
    }
    if (GuestOnRideReactionsComponentManager* reactions = m.guestOnRideReactions)
    {
        GuestOnRideReactionsComponentManager::Links& r = reactions->GetLinks();
        r.world = &l.reactions;
        r.animation = CrowdAnimation();
        r.statistics = m.guestOnRideReactionsStatsCollector;
        // One error per set name the settings lack (every rider naming it would report it again).
        auto reported = std::make_shared<std::set<std::string>>();
        // The name set is held by a shared pointer, so copies of this callback still share one
        // record of what has been reported. Inserting a name already present returns false, which
        // ends the call before logging.
        r.contentError = [reported](const char* set) {
            if (!reported->insert(set).second)
                return;
            fLogError(g_logRideReactionLinks, "Guests",
                      "GuestOnRideReactions: the \"Default\" GuestOnRideAnimSettings resource holds no reaction set \"%s\"; "
                      "its riders will not react",
                      set);
        };
        // The sets stay with the content the world keeps loaded.
        const GuestOnRideAnimSettings* settings = nullptr;
        if (ResourceContext* context = GetResourceContext())
        {
            ResourceReference resource{fStringA("Default:guestonrideanimsettings"), context};
            settings = static_cast<const GuestOnRideAnimSettings*>(resource.Data());
        }
        // Without the resource the links set above remain in place, and only the reaction sets
        // stay unbuilt.
        if (settings)
            reactions->Sets().Build(ReactionSetEntries(*settings));
        else
            fLogError(g_logRideReactionLinks, "Guests",
                      "GuestOnRideReactions: no \"Default\" GuestOnRideAnimSettings resource; riders will not react");
    }
    // The message manager is captured as it was at initialisation and tested on each call, so
    // changes are dropped quietly when there is none.
    if (GuestOnRideReactionsStatsCollectorComponentManager* stats = m.guestOnRideReactionsStatsCollector)
        stats->PostStatsChanged() = [messages](const GuestOnRideReactionsStatsChangedMessage& changed) {
            if (messages)
                RideReactionStatsMessage::Post(*messages, changed.ride, changed.counts, changed.changed);
        };
    // Registered only when the park has guest serialisation and the world has a serialisation
    // service. The registry receives the address of the bundle's client.
    if (m.guestSerialisation && GetSerialisation())
    {
        GetSerialisation()->RegisterClient(GuestSerialisationClient::kName, GuestSerialisationClient::kVersion, &l.client);
        l.registered = true;
    }
}

int64_t GameWorld::CompleteGuestSerialisationLoad()
{
    // Returns -1 when the links were never built or have been dropped; otherwise the client's own
    // result is passed on.
    return m_queueLinks ? m_queueLinks->client.CompleteLoad() : -1;
}

void GameWorld::GatherSavedGuests(GuestSaveData& out) const
{
    // Cleared here as well as in Gather, because without links Gather is not reached and the
    // caller must still get an empty result.
    out = GuestSaveData{};
    if (m_queueLinks)
        m_queueLinks->save.Gather(out);
}

void GameWorld::DropQueueingAndReactions()
{
    if (!m_queueLinks)
        return;
    GameWorldManagers& m = m_gameManagers;
    // The client goes first, while the bundle it lives in still exists. The service is tested
    // again because it may be gone by now.
    if (m_queueLinks->registered && GetSerialisation())
        GetSerialisation()->UnregisterClient(GuestSerialisationClient::kName);
    // Assigning a default Links resets the whole structure at once, including the animation
    // pointer as well as the adapter.
    if (m.guestQueueing)
        m.guestQueueing->GetLinks() = GuestQueueingComponentManager::Links{};
    if (m.guestOnRideReactions)
        m.guestOnRideReactions->GetLinks() = GuestOnRideReactionsComponentManager::Links{};
    if (m.guestOnRideReactionsStatsCollector)
        m.guestOnRideReactionsStatsCollector->PostStatsChanged() = nullptr;
    if (m.guestBrain)
        m.guestBrain->Links().canGroupJoinQueue = nullptr;
    // The handler captured the destination manager's raw pointer, so it is cleared along with the
    // others.
    if (m.pathSystem && m.pathSystem->GameServices())
        m.pathSystem->GameServices()->SetQueueStartGoalHandler(nullptr);
    // Comes after all the links are cleared. It also frees the saved queue states, so no queueing
    // specification may be read through its pointers afterwards.
    delete m_queueLinks;
    // With the pointer null, a repeated drop returns early and the links can be initialised again.
    m_queueLinks = nullptr;
}
