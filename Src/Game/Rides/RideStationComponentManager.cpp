// Ride stations, their gates and their queue connections.
#include "Src/Game/Rides/RideStationComponentManager.h"

#include "Src/Game/Guests/AttractionOpenState.h"
#include "Src/Game/Paths/PathJoinPartComponentManager.h"
#include "Src/Game/Rides/RideComponentManager.h"
#include "Src/Game/Rides/RideJoinParts.h"
#include "Src/Game/Rides/Messages/RideMessages.h"
#include "Src/Game/Rides/RideTransforms.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/world/MessagingManager.h"

#include <iterator>

namespace Game::Rides
{
namespace
{
// Keeps one entry per station, with the ride it serves and an edit token holding its entrance and
// exit gates, and carries gates through creation, placing and removal. Creating a gate entity only
// queues a request; Update later sees it completed and places the gate, and it also works off
// removals and the preview. Placing a gate and connecting a queue booth both feed the ride's
// entrance and exit counts in the open states. The entries and pending lists are shared under
// m_lock, which is recursive because methods holding it call others that take it.
const fVector3 kStationZero(0.0f, 0.0f, 0.0f, 0.0f);
} // namespace

RideStationComponentManager::RideStationComponentManager() : ComponentManagerBase(fStringA("RideStation")) {}

RideStationComponentManager::~RideStationComponentManager() = default;

// Fills only the links that are still null, so those given through SetLinks before this call are
// kept. A manager that is missing from the set, or is of another type, leaves its link null, and
// the code using that link skips its part.
void RideStationComponentManager::Init(ComponentManagerSet* set, World*, ScriptContextProvider*)
{
    if (!m_messaging)
        m_messaging = GetMessagingManager();
    if (set)
    {
        if (!m_openStates)
            m_openStates = dynamic_cast<Game::Guests::AttractionOpenStateComponentManager*>(
                set->FindManager(fStringA("AttractionOpenState")));
        if (!m_rides)
            m_rides = dynamic_cast<RideComponentManager*>(set->FindManager(fStringA("Ride")));
        if (!m_joins)
            m_joins = dynamic_cast<Game::PathsLib::PathJoinPartComponentManager*>(set->FindManager(fStringA("PathJoinPart")));
    }
    ConnectHandlers();
}

// Without messaging, or when the message type is not registered, no handler is attached and booth
// and queue connections are never reported to this manager.
void RideStationComponentManager::ConnectHandlers()
{
    if (!m_messaging)
        return;
    const MessageTypeInfo* type = m_messaging->FindType(RideQueueUpdatedMessage::kCode);
    if (!type)
        return;
    RegisterMessageHandler(type->typeIndex,
                           Messaging::MakeReceiver([this](const Messaging::MessageBatch& b) { OnRideQueueUpdated(b); }),
                           Messaging::ReceiverKind::Any);
}

void RideStationComponentManager::SetLinks(Messaging::Manager* messaging,
                                           Game::Guests::AttractionOpenStateComponentManager* openStates,
                                           RideComponentManager* rides)
{
    m_messaging = messaging;
    m_openStates = openStates;
    m_rides = rides;
}

// Drops the pending steps without placing or destroying their gates. The preview's completion view
// is released only when a preview is waiting, and its token is reset so that a later Update does
// not look for it.
void RideStationComponentManager::Shutdown()
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (m_previewToken != kNoRequest)
    {
        m_previewDone.Release();
        m_previewToken = kNoRequest;
    }
    m_creations.clear();
    m_removals.clear();
    m_entries.clear();
}

bool RideStationComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& row : batch)
    {
        RideStationSpec spec;
        // A row without a spec keeps the defaults of RideStationSpec.
        if (row.spec)
            spec = *static_cast<const RideStationSpec*>(row.spec);
        if (!InitStation(row.entity, spec))
            return false;
    }
    return true;
}

// A station without a ride path, or without entity services to resolve it, counts as its own ride.
// The path is resolved before the lock is taken and the ride manager is told after it is released.
// For a station that already has an entry, the flag and ride are overwritten and the token stays.
bool RideStationComponentManager::InitStation(EntityID station, const RideStationSpec& spec)
{
    EntityID ride = station;
    if (m_services && spec.ridePath && spec.ridePath[0])
        ride = m_services->FindEntityByPath(station, spec.ridePath);
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        Entry& e = m_entries[station];
        e.flag = spec.flag;
        e.ride = ride;
    }
    if (m_rides)
        m_rides->AddStation(ride, station);
    return true;
}

void RideStationComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    for (EntityID station : entities)
    {
        // Ride and token are taken out of the entry under the lock, and the other managers are
        // called once it is released. A station listed twice is skipped the second time, because
        // its entry is already gone.
        EntityID ride = kNoEntity;
        StationTokenRef token;
        {
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            auto it = m_entries.find(station);
            if (it == m_entries.end())
                continue;
            ride = it->second.ride;
            token = std::move(it->second.token);
            m_entries.erase(it);
        }
        // The token still holds the id its join part goes by, which is why it was moved out of the
        // entry before the erase; -1 means there is none to remove.
        if (m_joins && token && token->Id() != -1)
            m_joins->RemoveJoinPart(EntityID(token->Id()));
        if (m_rides && ride != kNoEntity)
            m_rides->RemoveStation(ride, station);
    }
}

// Gives the stored ride as it is, and kNoEntity for an unknown station, where RideOf falls back to
// the station itself.
EntityID RideStationComponentManager::RideOfEntry(EntityID station) const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    auto it = m_entries.find(station);
    return it == m_entries.end() ? kNoEntity : it->second.ride;
}

// Takes no lock: SetGatePlaced and OnRideQueueUpdated call it with m_lock held. A station that has
// no entry or no ride stands for its own ride, so the open-state counts always get an entity to go
// to.
EntityID RideStationComponentManager::RideOf(EntityID station) const
{
    auto it = m_entries.find(station);
    return it == m_entries.end() || it->second.ride == kNoEntity ? station : it->second.ride;
}

// Body of the token queries below. It returns from the calling method, so the caller must already
// hold m_lock, and expr reads the token through t. An unknown station and a station without a
// token both give the absent value.
#define RIDE_STATION_TOKEN_QUERY(name, expr, absent)                      \
    auto it = m_entries.find(station);                                    \
    if (it == m_entries.end() || !it->second.token)                       \
        return absent;                                                    \
    const RideStationEditToken& t = *it->second.token;                    \
    return expr;

bool RideStationComponentManager::HasEntranceGate(EntityID station) const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    RIDE_STATION_TOKEN_QUERY(entrance, bool(t.entrance), false)
}

bool RideStationComponentManager::HasExitGate(EntityID station) const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    RIDE_STATION_TOKEN_QUERY(exit, bool(t.exit), false)
}

bool RideStationComponentManager::HasConnectedEntranceBooth(EntityID station) const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    RIDE_STATION_TOKEN_QUERY(booth, t.connectedBooth != kNoEntity, false)
}

bool RideStationComponentManager::HasConnectedQueue(EntityID station) const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    RIDE_STATION_TOKEN_QUERY(queue, t.hasConnectedQueue != 0, false)
}

EntityID RideStationComponentManager::GetEntranceGateEntity(EntityID station) const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    RIDE_STATION_TOKEN_QUERY(entranceEntity, t.entrance ? t.entrance->gateEntity : kNoEntity, kNoEntity)
}

EntityID RideStationComponentManager::GetExitGateEntity(EntityID station) const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    RIDE_STATION_TOKEN_QUERY(exitEntity, t.exit ? t.exit->gateEntity : kNoEntity, kNoEntity)
}
#undef RIDE_STATION_TOKEN_QUERY

// True as soon as the component was added, even while the station has no token yet; the token
// queries above need both.
bool RideStationComponentManager::HasEntry(EntityID station) const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_entries.count(station) != 0;
}

// Returns a counted reference, so the token stays alive after the lock is released even if the
// station is removed. It is empty for an unknown station or one that has no token.
StationTokenRef RideStationComponentManager::GetRideStationEditToken(EntityID station) const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    const auto found = m_entries.find(station);
    return found != m_entries.end() ? found->second.token : StationTokenRef();
}

// Copies the exit gate's transform under the lock and asks the entity services for the station's
// only after releasing it. With no rotations, an exit gate at (5, 0, 0) on a station at (100, 10,
// 0) gives the point (105, 10, 2). Without an exit gate the result is the identity transform.
fTransformQ RideStationComponentManager::GetGuestTeleportPointTransform(EntityID station) const
{
    fTransformQ gate;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        auto it = m_entries.find(station);
        if (it == m_entries.end() || !it->second.token || !it->second.token->exit)
            return IdentityTransform();
        gate = it->second.token->exit->transform;
    }
    // 2 m along the exit gate's local +z, carried through the station's world transform: a tracked
    // ride's station sits below its track, and the point is where guests stand in the world.
    const fVector3 point = AddVectors(gate.position, RotateVector(gate.orientation, fVector3(0.0f, 0.0f, 2.0f, 0.0f)));
    const fTransformQ s = m_services ? m_services->GetWorldTransform(station) : IdentityTransform();
    fTransformQ out;
    out.orientation = MultiplyQuaternions(s.orientation, gate.orientation);
    out.position = AddVectors(s.position, RotateVector(s.orientation, point));
    return out;
}

// Queues the gate's entity under the station and returns false when nothing was queued. An unknown
// prefab also clears the gate's entity and owner, so that nothing later treats it as existing. The
// entity is not ready on return: callers keep the token and ask HaveRequestsCompleted.
bool RideStationComponentManager::CreateGateEntity(RideEntranceExitEditToken& gate, EntityID parent, int64_t token)
{
    if (!m_services || !m_services->HasPrefab(gate.name))
    {
        gate.gateEntity = kNoEntity;
        gate.owner = kNoEntity;
        return false;
    }
    RideEntityRequest r;
    r.prefab = gate.name;
    r.entityName = fStringA(gate.accessType == kGateEntrance ? "EntranceGate" : "ExitGate");
    r.parent = parent;
    r.transform = gate.transform;
    r.token = token;
    // A gate that already has an id asks for that same id again, so whatever refers to it by id
    // stays valid when the entity is made anew.
    r.preassigned = gate.gateEntity;
    const EntityID id = m_services->QueueCreateEntity(r);
    if (gate.gateEntity == kNoEntity)
        gate.gateEntity = id;
    return id != kNoEntity;
}

// Creates the gate's entity without putting the gate on the station's token or marking it placed.
// Only one preview is tracked: a later call replaces the waiting view and token.
void RideStationComponentManager::PreviewAddGate(RideStationEditToken& station, RideEntranceExitEditToken& gate,
                                                 Kestro::Undo::CompletionView done)
{
    gate.transform.orientation = fQuaternion::Identity();
    // Holds the new entity 1000 m below the station's origin, out of sight until it is given a
    // real position.
    gate.transform.position = fVector3(0.0f, -1000.0f, 0.0f, 0.0f);
    const int64_t token = m_services ? m_services->TakeRequestToken() : kNoRequest;
    // On failure done goes out of scope here, and with it the step's view.
    if (!CreateGateEntity(gate, station.stationEntity, token))
        return;
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_previewDone = std::move(done);
    m_previewToken = token;
}

// Puts the gate on the station's token at once but leaves the placing to Update. A gate that
// already has an entity, such as a previewed one, queues no request; its token stays kNoRequest
// and the next Update places it without waiting.
void RideStationComponentManager::AddGate(RideStationEditToken& station, RideEntranceExitEditToken& gate,
                                          const fTransformQ& transform, Kestro::Undo::CompletionView done)
{
    int64_t token = kNoRequest;
    if (gate.gateEntity == kNoEntity)
    {
        token = m_services ? m_services->TakeRequestToken() : kNoRequest;
        gate.transform = transform;
        if (!CreateGateEntity(gate, station.stationEntity, token))
            return;  // the step completes as its view goes
    }
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_creations.push_back(PendingCreation{std::move(done), token, GateTokenRef(&gate)});
    // Tested as bits, so a gate that serves as both entrance and exit fills both places of the
    // station's token.
    if (gate.accessType & kGateEntrance)
        station.SetEntranceToken(&gate);
    if (gate.accessType & kGateExit)
        station.SetExitToken(&gate);
    // Needed for a gate that already had its entity, since the branch above is skipped for it and
    // PlaceGate reads the transform from the gate.
    gate.transform = transform;
}

// Only queues the removal. Update picks the gate up in one pass and destroys its entity in a later
// one; the entry's reference keeps the gate alive until then.
void RideStationComponentManager::RemoveGate(RideEntranceExitEditToken& gate, Kestro::Undo::CompletionView done)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    m_removals.push_back(PendingRemoval{std::move(done), GateTokenRef(&gate), 0});
}

// Clears the owner as well, so the gate no longer leads to its station. Whatever needs the station
// through gate.owner has to run before this.
void RideStationComponentManager::DestroyGateEntity(RideEntranceExitEditToken& gate)
{
    if (m_services && gate.gateEntity != kNoEntity)
        m_services->DestroyEntity(gate.gateEntity);
    gate.gateEntity = kNoEntity;
    gate.owner = kNoEntity;
}

// Moves the entity, marks the gate placed with its messages and counts, then registers the
// station's join parts. The join parts come last so that they see the gate already placed. The
// token is copied under the lock and used after it, which keeps it alive during the call.
void RideStationComponentManager::PlaceGate(RideEntranceExitEditToken& gate)
{
    if (m_services && gate.gateEntity != kNoEntity)
        m_services->SetLocalTransform(gate.gateEntity, gate.transform);
    SetGatePlaced(gate, true);
    // The station's join parts follow its placed gates.
    StationTokenRef station;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        auto it = m_entries.find(gate.owner);
        if (it != m_entries.end())
            station = it->second.token;
    }
    if (m_joins && station)
        RegisterStationJoinParts(*m_joins, *station);
}

void RideStationComponentManager::PickUpGate(RideEntranceExitEditToken& gate) { SetGatePlaced(gate, false); }

// Shared end of PlaceGate and PickUpGate. The message goes out on every call, while the open-state
// counts move only when the placed byte changes. The byte must therefore be compared before it is
// overwritten.
void RideStationComponentManager::SetGatePlaced(RideEntranceExitEditToken& gate, bool placed)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    auto it = m_entries.find(gate.owner);
    const RideStationEditToken* station = it == m_entries.end() ? nullptr : it->second.token.Get();
    const EntityID ride = RideOf(gate.owner);
    // The counters follow the placed byte, so a gate placed or picked up twice counts once.
    const bool changed = (gate.placed != 0) != placed;
    gate.placed = placed ? 1 : 0;
    const int32_t kind = placed ? kGatePlaced : kGatePickedUp;
    // A picked-up gate has no target, so its message carries the zero vector.
    const fVector3 target = placed ? gate.transform.position : kStationZero;
    if (gate.accessType & kGateEntrance)
    {
        if (m_messaging)
            EntranceExitPickedUpPlacedMessage::Post(*m_messaging, gate.owner, gate.gateEntity, kPlaceableEntrance, kind,
                                                    target);
        // An entrance counts only while a booth is connected. If the booth comes after the gate
        // was placed, OnRideQueueUpdated does the counting instead.
        if (changed && station && station->connectedBooth != kNoEntity && m_openStates)
            placed ? m_openStates->AddEntrance(ride) : m_openStates->RemoveEntrance(ride);
    }
    if (gate.accessType & kGateExit)
    {
        if (m_messaging)
            EntranceExitPickedUpPlacedMessage::Post(*m_messaging, gate.owner, gate.gateEntity, kPlaceableExit, kind,
                                                    target);
        // An exit needs no booth: placing it is enough to count it.
        if (changed && m_openStates)
            placed ? m_openStates->AddExit(ride) : m_openStates->RemoveExit(ride);
    }
}

// Placing again at the new transform is enough. A gate that is already placed keeps its counts and
// only its message is posted again.
void RideStationComponentManager::MoveGate(RideEntranceExitEditToken& gate, const fTransformQ& transform)
{
    gate.transform = transform;
    PlaceGate(gate);
}

// Attaches the token to the station's entry, making the entry if there is none, and queues the
// gates' entities under one shared token. A gate whose entity cannot be queued is dropped from the
// station. Nothing is placed here; QueueStationGatePlacements with the same token lets Update do
// that.
void RideStationComponentManager::CreateStationGates(RideStationEditToken& station, int64_t token)
{
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        m_entries[station.stationEntity].token.Reset(&station);
    }
    if (station.entrance && !CreateGateEntity(*station.entrance, station.stationEntity, token))
        station.SetEntranceToken(nullptr);
    // A gate serving as both entrance and exit has had its entity queued above and must not get a
    // second one.
    if (station.exit && station.exit != station.entrance.Get() &&
        !CreateGateEntity(*station.exit, station.stationEntity, token))
        station.SetExitToken(nullptr);
}

// Each entry holds its own copy of done. A gate that is both entrance and exit is queued twice and
// so placed twice, which leaves the counts right because they follow the change of the placed
// byte.
void RideStationComponentManager::QueueStationGatePlacements(RideStationEditToken& station,
                                                             Kestro::Undo::CompletionView done, int64_t token)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (station.entrance)
        m_creations.push_back(PendingCreation{done, token, station.entrance});
    if (station.exit)
        m_creations.push_back(PendingCreation{done, token, station.exit});
}

void RideStationComponentManager::PlaceStationGates(RideStationEditToken& station)
{
    // References held across the calls: a gate may be replaced on the token meanwhile.
    const GateTokenRef in = station.entrance, out = station.exit;
    if (in)
        PlaceGate(*in);
    if (out && out != in)
        PlaceGate(*out);
}

// With the booth gone, placing or picking up the entrance no longer changes the ride's entrance
// count until a queue message brings a booth again.
void RideStationComponentManager::ClearConnection(RideStationEditToken& station)
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    station.connectedBooth = kNoEntity;
    station.hasConnectedQueue = 0;
}

void RideStationComponentManager::Update()
{
    // The entity manager's add stages call into this manager with their own lock held, so the
    // entity services (request completion, entity removal, transforms) are never asked while this
    // manager's lock is: the pending lists are taken out, worked through unlocked, and what is
    // still pending goes back in front of what was queued meanwhile.
    std::vector<PendingRemoval> removals;
    std::vector<PendingCreation> creations;
    int64_t previewToken = kNoRequest;
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        removals.swap(m_removals);
        creations.swap(m_creations);
        // Remembered so that the check below can tell whether a new preview took its place while
        // the lock was free.
        previewToken = m_previewToken;
    }
    // Walked from the back, so that erasing an entry does not shift the ones still to be visited.
    for (size_t i = removals.size(); i-- > 0;)
    {
        PendingRemoval& r = removals[i];
        RideEntranceExitEditToken& gate = *r.gate;
        if (r.pickedUp == 0)
        {
            // The first pass only picks the gate up, while its owner and entity are still set for
            // the messages and counts. The entry stays in the list, and the entity is destroyed at
            // the next Update.
            PickUpGate(gate);
            r.pickedUp = 1;
            continue;
        }
        {
            std::lock_guard<std::recursive_mutex> hold(m_lock);
            auto it = m_entries.find(gate.owner);
            if (it != m_entries.end() && it->second.token)
            {
                RideStationEditToken& station = *it->second.token;
                // Compared with this very gate, since another one may have been put in its place
                // since the removal was queued; that one must stay.
                if ((gate.accessType & kGateEntrance) && station.entrance == &gate)
                    station.entrance.Release();
                if ((gate.accessType & kGateExit) && station.exit == &gate)
                    station.exit.Release();
            }
        }
        // Comes after the station lookup, which needs the owner that this call clears. Erasing the
        // entry then drops its completion view and its reference to the gate.
        DestroyGateEntity(gate);
        removals.erase(removals.begin() + std::ptrdiff_t(i));
    }
    if (previewToken != kNoRequest && (!m_services || m_services->HaveRequestsCompleted(previewToken)))
    {
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        // Checked again under the lock: a preview started meanwhile has its own token, and its
        // view must not be released for the old request.
        if (m_previewToken == previewToken)
        {
            m_previewDone.Release();
            m_previewToken = kNoRequest;
        }
    }
    for (size_t i = creations.size(); i-- > 0;)
    {
        PendingCreation& c = creations[i];
        // Still waiting for the entity: the entry is kept and tried again at the next Update.
        // Without a token or without services there is nothing to wait for.
        if (c.token != kNoRequest && m_services && !m_services->HaveRequestsCompleted(c.token))
            continue;
        // A gate that lost its entity while waiting is not placed, but its entry is still erased,
        // so the step does not hang.
        if (c.gate->gateEntity != kNoEntity)
            PlaceGate(*c.gate);
        creations.erase(creations.begin() + std::ptrdiff_t(i));
    }
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // Unfinished entries go in front, which keeps the lists in the order in which they were
    // queued.
    m_removals.insert(m_removals.begin(), std::make_move_iterator(removals.begin()),
                      std::make_move_iterator(removals.end()));
    m_creations.insert(m_creations.begin(), std::make_move_iterator(creations.begin()),
                       std::make_move_iterator(creations.end()));
}

// The payload can be cast directly because ConnectHandlers registers this receiver for that one
// message type. Stations without an entry or a token are skipped. The lock is taken anew for each
// message, so others can get in between.
void RideStationComponentManager::OnRideQueueUpdated(const Messaging::MessageBatch& batch)
{
    for (uint64_t i = 0; i < batch.Count(); ++i)
    {
        const auto& m = *static_cast<const RideQueueUpdatedMessage*>(batch[i]);
        std::lock_guard<std::recursive_mutex> hold(m_lock);
        auto it = m_entries.find(m.station);
        if (it == m_entries.end() || !it->second.token)
            continue;
        RideStationEditToken& station = *it->second.token;
        const EntityID ride = RideOf(m.station);
        // The entrance count changes here only for a placed gate. For one still being carried,
        // SetGatePlaced does it later, when the gate is put down and finds the booth connected.
        const bool entrancePlaced = station.entrance && station.entrance->placed;
        station.hasConnectedQueue = m.hasQueue;
        // Only the step from no booth to a booth counts, so repeated messages do not add the
        // entrance twice. While one is connected, a message naming another booth leaves the stored
        // one as it is.
        if (m.hasEntranceBooth && station.connectedBooth == kNoEntity)
        {
            station.connectedBooth = m.booth;
            if (entrancePlaced && m_openStates)
                m_openStates->AddEntrance(ride);
        }
        else if (!m.hasEntranceBooth && station.connectedBooth != kNoEntity)
        {
            if (entrancePlaced && m_openStates)
                m_openStates->RemoveEntrance(ride);
            station.connectedBooth = kNoEntity;
        }
    }
}

// Update takes the list out while it works, so a call from another thread during that time does
// not see the entries in hand.
uint64_t RideStationComponentManager::PendingCreationCount() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_creations.size();
}

// A removal counts until its entity has been destroyed, so it is still included after the pass
// that only picked the gate up.
uint64_t RideStationComponentManager::PendingRemovalCount() const
{
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return m_removals.size();
}
} // namespace Game::Rides
