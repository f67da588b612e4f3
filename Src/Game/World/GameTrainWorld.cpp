// The trains' world services.
#include "Src/Game/World/GameTrainWorld.h"

#include "Src/Game/GameLog.h"
#include "Src/Game/Guests/AttractionOpenState.h"
#include "Src/Game/Guests/GuestBrain.h"
#include "Src/Game/Guests/GuestOnRideReactions.h"
#include "Src/Game/Rides/Messages/StationMessages.h"
#include "Src/Game/Rides/RideEditTokens.h"
#include "Src/Game/Rides/RideComponentManager.h"
#include "Src/Game/Rides/RideStationComponentManager.h"
#include "Src/Game/Rides/StationGuestListComponentManager.h"
#include "Src/Game/Rides/StationLayoutComponentManagers.h"
#include "Src/Game/Track/RailCurve.h"
#include "Src/Game/Track/RailComponentManager.h"
#include "Src/Game/Track/RailRecord.h"
#include "Src/Game/Track/TrackComponentManager.h"
#include "Src/Game/Track/TrackHolderImpl.h"
#include "Src/Game/Track/TrackSections.h"
#include "Src/Game/Trains/TrackedRideEINComponentManager.h"
#include "Src/Game/Trains/TrainCarComponentManagers.h"
#include "Src/Game/World/GameEntityQueue.h"
#include "Src/Game/World/GameWorld.h"
#include "data/prefab/EntityCreateParams.h"
#include "data/prefab/PrefabManager.h"
#include "data/prefab/PropertyValues.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/resource/ResourceTypeDesc.h"
#include "kestro/src/core/world/MessagingManager.h"
#include "kestro/src/core/worlds/LuaComponentManager.h"
#include "kestro/src/core/worlds/World.h"
#include "script/host/LuaScript.h"
#include "script/vm/Lua.h"

#include <algorithm>
#include <cmath>

namespace
{
// Fallback pose for entities without a usable transform, also used by LocalTransform and
// TransformInAncestor.
fTransformQ TrainWorldIdentity()
{
    return fTransformQ{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f, 0.0f)};
}
// Where a new car waits, out of sight, until its train is placed.
const fVector3 kCarWaitingPosition(0.0f, -1000.0f, 0.0f, 0.0f);
} // namespace

// The managers are held as the world's set, and a service tests the one it needs before using it,
// so a world can run with some of them absent. Nothing is subscribed yet: that waits for Connect.
GameTrainWorld::GameTrainWorld(World& world, GameWorldManagers& managers, TransformManager* transforms)
    : m_world(world), m_managers(managers), m_transforms(transforms), m_prefabs(world.GetPrefabManager()),
      m_entities(world.GetEntityManager())
{
}

// The message queue holds the address of m_canLeave, so the receiver has to be removed before this
// object's memory goes.
GameTrainWorld::~GameTrainWorld()
{
    Disconnect();
}

// Subscribes to the message that lets a train leave its station. Calling it again while connected
// does nothing. If the message type is not registered it leaves no trace, so a later call can
// still succeed.
void GameTrainWorld::Connect(Messaging::Manager* messages)
{
    if (m_canLeave || !messages)
        return;
    const MessageTypeInfo* type = messages->FindType(Game::Rides::TrainCanLeaveMessage::kCode);
    if (!type)
        return;
    GameWorldManagers& m = m_managers;
    // The lambda captures the manager set and not a train manager pointer, so the manager is
    // looked up whenever a batch arrives and may be absent by then.
    m_canLeave = Messaging::MakeReceiver([&m](const Messaging::MessageBatch& batch) {
        if (!m.trackedRideTrain)
            return;
        // The whole batch goes over in one call, in message order and with repeated trains kept.
        std::vector<EntityID> trains;
        for (Messaging::Message* message : batch)
            trains.push_back(static_cast<const Game::Rides::TrainCanLeaveMessage*>(message)->train);
        m.trackedRideTrain->OnTrainCanLeave(trains);
    });
    // The queue gets the address of the member, not a copy, so this object must stay where it is
    // while connected.
    messages->GetQueue(type->typeIndex).AddReceiver(&m_canLeave, Messaging::ReceiverKind::Any);
    // Disconnect uses m_messages without a test whenever m_canLeave is set, so the two are set and
    // cleared together.
    m_messages = messages;
}

// Can be called repeatedly: DropTrains calls it and the destructor does so again.
void GameTrainWorld::Disconnect()
{
    if (!m_canLeave)
        return;
    if (const MessageTypeInfo* type = m_messages->FindType(Game::Rides::TrainCanLeaveMessage::kCode))
        m_messages->GetQueue(type->typeIndex).RemoveReceiver(&m_canLeave);
    // Released after its removal from the queue, which would otherwise still point at a released
    // receiver.
    m_canLeave->Release();
    m_canLeave = nullptr;
    m_messages = nullptr;
}

// Turns the result of the fixed steps into entity transforms for the frame. The order matters:
// train, cars, bogies, then connectors, since each later step works from poses written before it.
void GameTrainWorld::WriteTrainTransforms(float step, float accumulated)
{
    TrackedRides::TrainComponentManager* trains = m_managers.trackedRideTrain;
    if (!trains)
        return;
    // Fills m_poses with the car poses by train. It is a member, so the container lives on from
    // frame to frame.
    trains->AfterFixedSteps(step, accumulated, &m_poses);
    for (auto& [train, cars] : m_poses)
    {
        // A train without poses this frame keeps the transforms it had.
        if (cars.empty())
            continue;
        // The train entity follows its first car on the track (and stays where it stood once that
        // car left it); the cars hang under it, posed against that same reference.
        SetLocalTransform(train->Entity(), train->ReferencePose());
        for (const TrackedRides::TrackedRideTrain::CarTransform& car : cars)
            SetLocalTransform(train->Car(car.car).trackAttach, car.local);
        // Covers all of the train's cars and not just those posed above. The bogie code reads and
        // writes transforms through this object.
        for (uint32_t i = 0; i < train->CarCount(); ++i)
            TrackedRides::UpdateBogies(train->Car(i), *this);
        TrackedRides::UpdateConnectors(*train, *this, trains->Debug().maxConnectorAxisAlignments);
    }
}

// Copies the riders' reaction counts into the trains' records. The ride of a record comes from
// ObserveTrains, so a train gets its counts after it has been observed once; without a row the
// earlier values stay.
void GameTrainWorld::ObserveRideReactions()
{
    const auto* stats = m_managers.guestOnRideReactionsStatsCollector;
    if (!stats)
        return;
    std::lock_guard<std::mutex> hold(m_runLock);
    for (auto& [train, run] : m_runs)
        if (const Game::Guests::RideReactionStats* row = run.ride != kNoEntity ? stats->FindRow(run.ride) : nullptr)
        {
            run.reactingRiders = row->counts[Game::Guests::RideReactionStats::kRiders];
            run.reactingExcited = row->counts[Game::Guests::RideReactionStats::kExcited];
            run.reactionPosts = stats->PostCount(run.ride);
        }
}

// Rebuilds the per-train records once per frame by comparing the lead sub-train's state with the
// one stored last time. Laps, stops and station time are found from those changes, so a state that
// comes and goes between two calls is not seen.
void GameTrainWorld::ObserveTrains(float frameTime)
{
    using TrackedRides::TrainState;
    TrackedRides::TrainComponentManager* trains = m_managers.trackedRideTrain;
    if (!trains)
        return;
    std::lock_guard<std::mutex> hold(m_runLock);
    // Records move into a fresh map, so a train that no longer exists drops out by not being
    // copied.
    std::map<EntityID, TrainRun> seen;
    trains->ForEachTrain([&](TrackedRides::TrackedRideTrain& train) {
        if (train.SubTrainCount() == 0)
            return;
        const TrackedRides::SubTrain& lead = train.Sub(0);
        TrainRun run;
        // The totals so far are carried over; a train seen for the first time starts from a
        // default record.
        if (auto it = m_runs.find(train.Entity()); it != m_runs.end())
            run = it->second;
        run.train = train.Entity();
        // Each train has its own clock, which starts at its first observation. The times below are
        // differences on that clock.
        run.clock += double(frameTime);
        const TrainState before = run.state, now = lead.State();
        // A range test over the enumerators: it holds as long as the stopped states stay next to
        // each other in TrainState, between the initial and the final one.
        auto stopped = [](TrainState t) { return t >= TrainState::StoppedAtStation_Initial && t <= TrainState::StoppedAtStation_Final; };
        // A circuit runs from leaving the station to the next arrival there: the first one starts at
        // the train's first departure, and the time stopped at the station is no part of a lap.
        if (stopped(now) && (before == TrainState::TravellingOnTrack || before == TrainState::StoppingAtStation))
        {
            ++run.stops;
            // A negative lastDeparture means no departure is pending, so such an arrival counts as
            // a stop but not as a lap.
            if (run.lastDeparture >= 0.0)
            {
                // A departure at 10.0 and an arrival at 95.5 give a lap of 85.5. As the first lap
                // it becomes both the shortest and the longest; a next lap of 80.0 lowers the
                // shortest and leaves the longest at 85.5.
                run.lastLap = float(run.clock - run.lastDeparture);
                run.shortestLap = run.laps == 0 ? run.lastLap : std::min(run.shortestLap, run.lastLap);
                run.longestLap = run.laps == 0 ? run.lastLap : std::max(run.longestLap, run.lastLap);
                ++run.laps;
                // Cleared so that one departure cannot be counted for two laps.
                run.lastDeparture = -1.0;
            }
        }
        else if (now == TrainState::TravellingOnTrack && stopped(before))
            run.lastDeparture = run.clock;
        // A stop lasts from the frame it stood (or was placed) at its station to its departure.
        if (stopped(now) && run.stoppedSince < 0.0)
            run.stoppedSince = run.clock;
        else if (!stopped(now) && run.stoppedSince >= 0.0)
        {
            run.stationTime += run.clock - run.stoppedSince;
            ++run.stationStops;
            run.stoppedSince = -1.0;
        }
        run.state = now;
        run.speed = lead.Speed();
        // The absolute value lets a train running backwards count towards its top speed too.
        run.topSpeed = std::max(run.topSpeed, std::fabs(run.speed));
        const TrackedRides::TrackLocation& front = train.Car(lead.First()).front.current.Location();
        run.leadFlags = front.rail ? front.rail->flags : 0u;
        // Where a stopped train's lead car stands short of its station rail's far end.
        if (stopped(now) && front.rail && front.rail->curve && (run.leadFlags & Game::TrackLib::TBF_Station))
            run.shortOfStationEnd = front.rail->curve->GetLength() * (front.reversed ? front.t : 1.0f - front.t);
        // The station is looked up just for a stopped train on a rail. While it travels, the
        // positions of its last stop stay in the record.
        if (const EntityID station = stopped(now) && m_transforms && front.rail ? FindStationEntity(*front.rail) : kNoEntity;
            station != kNoEntity)
        {
            // Both positions are taken in world space, so they can be compared although train and
            // station have different parents.
            run.placeAtStop = m_transforms->GetWorldTransform(train.Entity()).position;
            run.stationPlace = m_transforms->GetWorldTransform(station).position;
            run.placed = true;
        }
        run.ride = train.Ride();
        run.testTrain = train.TestTrain();
        // Counted afresh each frame, as cars can gain or lose their row. The manager test sits in
        // the loop condition, so without the manager the count stays at 0.
        run.motionRows = 0;
        for (uint32_t i = 0; m_managers.trackedRideEIN && i < train.CarCount(); ++i)
            run.motionRows += m_managers.trackedRideEIN->HasRow(train.Car(i).entity) ? 1u : 0u;
        TrackedRides::TrainMotionAnalysis motion;
        // The first car's motion analysis stands for the whole train.
        if (m_managers.trackedRideEIN && train.CarCount() != 0 && m_managers.trackedRideEIN->Motion(train.Car(0).entity, motion))
        {
            run.liftHills = motion.liftHillCount;
            run.inversions = motion.inversionCount;
            run.airtime = motion.airtimeCount;
            run.drops = motion.dropCount;
            run.largestDrop = motion.maximumDrop.x;
        }
        if (Game::Rides::StationGuestListComponentManager* list = m_managers.stationGuestList)
        {
            const std::vector<EntityID> stations = list->StationsOfRide(train.Ride());
            // Reset to -1 each time, so a station that can no longer be read does not leave its
            // old state behind.
            run.stationState = -1;
            run.finishedGroups = list->FinishedGroups(train.Ride());
            run.faresTaken = m_managers.guestBrain ? m_managers.guestBrain->FaresTaken(train.Ride()) : 0;
            // For a ride with several stations, just the first in the list is reported.
            if (!stations.empty())
                list->ReadStation(stations.front(), [&run](const Game::Rides::StationRecord& s) {
                    run.stationState = s.state;
                    run.stationPlaces = uint32_t(s.places.size());
                    run.boardedFromQueue = s.boardedFromQueue;
                });
            list->ReadTrain(train.Entity(), [&run](const Game::Rides::TrainSeatRecord& t) { run.seats = uint32_t(t.seats.size()); });
            if (!stations.empty() && m_managers.rideStation)
            {
                run.entrance = m_managers.rideStation->HasEntranceGate(stations.front());
                run.exit = m_managers.rideStation->HasExitGate(stations.front());
            }
        }
        // The job tallies are kept apart from the records because a job can run for a train that
        // has not been observed yet. Both maps are guarded by m_runLock, which is held here.
        if (auto jobs = m_jobs.find(run.train); jobs != m_jobs.end())
        {
            run.openJobs = jobs->second.open;
            run.closeJobs = jobs->second.close;
            run.riders = jobs->second.riders;
        }
        seen[run.train] = run;
    });
    // The swap publishes the new records under the lock; the old map is freed when this method
    // ends.
    m_runs.swap(seen);
}

// Returns copies made under the lock, so the caller can read them while the next frame is
// observed. They come in the order of the map's keys, the train entities.
std::vector<GameTrainWorld::TrainRun> GameTrainWorld::TrainRuns() const
{
    std::lock_guard<std::mutex> hold(m_runLock);
    std::vector<TrainRun> out;
    for (const auto& entry : m_runs)
        out.push_back(entry.second);
    return out;
}

// Finds a train type's record by resource name and gives null for an empty name, an unregistered
// type or an unknown record. The cast relies on the type looked up here being the one whose data
// is a TrainTypeRecord.
const TrackedRides::TrainTypeRecord* GameTrainWorld::FindTrainType(const fStringA& name)
{
    const ResourceTypeDesc* type =
        FindType(fStringA("Game"), fStringA("TrackedRideTrain"), fStringA("trackedridetrain"), 2);
    return type && name.Length() != 0
               ? static_cast<const TrackedRides::TrainTypeRecord*>(m_world.FindEntityResourceData(kNoEntity, type, name.CStr()))
               : nullptr;
}

// Goes from the track to its holder and from there to its station section, which then sets the
// location. A track without a holder or without a station gives false before the location is
// touched.
bool GameTrainWorld::PlaceAtStationEnd(EntityID track, TrackedRides::TrackLocationObject& location)
{
    Game::TrackLib::TrackComponentManager* tracks = m_managers.track;
    const Game::TrackLib::TrackHolderRef holder = tracks ? tracks->FindHolder(track) : Game::TrackLib::TrackHolderRef();
    auto* impl = holder ? dynamic_cast<Game::TrackLib::TrackHolderImpl*>(holder.Get()) : nullptr;
    const auto* station = impl ? dynamic_cast<const Game::TrackLib::StationTrackSection*>(impl->FindStation()) : nullptr;
    return station && station->PlaceLocationAtEnd(*impl, false, location.Location());
}

// Without an entity manager the answer is -1, which HaveRequestsCompleted takes as nothing to wait
// for and AddCarComponents as a reason to do nothing.
int64_t GameTrainWorld::TakeRequestToken()
{
    return m_entities ? int64_t(m_entities->TakeRequestToken()) : -1;
}

// Three answers: -1 when there is no load to follow, 0 while its requests are pending and 1 once
// they have completed. The negative token must be caught here, since HaveRequestsCompleted would
// report it as done.
int GameTrainWorld::LoadTokenState()
{
    const int64_t token = m_managers.trackedRideTrain ? m_managers.trackedRideTrain->LastLoadToken() : -1;
    if (token < 0)
        return -1;
    return HaveRequestsCompleted(token) ? 1 : 0;
}

// A negative token or a missing entity manager counts as completed, so a caller waiting on it is
// not held up forever.
bool GameTrainWorld::HaveRequestsCompleted(int64_t token)
{
    return token < 0 || !m_entities || m_entities->HaveRequestsCompleted(uint64_t(token));
}

// A car is two entities: an attachment under the train and the visible model under the attachment.
// WriteTrainTransforms moves the attachment, and the model follows as its child. Both requests
// carry the same token, so waiting on it covers the pair.
void GameTrainWorld::CreateCarEntities(EntityID train, uint32_t index, const char* prefab, int64_t token, TrackedRides::TrainCar& car)
{
    Prefabs::EntityCreateParams attach;
    attach.prefabName = fStringA("CoasterCarTrackAttach");
    attach.token = token;
    attach.transformParent = train;
    attach.position = kCarWaitingPosition;
    attach.hasTransform = 1;
    const EntityID attachEntity = QueueGameEntity(m_prefabs, m_entities, attach);
    car.trackAttach = attachEntity;
    // Without the attachment the model would have no parent, so it is not requested and car.entity
    // keeps its value.
    if (attachEntity == kNoEntity)
        return;
    auto* values = new Prefabs::PropertyValues();
    // The model entity learns its train and its place in it from these properties.
    values->SetEntity("TrainEntity", train);
    values->SetInteger("CarIndexInTrain", int64_t(index));
    Prefabs::EntityCreateParams model;
    model.prefabName = fStringA(prefab);
    model.token = token;
    model.propertyValues = values;
    model.transformParent = attachEntity;
    model.hasTransform = 1;
    car.entity = QueueGameEntity(m_prefabs, m_entities, model);
}

bool GameTrainWorld::PlaceCarsOnTrack(TrackedRides::TrackedRideTrain& train)
{
    // The namespace must be spelled out: the bare name would find this method and hide the free
    // function that does the work.
    if (TrackedRides::PlaceCarsOnTrack(train, *this))
        return true;
    fLogWarn(g_logGame, "Game", "Train %llu does not fit on its track: a car left it while the %u cars were placed",
                (unsigned long long)train.Entity(), train.CarCount());
    return false;
}

// Adds the ride-scoring component to the cars after their creation. It is looked up by name
// because ids are given at registration, and nothing is added if it is not registered or there is
// no valid token.
void GameTrainWorld::AddCarComponents(TrackedRides::TrackedRideTrain& train, int64_t token)
{
    ComponentManagerSet* set = m_world.GetComponentManagers();
    if (!m_entities || !set || token < 0)
        return;
    const int32_t id = set->Registries()->components.FindIdByName(TrackedRides::TrackedRideEINComponentManager::kName);
    if (id < 0)
        return;
    // The request carries a pointer to this byte; static storage keeps it valid after the method
    // has returned.
    static const uint8_t kDefaultSpec = 0;
    const Entity::ComponentAddRequest request{uint32_t(id), &kDefaultSpec, nullptr};
    for (uint32_t i = 0; i < train.CarCount(); ++i)
        if (train.Car(i).entity != kNoEntity)
            m_entities->AddComponentsToEntity(train.Car(i).entity, &request, 1, uint64_t(token));
}

// A negative feature index means the feature has no number to activate. The test must come before
// the cast, which would turn -1 into a huge index.
void GameTrainWorld::ActivateTrain(EntityID train)
{
    TrackedRides::TrainComponentManager* trains = m_managers.trackedRideTrain;
    if (trains && trains->TrainFeature() >= 0)
        trains->ActivateFeatureForEntity(train, uint32_t(trains->TrainFeature()));
}

void GameTrainWorld::AddRideTrain(EntityID ride, EntityID train)
{
    if (m_managers.ride)
        m_managers.ride->AddTrain(ride, train);
}

// Two managers track the train: the ride has it in its list and the station guest list keeps its
// seats. Both are told, even if one of them is absent.
void GameTrainWorld::RemoveRideTrain(EntityID ride, EntityID train)
{
    if (m_managers.ride)
        m_managers.ride->RemoveTrain(ride, train);
    if (m_managers.stationGuestList)
        m_managers.stationGuestList->OnTrainRemoved(ride, train);
}

// A train on a track alone has no ride, and then there is nobody to notify.
void GameTrainWorld::OnTrainPlaced(EntityID ride, EntityID train, bool testTrain)
{
    if (m_managers.trackedRide && ride != kNoEntity)
        m_managers.trackedRide->OnTrainPlaced(ride, train, testTrain);
}

// Builds the property set for a train that a script asked for. The caller gets ownership of the
// returned set; QueueCreateTrain passes it on with its request.
Prefabs::PropertyValues* GameTrainWorld::TrainRequestValues(const TrackedRides::TrainRequest& request)
{
    auto* values = new Prefabs::PropertyValues();
    values->SetEntity("TrackEntity", request.trackEntity);
    // A train on a track alone names no ride (an integer 0, not an entity) and is no test train.
    if (request.onTrack)
        values->SetInteger("TrackedRideEntity", 0);
    else
        values->SetEntity("TrackedRideEntity", request.rideEntity);
    values->SetInteger("NumCars", int64_t(request.cars));
    values->SetFloat("StartDistance", request.startDistance);
    values->SetBool("Stationary", request.stationary);
    if (!request.onTrack)
        values->SetBool("IsTestTrain", request.testTrain);
    // A train on a track alone uses the prefab named in the request, or an empty name if there is
    // none. A ride's train gets the fixed prefab instead, and its request's prefab name is not
    // used.
    values->SetString("TrainPrefabName", request.onTrack ? (request.prefabName.CStr() ? request.prefabName.CStr() : "")
                                                         : TrackedRides::TrainRequest::kPrefab);
    values->SetString("TrainType", request.trainType.CStr() ? request.trainType.CStr() : "");
    return values;
}

// The entity queued is built from the fixed train prefab in both cases; the prefab named by a
// request on a track alone travels as a property. The id comes back at once, before the train is
// built.
EntityID GameTrainWorld::QueueCreateTrain(const TrackedRides::TrainRequest& request)
{
    Prefabs::EntityCreateParams p;
    p.prefabName = fStringA(TrackedRides::TrainRequest::kPrefab);
    p.propertyValues = TrainRequestValues(request);
    // A train's poses are in its track's frame: without a parent of the script's own (-1, or the 0
    // a non-integer parent gives) it hangs under its track, so it stands where the track stands.
    p.transformParent = request.parent > 0 ? EntityID(request.parent) : request.trackEntity;
    p.hasTransform = 1;
    return QueueGameEntity(m_prefabs, m_entities, p);
}

// Entries of kNoEntity are skipped, so a list with cars that were never created can be passed as
// it is.
void GameTrainWorld::RemoveEntities(const std::vector<EntityID>& entities)
{
    if (m_entities)
        for (EntityID e : entities)
            if (e != kNoEntity)
                m_entities->DestroyEntity(e);
}

// A ride without trains can neither open nor take guests, and each has a reason of its own. The
// two are added and removed as a pair; RemoveNoTrainReasons must stay the mirror of this method.
void GameTrainWorld::AddNoTrainReasons(EntityID ride)
{
    if (Game::Guests::AttractionOpenStateComponentManager* open = m_managers.attractionOpenState)
    {
        open->AddNoOpenReason(ride);
        open->AddNoGuestsReason(ride);
    }
}

void GameTrainWorld::RemoveNoTrainReasons(EntityID ride)
{
    if (Game::Guests::AttractionOpenStateComponentManager* open = m_managers.attractionOpenState)
    {
        open->RemoveNoOpenReason(ride);
        open->RemoveNoGuestsReason(ride);
    }
}

void GameTrainWorld::SetTrainSeatCount(EntityID train, EntityID ride)
{
    if (m_managers.trackStationLayout)
        m_managers.trackStationLayout->SetTrainSeatCount(train, ride);
}

// Brings a saved train back. Unlike QueueCreateTrain it builds the entity from the request's own
// prefab and asks for a given id, so that references to that id keep meaning this train.
EntityID GameTrainWorld::QueueLoadedTrain(const TrackedRides::LoadedTrainRequest& request)
{
    auto* values = new Prefabs::PropertyValues();
    values->SetEntity("TrackEntity", request.trackEntity);
    values->SetEntity("TrackedRideEntity", request.rideEntity);
    // The start distance is always 0 here, as the request's values for a loaded train include no
    // distance to use.
    values->SetFloat("StartDistance", 0.0f);
    values->SetInteger("NumCars", int64_t(request.cars));
    values->SetString("TrainPrefabName", request.prefabName.CStr() ? request.prefabName.CStr() : "");
    values->SetString("TrainType", request.trainType.CStr() ? request.trainType.CStr() : "");
    Prefabs::EntityCreateParams p;
    p.prefabName = request.prefabName;
    p.propertyValues = values;
    p.preassignedId = request.entity;
    p.token = request.token;
    // Under its track, as the scripts' trains without a parent: its poses are in the track's frame.
    p.transformParent = request.trackEntity;
    p.hasTransform = 1;
    return QueueGameEntity(m_prefabs, m_entities, p);
}

// A rail's section is its parent in the transform hierarchy. The parent is written to section even
// if it turns out not to be a track section, so the output counts just when the result is true.
bool GameTrainWorld::GetSectionEntity(EntityID railEntity, EntityID& section) const
{
    section = m_transforms && railEntity != kNoEntity ? m_transforms->GetParentEntity(railEntity) : kNoEntity;
    return section != kNoEntity && HasSection(section);
}

bool GameTrainWorld::HasSection(EntityID sectionEntity) const
{
    return m_managers.track && m_managers.track->FindSection(sectionEntity) != nullptr;
}

fStringA GameTrainWorld::GetEntityPath(EntityID entity) const
{
    return m_world.GetEntityPath(entity);
}

// Both inputs are tested first: a path is relative to an entity, so without one there is nowhere
// to start.
EntityID GameTrainWorld::FindEntityByPath(EntityID from, const char* path) const
{
    return from != kNoEntity && path ? m_world.FindEntityByPath(from, path) : kNoEntity;
}

Game::TrackLib::RailRecord* GameTrainWorld::FindRail(EntityID railEntity) const
{
    return m_managers.rail ? m_managers.rail->FindRail(railEntity) : nullptr;
}

// Walks the section's direct children and gives the rail if there is exactly one. With two rails
// the choice would be arbitrary, so the answer is kNoEntity, the same as for none.
EntityID GameTrainWorld::FindOnlyRail(EntityID sectionEntity) const
{
    if (!m_transforms || !m_managers.rail || sectionEntity == kNoEntity)
        return kNoEntity;
    EntityID only = kNoEntity;
    uint32_t rails = 0;
    // The shared lock keeps the sibling chain in place during the walk. The early return stands
    // above this line, and the loop has no exit of its own, so the release below is always
    // reached.
    m_transforms->HierarchyLock().AcquireShared();
    const uint32_t slot = m_transforms->FindSlot(sectionEntity);
    for (uint32_t child = slot != kNoTransform ? m_transforms->FirstChildSlot(slot) : kNoTransform; child != kNoTransform;
         child = m_transforms->NextSiblingSlot(child))
        if (const EntityID e = m_transforms->EntityAt(child); m_managers.rail->FindRail(e))
        {
            only = e;
            ++rails;
        }
    m_transforms->HierarchyLock().ReleaseShared();
    return rails == 1 ? only : kNoEntity;
}

// ObserveTrains uses this to get from the rail a stopped train stands on to its station. A section
// without an edit token gives kNoEntity.
EntityID GameTrainWorld::FindStationEntity(const TrackedRides::RailRecord& rail)
{
    // A rail hangs under its track section; a station section's edit token names its station.
    Game::TrackLib::TrackComponentManager* tracks = m_managers.track;
    if (!tracks || !m_transforms || rail.entity == kNoEntity)
        return kNoEntity;
    const EntityID section = m_transforms->GetParentEntity(rail.entity);
    const auto* token = section != kNoEntity ? static_cast<const Game::Rides::RideStationEditToken*>(tracks->GetEditToken(section)) : nullptr;
    return token ? token->stationEntity : kNoEntity;
}

// While jobs are held the call is stored with its arguments and runs later from
// RunHeldStationJobs; otherwise it runs at once. Open and close jobs share one list, so their
// order among each other is kept.
void GameTrainWorld::RunOpenJob(EntityID ride, EntityID train, bool testTrain, EntityID station)
{
    if (m_holdingJobs)
        m_heldJobs.push_back({true, ride, train, testTrain, station});
    else
        DoOpenJob(ride, train, testTrain, station);
}

void GameTrainWorld::RunCloseJob(EntityID ride, EntityID train, bool testTrain, EntityID station)
{
    if (m_holdingJobs)
        m_heldJobs.push_back({false, ride, train, testTrain, station});
    else
        DoCloseJob(ride, train, testTrain, station);
}

void GameTrainWorld::RunHeldStationJobs()
{
    // Cleared before the jobs run, so a job started by one of them runs directly instead of
    // landing in the list again.
    m_holdingJobs = false;
    std::vector<HeldStationJob> jobs;
    // The list is moved out first, so the loop does not walk a vector that a job might add to.
    jobs.swap(m_heldJobs);
    for (const HeldStationJob& job : jobs)
        if (job.open)
            DoOpenJob(job.ride, job.train, job.testTrain, job.station);
        else
            DoCloseJob(job.ride, job.train, job.testTrain, job.station);
}

// Counts the job in total and for its train, then passes it to the ride manager. The counts go up
// even when there is no ride manager.
void GameTrainWorld::DoOpenJob(EntityID ride, EntityID train, bool testTrain, EntityID station)
{
    ++m_openJobs;
    {
        // The lock covers just the tally and is released before the job runs. A std::mutex cannot
        // be taken twice by one thread, so a job that ended up in TrainRuns would otherwise hang.
        std::lock_guard<std::mutex> hold(m_runLock);
        ++m_jobs[train].open;
    }
    if (m_managers.trackedRide)
        m_managers.trackedRide->RunOpenRestraintsJob(ride, train, testTrain, station);
}

// The counterpart of DoOpenJob, which also adds the seated guests to the train's riders. Rounds
// with 12 and then 16 guests make 28, so a guest who rides twice counts twice.
void GameTrainWorld::DoCloseJob(EntityID ride, EntityID train, bool testTrain, EntityID station)
{
    ++m_closeJobs;
    // The guests seated as it leaves are its riders of this round.
    Game::Rides::TrainSeatRecord seats;
    // Read before the lock is taken, so m_runLock is not held while the guest list is asked. A
    // train without a seat record adds 0.
    const uint64_t seated = m_managers.stationGuestList && m_managers.stationGuestList->GetTrain(train, seats) ? seats.occupiedCount : 0;
    {
        std::lock_guard<std::mutex> hold(m_runLock);
        TrainJobs& jobs = m_jobs[train];
        ++jobs.close;
        jobs.riders += seated;
    }
    if (m_managers.trackedRide)
        m_managers.trackedRide->RunCloseRestraintsJob(ride, train, testTrain, station);
}

// Calls a method on one of three script managers with entity ids as arguments. A missing manager,
// state or method is passed over silently, so scripts need not define them all.
void GameTrainWorld::CallScript(Script component, const char* method, const EntityID* ids, uint32_t count)
{
    using namespace Kestro::Lua;
    // Anything other than the seat or cabin script goes to the guest-on-ride script, so a new
    // Script value needs a branch of its own here.
    LuaComponentManager* script = component == Script::RideSeat    ? m_managers.rideSeat
                                  : component == Script::RideCabin ? m_managers.rideCabin
                                                                   : m_managers.guestOnRide;
    // A script manager whose module did not load has no instance to call.
    if (!script || !script->IsValid())
        return;
    const LuaRef& table = script->Instance();
    lua_State* L = table.State();
    if (!L)
        return;
    // The stack height on entry. The exits below restore it, so repeated calls cannot fill the Lua
    // stack.
    const int base = lua_gettop(L);
    table.Push(L);
    if (lua_getfield(L, -1, method) != LUA_TFUNCTION)
    {
        lua_settop(L, base);
        return;
    }
    // Passes the table itself as the first argument, as a colon call would. It lies below the
    // function just fetched, hence -2.
    lua_pushvalue(L, -2);
    for (uint32_t i = 0; i < count; ++i)
        lua_pushinteger(L, lua_Integer(ids[i]));
    // The results are not read; an error is logged and ends only this call.
    LuaScript::CallProtected(L, int(count) + 1, method);
    lua_settop(L, base);
}

// The station may be kNoEntity for a track without one, and then there is no guest list to update.
void GameTrainWorld::OnTrainArrivedAtStation(EntityID station, EntityID train)
{
    if (m_managers.stationGuestList && station != kNoEntity)
        m_managers.stationGuestList->OnTrainArrivedAtStation(station, train);
}

void GameTrainWorld::OnTrainLeftStation(EntityID station)
{
    if (m_managers.stationGuestList && station != kNoEntity)
        m_managers.stationGuestList->OnTrainLeftStation(station);
}

// Announces the train by message, so whoever listens needs no link to the trains. Without a
// message manager nothing is sent.
void GameTrainWorld::PostTrainInStation(EntityID ride, EntityID train, EntityID station, int32_t kind)
{
    if (Messaging::Manager* messages = m_world.GetMessageManager())
        Game::Rides::TrainInStationMessage::Post(*messages, ride, train, station, kind);
}

// The name is looked up as a path starting at the parent.
EntityID GameTrainWorld::FindChild(EntityID parent, const char* name)
{
    return parent != kNoEntity && name ? m_world.FindEntityByPath(parent, name) : kNoEntity;
}

EntityID GameTrainWorld::FirstChild(EntityID parent)
{
    if (!m_transforms || parent == kNoEntity)
        return kNoEntity;
    // Held from the slot lookup to the reading of the entity, because a slot is just an index and
    // could belong to another entity after a change in the hierarchy.
    m_transforms->HierarchyLock().AcquireShared();
    const uint32_t slot = m_transforms->FindSlot(parent);
    const uint32_t child = slot != kNoTransform ? m_transforms->FirstChildSlot(slot) : kNoTransform;
    const EntityID out = child != kNoTransform ? m_transforms->EntityAt(child) : kNoEntity;
    m_transforms->HierarchyLock().ReleaseShared();
    return out;
}

// Returns a copy, so the caller holds no pointer into the transform manager. An entity without a
// transform reads as identity.
fTransformQ GameTrainWorld::LocalTransform(EntityID entity)
{
    const fTransformQ* local = m_transforms && entity != kNoEntity ? m_transforms->GetLocalTransform(entity) : nullptr;
    return local ? *local : TrainWorldIdentity();
}

// The slot is tested first, so an entity that has no transform yet gives identity and the
// hierarchy is not searched.
fTransformQ GameTrainWorld::TransformInAncestor(EntityID entity, EntityID ancestor)
{
    if (!m_transforms || entity == kNoEntity || m_transforms->FindSlot(entity) == kNoTransform)
        return TrainWorldIdentity();
    return m_transforms->GetTransformInAncestor(entity, ancestor);
}

// An entity whose id is known but which has no transform slot yet is skipped. This lets
// WriteTrainTransforms run while cars are still waiting to be built.
void GameTrainWorld::SetLocalTransform(EntityID entity, const fTransformQ& transform)
{
    if (m_transforms && entity != kNoEntity && m_transforms->FindSlot(entity) != kNoTransform)
        m_transforms->SetLocalTransform(entity, transform);
}

// Adds the sizes of the two lists to running totals; the entries themselves are not kept.
void GameTrainWorld::PostWheelAnimation(const TrackedRides::WheelAnimationEntries& entries)
{
    m_wheelRates.fetch_add(entries.rates.size(), std::memory_order_relaxed);
    m_wheelDirections.fetch_add(entries.directions.size(), std::memory_order_relaxed);
}

// Gives 0 for a wheel without an Animation component, -1 for a reversed wheel and 1 for the rest.
// A wheel that has the component but no settings also gets 1, so 0 always means that it cannot
// spin.
float GameTrainWorld::WheelSpinSign(EntityID wheelModel)
{
    ComponentManagerSet* set = m_world.GetComponentManagers();
    const int32_t animation = set ? set->Registries()->components.FindIdByName("Animation") : -1;
    if (!m_entities || animation < 0 || !m_entities->HasComponent(wheelModel, uint32_t(animation)))
        return 0.0f;
    TrackedRides::TrackedRideWheelSettings wheel;
    const bool found = m_managers.trackedRideWheel && m_managers.trackedRideWheel->FindWheel(wheelModel, wheel);
    return found && wheel.reversed ? -1.0f : 1.0f;
}

// Wheels without settings answer 0, which a caller cannot tell from a stored kind of 0.
uint8_t GameTrainWorld::WheelJointKind(EntityID wheelModel)
{
    TrackedRides::TrackedRideWheelSettings wheel;
    return m_managers.trackedRideWheel && m_managers.trackedRideWheel->FindWheel(wheelModel, wheel) ? wheel.jointKind : uint8_t(0);
}

// The three outputs are written together after the car has been found. On false they keep what the
// caller had in them.
bool GameTrainWorld::FindCarSpec(EntityID car, float& mass, uint8_t& frontKind, uint8_t& rearKind)
{
    TrackedRides::TrackedRideCarSpec spec;
    if (!m_managers.trackedRideCar || !m_managers.trackedRideCar->FindCar(car, spec))
        return false;
    mass = spec.mass;
    frontKind = spec.frontBogieJointKind;
    rearKind = spec.rearBogieJointKind;
    return true;
}

#include "kestro/src/core/worlds/EngineComponentManagers.h"

#include <new>

// Builds the train world once, if there is a train or a ride manager to serve, and binds it to
// those present. DropTrains undoes the same bindings.
void GameWorld::InitialiseTrains()
{
    GameWorldManagers& m = m_gameManagers;
    if (m_trainWorld || (!m.trackedRideTrain && !m.trackedRide))
        return;
    auto* transforms = static_cast<TransformManager*>(FindComponentManagerByName(*GetComponentManagers(), "Transform"));
    m_trainWorld = new (std::nothrow) GameTrainWorld(*this, m, transforms);
    if (!m_trainWorld)
        return;
    if (m.trackedRideTrain)
    {
        m.trackedRideTrain->Bind(m_trainWorld);
        m.trackedRideTrain->BindSaves(GetSerialisation());
    }
    if (m.trackedRide)
    {
        m.trackedRide->Bind(m_trainWorld, GetSerialisation());
        m.trackedRide->BindStationTargets(m_trainWorld);
    }
    // Connected after the bindings, so a message that arrives finds a train manager that already
    // has its world.
    m_trainWorld->Connect(GetMessageManager());
    // The coasters' scoring settings, once per world.
    if (const TrackedRides::RideScoringSettings* scoring = m.trackedRideEIN ? m.trackedRideEIN->Settings() : nullptr)
        fLogInfo(g_logGame, "Game", "Park %s: tracked-ride scoring %s, initial ratings %.2f %.2f %.2f", Name().CStr(),
                 scoring->name.CStr(), double(scoring->initial.e), double(scoring->initial.i), double(scoring->initial.n));
}

// Takes the train world down: messages stop first, then the managers forget their pointers to it,
// and then it is deleted. Deleting it earlier would leave them with a dangling pointer. A second
// call returns at once.
void GameWorld::DropTrains()
{
    if (!m_trainWorld)
        return;
    GameWorldManagers& m = m_gameManagers;
    m_trainWorld->Disconnect();
    if (m.trackedRideTrain)
    {
        m.trackedRideTrain->BindSaves(nullptr);
        m.trackedRideTrain->Bind(nullptr);
    }
    if (m.trackedRide)
    {
        m.trackedRide->Bind(nullptr, nullptr);
        m.trackedRide->BindStationTargets(nullptr);
    }
    delete m_trainWorld;
    // Cleared so that InitialiseTrains could build a new one.
    m_trainWorld = nullptr;
}
