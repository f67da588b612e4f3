// Station records, the loading cycle and the boarding of guest groups.
#include "Src/Game/Rides/StationGuestListComponentManager.h"

#include "Src/Game/Crowd/FastRandomState.h"
#include "Src/Game/Guests/AttractionOpenState.h"
#include "Src/Game/Guests/GuestMessages.h"
#include "Src/Game/Rides/GuestOnNavSplineComponentManager.h"
#include "Src/Game/Rides/MemberDelegateTask.h"
#include "Src/Game/Rides/Messages/StationMessages.h"
#include "kestro/src/core/world/MessagingManager.h"

#include <algorithm>
#include <cstdint>

namespace Game::Rides
{
namespace
{
// Both flag bits of a graceful close in the open state's first flag word.
constexpr uint32_t kGracefulCloseBits = 2u | 4u;
// A boarded guest walks the station at the speed guests walk the park (m/s).
constexpr float kBoardedWalkSpeed = 1.2f;

// Sets or clears one flag and keeps its count equal to the number of set flags.
void SetFlag(std::vector<uint8_t>& flags, uint64_t& count, size_t i, bool on)
{
    // An index past the end or a flag that already has the value returns before the count is
    // touched, so repeating a call is harmless: setting index 3 twice counts it once.
    if (i >= flags.size() || (flags[i] != 0) == on)
        return;
    flags[i] = on ? 1 : 0;
    if (on)
        ++count;
    else
        --count;
}

void ClearFlags(std::vector<uint8_t>& flags, uint64_t& count)
{
    // The vector keeps its length, since its indices must go on matching the station's places or
    // the train's seats.
    std::fill(flags.begin(), flags.end(), uint8_t(0));
    count = 0;
}

// Draws a point lane by lane as low + draw * (high - low). With draws of 0.5, x is -1.2 + 0.5 *
// 2.4 = 0 and z is 0.8 + 0.5 * 1.2 = 1.4; the y bounds are both 0, so y stays 0.
fVector3 DrawInLayoutBox()
{
    const fVector3& lo = StationGuestListComponentManager::kLayoutMin;
    const fVector3& hi = StationGuestListComponentManager::kLayoutMax;
    fVector3 out(0.0f, 0.0f, 0.0f, 0.0f);
    for (int lane = 0; lane < 3; ++lane)
        out[lane] = lo[lane] + FastRandomState::Draw() * (hi[lane] - lo[lane]);
    return out;
}

// Gives a pointer into the map, or null for a missing key, and unlike operator[] adds no entry.
// The callers use the pointer only while they hold m_lock.
template <typename Map>
auto* FindIn(Map& map, EntityID key)
{
    auto it = map.find(key);
    return it == map.end() ? nullptr : &it->second;
}
} // namespace

const fVector3 StationGuestListComponentManager::kLayoutMin(-1.2f, 0.0f, 0.8f, 0.0f);
const fVector3 StationGuestListComponentManager::kLayoutMax(1.2f, 0.0f, 2.0f, 0.0f);

const char* StationStateName(int32_t state)
{
    switch (state)
    {
    case kStationClosed: return "Closed";
    case kStationLoading: return "Loading";
    case kStationWaiting: return "Waiting";
    case kStationEmptying: return "Emptying";
    default: return "Unknown";
    }
}

// Replaces the places and starts all per-place state afresh. Index i means the same position in
// places, reserved, vacated, seated and riderTrain, and also in the seats of a train, so these
// vectors must keep one length.
void StationRecord::SetPlaces(const std::vector<EntityID>& newPlaces)
{
    places = newPlaces;
    placeIndex.clear();
    for (uint32_t i = 0; i < places.size(); ++i)
        placeIndex.emplace(places[i], i);
    reserved.assign(places.size(), 0);
    vacated.assign(places.size(), 0);
    seated.assign(places.size(), 0);
    riderTrain.assign(places.size(), kNoEntity);
    reservedCount = vacatedCount = seatedCount = 0;
}

// Answers -1 for an unknown place; callers must test the sign before they turn the result into a
// size_t.
int64_t StationRecord::IndexOf(EntityID place) const
{
    auto it = placeIndex.find(place);
    return it == placeIndex.end() ? -1 : int64_t(it->second);
}

int64_t TrainSeatRecord::IndexOf(EntityID seat) const
{
    auto it = seatIndex.find(seat);
    return it == seatIndex.end() ? -1 : int64_t(it->second);
}

// Carries one group from the locked step that reserves its places to BoardGroup, which runs
// without the lock. guests and places run in parallel: guests[i] goes to places[i].
struct StationGuestListComponentManager::BoardingTask
{
    EntityID station;
    EntityID ride;
    uint32_t group;
    std::vector<EntityID> guests;
    std::vector<EntityID> places;
    // Zero makes TryBoardGroup add the guests to boardedFromQueue; SeatGroupAgain uses 1 and
    // counts nothing there. The value is also sent with the kBoarded message.
    uint8_t flag;
    // Per guest, for a group seated again: its train and seat (empty for a boarding group).
    std::vector<std::pair<EntityID, EntityID>> seats;
};

StationGuestListComponentManager::StationGuestListComponentManager() : ComponentManagerBase(fStringA("StationGuestList"))
{
}

StationGuestListComponentManager::~StationGuestListComponentManager() = default;

void StationGuestListComponentManager::Init(ComponentManagerSet*, World*, ScriptContextProvider*)
{
    // A messaging manager that is already set is kept. Without any, no handler is registered and
    // the posts below are skipped, while the records work as usual.
    if (!m_messaging)
        m_messaging = GetMessagingManager();
    if (!m_messaging)
        return;
    if (const MessageTypeInfo* type = m_messaging->FindType(Game::Guests::OpenStateChangedMessage::kCode))
        RegisterMessageHandler(type->typeIndex,
                               Messaging::MakeReceiver([this](const Messaging::MessageBatch& b) { OnOpenStateChanged(b); }),
                               Messaging::ReceiverKind::Any);
}

void StationGuestListComponentManager::Shutdown()
{
    std::lock_guard<std::mutex> hold(m_lock);
    m_stations.clear();
    m_trains.clear();
    m_rideStations.clear();
    m_rideTrains.clear();
    m_rideGuests.clear();
}

bool StationGuestListComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA*)
{
    for (const auto& row : batch)
    {
        // A row without a specification uses the default one, and AddStation turns a null ride
        // path into an empty string.
        StationGuestListSpec spec;
        if (row.spec)
            spec = *static_cast<const StationGuestListSpec*>(row.spec);
        AddStation(row.entity, spec);
    }
    return true;
}

void StationGuestListComponentManager::AddStation(EntityID station, const StationGuestListSpec& spec)
{
    // Without services the station stands as its own ride. The lookup is made before m_lock is
    // taken: the mutex is not recursive, so a service calling back into this class under it would
    // deadlock.
    EntityID ride = station;
    if (m_services)
        ride = m_services->FindRide(station, spec.ridePath ? spec.ridePath : "");
    std::lock_guard<std::mutex> hold(m_lock);
    // An existing record is reused: its state, train and open flag are reset, but its places and
    // their flags stay, so SetPlaces may come before this call.
    StationRecord& s = Station(station);
    s.station = station;
    s.state = kStationClosed;
    s.open = 0;
    s.train = kNoEntity;
    s.readyToLeave = s.unloading = 0;
    // A station that changes ride must leave the old ride's list first, or opening and closing the
    // old ride would still drive it.
    if (s.ride != ride)
    {
        auto old = m_rideStations.find(s.ride);
        if (old != m_rideStations.end())
            old->second.erase(std::remove(old->second.begin(), old->second.end(), station), old->second.end());
    }
    s.ride = ride;
    std::vector<EntityID>& list = m_rideStations[ride];
    // Adding the same station twice must not list it twice, since the ride's loops handle each
    // listed id in turn.
    if (std::find(list.begin(), list.end(), station) == list.end())
        list.push_back(station);
    // The bare operator[] creates an empty train list for the ride if it has none.
    m_rideTrains[ride];
}

void StationGuestListComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (EntityID station : entities)
    {
        auto it = m_stations.find(station);
        if (it == m_stations.end())
            continue;
        const EntityID ride = it->second.ride;
        m_stations.erase(it);
        auto list = m_rideStations.find(ride);
        if (list == m_rideStations.end())
            continue;
        list->second.erase(std::remove(list->second.begin(), list->second.end(), station), list->second.end());
        // The ride's station list goes with its last station. Its train list goes too, but only
        // when empty; otherwise the trains stay listed until OnTrainRemoved takes them out.
        if (!list->second.empty())
            continue;
        m_rideStations.erase(list);
        auto trains = m_rideTrains.find(ride);
        if (trains != m_rideTrains.end() && trains->second.empty())
            m_rideTrains.erase(trains);
    }
}

void StationGuestListComponentManager::SetPlaces(EntityID station, const std::vector<EntityID>& places)
{
    std::lock_guard<std::mutex> hold(m_lock);
    Station(station).SetPlaces(places);
}

// Finds or creates the record, so an unknown id becomes a new station. Call it with m_lock held,
// and use FindIn where a missing station must stay missing.
StationRecord& StationGuestListComponentManager::Station(EntityID station)
{
    StationRecord& s = m_stations[station];
    s.station = station;
    return s;
}

TrainSeatRecord& StationGuestListComponentManager::Train(EntityID train) { return m_trains[train]; }

// Expects m_lock to be held; AreRideTrainsEmpty is the locking form and would deadlock if called
// from inside. A ride without a train list, or a listed train without a record, counts as empty.
bool StationGuestListComponentManager::RideTrainsEmpty(EntityID ride) const
{
    auto it = m_rideTrains.find(ride);
    if (it == m_rideTrains.end())
        return true;
    for (EntityID train : it->second)
    {
        auto t = m_trains.find(train);
        if (t != m_trains.end() && t->second.occupiedCount != 0)
            return false;
    }
    return true;
}

bool StationGuestListComponentManager::AreRideTrainsEmpty(EntityID ride) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return RideTrainsEmpty(ride);
}

// Changes the state and announces what it means for guests: 2 for Loading, 1 for Waiting, 0 for
// Emptying or Closed. Setting the current state again does nothing, so callers need not compare
// first.
void StationGuestListComponentManager::SetStationState(StationRecord& s, int32_t state)
{
    if (state == s.state)
        return;
    // -1 means nothing is announced. It remains when Emptying turns to Closed, because entering
    // Emptying already sent 0: Waiting, Emptying, Closed gives a single 0.
    int32_t access = -1;
    bool accessible = false;
    switch (state)
    {
    case kStationClosed:
        if (s.state != kStationEmptying)
            access = 0;
        break;
    case kStationLoading: access = 2, accessible = true; break;
    case kStationWaiting: access = 1, accessible = true; break;
    case kStationEmptying: access = 0; break;
    default: break;
    }
    if (access >= 0)
    {
        // The trail keeps the latest kAccessTrailLength codes by dropping the oldest, and is
        // written even when there is no messaging manager.
        if (s.accessTrail.size() == StationRecord::kAccessTrailLength)
            s.accessTrail.erase(s.accessTrail.begin());
        s.accessTrail.push_back(uint8_t(access));
    }
    if (access >= 0 && m_messaging)
    {
        StationAccessChangedMessage::Post(*m_messaging, s.station, s.ride, access);
        Game::Guests::GuestDestinationBecameAccessibleMessage::Post(*m_messaging, s.station, accessible);
    }
    s.state = state;
}

// Settles a station once no place is reserved or vacated and no train of its ride carries a rider;
// until then the state stands. This is the step that takes an Emptying station to Closed, and an
// open one back to Loading after its riders have gone.
void StationGuestListComponentManager::ReevaluateStationState(StationRecord& s)
{
    if (s.reservedCount == 0 && s.vacatedCount == 0 && RideTrainsEmpty(s.ride))
        SetStationState(s, s.open ? kStationLoading : kStationClosed);
}

void StationGuestListComponentManager::Update(float dt)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (auto& [id, s] : m_stations)
    {
        if (s.state == kStationClosed || s.train == kNoEntity)
            continue;
        // Time since the train arrived, as OnTrainArrivedAtStation sets it to zero; it does not
        // run while the station has no train.
        s.waitTime += dt;
        // The branches exclude one another, so an update that ends the unloading starts nothing
        // else; loading is looked at in the next update at the earliest.
        if (s.unloading)
        {
            const TrainSeatRecord* t = FindIn(m_trains, s.train);
            if (!t || t->occupiedCount == 0)
                s.unloading = 0;
        }
        else if (s.readyToLeave)
        {
            // Every reserved place must have its guest seated, so the train does not go while
            // someone is still walking to it. The message is repeated in each update until
            // LeaveStation clears readyToLeave.
            if (s.reservedCount == s.seatedCount && m_messaging)
                TrainCanLeaveMessage::Post(*m_messaging, s.station, s.ride, s.train);
        }
        else if (s.state == kStationLoading)
        {
            const float fill = float(s.reservedCount) / float(s.places.size());
            // A partly filled train needs both the wait and the fill; a full one goes at once.
            // With 4 of 8 places reserved the fill is 0.5, which must reach kLoadingFill after
            // kLoadingWait has passed, while 8 of 8 skips the wait.
            if ((s.waitTime >= kLoadingWait && fill >= kLoadingFill) || s.reservedCount == s.places.size())
            {
                // Leaving Loading stops TryBoardGroup from reserving more places, so the number of
                // guests the train waits for can no longer grow.
                SetStationState(s, kStationWaiting);
                s.readyToLeave = 1;
            }
        }
    }
}

// Makes the train's seat record on first sight; a train already known keeps its ride, seats and
// flags. `hold` is locked on entry and on return but may be released in between, so callers must
// look their records up afterwards.
bool StationGuestListComponentManager::FillTrainSeats(EntityID ride, EntityID train, std::unique_lock<std::mutex>& hold)
{
    if (m_trains.count(train))
        return true;
    // The seat list comes from a script: ask with the lock released, then take the record unless
    // another caller made it meanwhile.
    std::vector<EntityID> seats;
    hold.unlock();
    if (m_services)
        m_services->ReservationData(train, seats);
    hold.lock();
    if (m_trains.count(train))
        return true;
    TrainSeatRecord& t = Train(train);
    t.ride = ride;
    t.seats = std::move(seats);
    // Seat i of a train belongs to place i of a station, so the order in which the seats are
    // listed decides who sits where.
    for (uint32_t i = 0; i < t.seats.size(); ++i)
        t.seatIndex.emplace(t.seats[i], i);
    t.occupied.assign(t.seats.size(), 0);
    t.occupiedCount = 0;
    m_rideTrains[ride].push_back(train);
    return true;
}

void StationGuestListComponentManager::OnTrainArrivedAtStation(EntityID station, EntityID train)
{
    std::unique_lock<std::mutex> hold(m_lock);
    // Only the id is copied here, as FillTrainSeats may release the lock; the references are taken
    // after it returns.
    const EntityID ride = Station(station).ride;
    FillTrainSeats(ride, train, hold);
    StationRecord& s = Station(station);
    TrainSeatRecord& t = Train(train);
    t.station = station;
    s.train = train;
    s.waitTime = 0.0f;
    // A train with riders is emptied first: unloading keeps TryAddGuestToTrain from giving out
    // seats, and the state is left alone. An empty train lets a Waiting station load at once,
    // while a Closed or Emptying one keeps its state.
    if (t.occupiedCount != 0)
        s.unloading = 1;
    else if (s.state == kStationWaiting)
        SetStationState(s, kStationLoading);
}

// Ends the train's stay. Reserved and seated flags belong to the stay and are cleared; vacated
// flags, riderTrain and the train's own occupied flags remain, because guests may still be walking
// out or riding.
void StationGuestListComponentManager::LeaveStation(StationRecord& s)
{
    s.train = kNoEntity;
    s.readyToLeave = 0;
    ClearFlags(s.reserved, s.reservedCount);
    ClearFlags(s.seated, s.seatedCount);
    // With no train to board, the station falls back from Loading to Waiting; the other states do
    // not depend on a train standing there.
    if (s.state == kStationLoading)
        SetStationState(s, kStationWaiting);
}

void StationGuestListComponentManager::OnTrainLeftStation(EntityID station)
{
    std::lock_guard<std::mutex> hold(m_lock);
    LeaveStation(Station(station));
}

void StationGuestListComponentManager::OnTrainRemoved(EntityID ride, EntityID train)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (auto* stations = FindIn(m_rideStations, ride))
        for (EntityID id : *stations)
        {
            StationRecord& s = Station(id);
            // Only the station where the train stands ends a stay, but each station of the ride
            // forgets the train as a carrier of riders, so that no riderTrain entry names a record
            // erased below.
            if (s.train == train)
                LeaveStation(s);
            std::replace(s.riderTrain.begin(), s.riderTrain.end(), train, kNoEntity);
        }
    m_trains.erase(train);
    if (auto* trains = FindIn(m_rideTrains, ride))
        trains->erase(std::remove(trains->begin(), trains->end(), train), trains->end());
}

// Needs m_lock held and a ride that is already listed, since operator[] would add a missing one;
// OnOpenStateChanged checks that first.
void StationGuestListComponentManager::OpenStations(EntityID ride)
{
    for (EntityID id : m_rideStations[ride])
    {
        StationRecord& s = Station(id);
        s.open = 1;
        if (s.state == kStationClosed)
            SetStationState(s, s.train != kNoEntity ? kStationLoading : kStationWaiting);
        else if (s.state == kStationEmptying)
            SetStationState(s, kStationWaiting);
    }
}

void StationGuestListComponentManager::CloseStations(EntityID ride)
{
    for (EntityID id : m_rideStations[ride])
    {
        StationRecord& s = Station(id);
        s.open = 0;
        if (s.state == kStationLoading)
            SetStationState(s, kStationClosed);
        else if (s.state == kStationWaiting)
        {
            // One rider on any train of the ride keeps the station busy, not just one on the train
            // standing here. A busy station passes through Emptying, from which
            // ReevaluateStationState closes it.
            const bool busy = s.reservedCount != 0 || s.vacatedCount != 0 || !RideTrainsEmpty(ride);
            SetStationState(s, busy ? kStationEmptying : kStationClosed);
        }
    }
}

// Closes without looking at guests or trains. Place and seat flags are left as they are;
// RemoveAllGroupsFromRide is what clears them.
void StationGuestListComponentManager::ForceCloseStations(EntityID ride)
{
    for (EntityID id : m_rideStations[ride])
    {
        StationRecord& s = Station(id);
        s.open = 0;
        SetStationState(s, kStationClosed);
    }
}

void StationGuestListComponentManager::OnOpenStateChanged(const Messaging::MessageBatch& batch)
{
    // Rides closed by force are collected under the lock and handled after the block, once the
    // whole batch has been applied.
    std::vector<EntityID> forced;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (uint64_t k = 0; k < batch.Count(); ++k)
        {
            const Messaging::Message* m = batch[k];
            if (m->code != Game::Guests::OpenStateChangedMessage::kCode)
                continue;
            const auto* msg = static_cast<const Game::Guests::OpenStateChangedMessage*>(m);
            // Messages about rides without stations here are passed over, which also keeps the
            // operator[] lookups in the three functions below from adding entries.
            if (!m_rideStations.count(msg->entity))
                continue;
            if (msg->state == Game::Guests::kOpenStateOpen)
                OpenStations(msg->entity);
            else if (msg->state == Game::Guests::kOpenStateClosed)
            {
                // Both bits must be set, a mask of 6: flags 6 or 7 close gracefully, while 2 or 4
                // alone gives a forced close.
                if ((msg->guestAccessFlags & kGracefulCloseBits) == kGracefulCloseBits)
                    CloseStations(msg->entity);
                else
                {
                    ForceCloseStations(msg->entity);
                    forced.push_back(msg->entity);
                }
            }
        }
    }
    // The script takes the guests off; it calls back into this list, so the lock is free.
    if (m_services)
        for (EntityID ride : forced)
            m_services->ForceRemoveGuests(ride);
}

// Boards the whole group or nobody. Places are reserved under the lock, then the guests get their
// components without it; true means that the places were reserved.
bool StationGuestListComponentManager::TryBoardGroup(EntityID station, uint32_t group, const std::vector<EntityID>& guests,
                                                     uint8_t flag)
{
    BoardingTask task{station, kNoEntity, group, guests, {}, flag, {}};
    {
        std::lock_guard<std::mutex> hold(m_lock);
        StationRecord* s = FindIn(m_stations, station);
        if (!s || s->state != kStationLoading)
            return false;
        // reservedCount counts set flags and so cannot exceed the number of places, which keeps
        // the unsigned subtraction from wrapping. With 8 places and 6 reserved, a group of 3 does
        // not fit into the 2 left.
        if (guests.size() > s->places.size() - s->reservedCount)
        {
            // The group stays in the queue and the train leaves with those already reserved.
            s->state = kStationWaiting;
            s->readyToLeave = 1;
            return false;
        }
        // Takes the lowest free places in order. Testing and setting happen under one hold of the
        // lock, so two groups cannot be given the same place.
        for (size_t i = 0; i < s->places.size() && task.places.size() < guests.size(); ++i)
            if (!s->reserved[i])
            {
                SetFlag(s->reserved, s->reservedCount, i, true);
                task.places.push_back(s->places[i]);
            }
        task.ride = s->ride;
        if (flag == 0)
            s->boardedFromQueue += guests.size();
    }
    // Called after the block has released the lock, because BoardGroup takes m_lock itself.
    RunBoarding(task);
    return true;
}

// Finds where a guest sits by going from guest to ride, to place, to the station that owns the
// place, and from there to the train. A guest still walking, or already off the train, gives
// false, as no occupied seat stands behind its place.
bool StationGuestListComponentManager::FindRiderSeat(EntityID guest, RiderSeat& out) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (const auto& [ride, guests] : m_rideGuests)
    {
        auto g = guests.find(guest);
        if (g == guests.end())
            continue;
        const auto* stations = FindIn(m_rideStations, ride);
        if (!stations)
            return false;
        for (EntityID id : *stations)
        {
            const StationRecord* s = FindIn(m_stations, id);
            const int64_t i = s ? s->IndexOf(g->second) : -1;
            if (i < 0)
                continue;
            // The train keeps its seat flag from the seating to the getting off, in the station and
            // on its way; the station's own seated flags go when the train leaves.
            const EntityID train = s->riderTrain[size_t(i)];
            const TrainSeatRecord* t = FindIn(m_trains, train);
            if (!t || size_t(i) >= t->occupied.size() || !t->occupied[size_t(i)])
                return false;
            out.train = train;
            out.place = uint32_t(i);
            return true;
        }
        return false;
    }
    return false;
}

// Puts a group back on a ride, some members in train seats and the rest walking. All places are
// chosen first and the flags set only afterwards, so a refusal leaves every flag as it was.
bool StationGuestListComponentManager::SeatGroupAgain(EntityID station, uint32_t group, const std::vector<EntityID>& guests,
                                                      const std::vector<RiderSeat>& seats)
{
    if (guests.empty() || seats.size() != guests.size())
        return false;
    BoardingTask task{station, kNoEntity, group, guests, {}, 1, {}};
    {
        std::unique_lock<std::mutex> hold(m_lock);
        if (!FindIn(m_stations, station))
            return false;
        const EntityID ride = Station(station).ride;
        // The trains' seat lists come from a script, asked with the lock released: the station's
        // record is looked up again afterwards.
        for (const RiderSeat& seat : seats)
            if (seat.train != kNoEntity)
                FillTrainSeats(ride, seat.train, hold);
        StationRecord* s = FindIn(m_stations, station);
        if (!s)
            return false;
        // riderTrain is tested as well as reserved: once a train has left, the reserved flags are
        // cleared, yet its riders still own their places. `taken` holds the picks of this call,
        // which no flag shows yet.
        const auto isFree = [&](size_t i, const std::vector<size_t>& taken) {
            return i < s->places.size() && !s->reserved[i] && s->riderTrain[i] == kNoEntity &&
                   std::find(taken.begin(), taken.end(), i) == taken.end();
        };
        // The seated members' places first, then the lowest free places for those still walking.
        std::vector<size_t> taken(guests.size(), SIZE_MAX);
        std::vector<size_t> used;
        bool anySeated = false;
        for (size_t k = 0; k < seats.size(); ++k)
        {
            if (seats[k].train == kNoEntity)
                continue;
            const TrainSeatRecord* t = FindIn(m_trains, seats[k].train);
            const size_t i = seats[k].place;
            // The seat must exist on a train of this station's ride and be empty, and the place
            // with the same index must be free; one member who fails this refuses the whole group.
            if (!t || t->ride != ride || i >= t->seats.size() || t->occupied[i] || !isFree(i, used))
                return false;
            taken[k] = i;
            used.push_back(i);
            anySeated = true;
        }
        // A group with nobody in a seat is refused here, before anything is changed.
        if (!anySeated)
            return false;
        for (size_t k = 0; k < seats.size(); ++k)
        {
            if (taken[k] != SIZE_MAX)
                continue;
            // With members seated at 1 and 2 and all else free, the first walker gets place 0 and
            // the next gets place 3.
            for (size_t i = 0; i < s->places.size() && taken[k] == SIZE_MAX; ++i)
                if (isFree(i, used))
                    taken[k] = i;
            if (taken[k] == SIZE_MAX)
                return false;
            used.push_back(taken[k]);
        }
        // Nothing can fail from here on, so the flags are now set member by member.
        for (size_t k = 0; k < guests.size(); ++k)
        {
            const size_t i = taken[k];
            task.places.push_back(s->places[i]);
            if (seats[k].train == kNoEntity)
            {
                // Still on its way to its place: it walks there again from the entrance.
                SetFlag(s->reserved, s->reservedCount, i, true);
                task.seats.push_back({kNoEntity, kNoEntity});
                continue;
            }
            TrainSeatRecord& t = Train(seats[k].train);
            // RemoveGuestFromTrain needs the train's station to put riders off. A train that
            // already has one keeps it, as it may belong to another station of the ride.
            if (t.station == kNoEntity)
                t.station = station;
            SetFlag(t.occupied, t.occupiedCount, i, true);
            s->riderTrain[i] = seats[k].train;
            // A train standing in the station holds its riders' places as a loading train does.
            if (s->train == seats[k].train)
            {
                SetFlag(s->reserved, s->reservedCount, i, true);
                SetFlag(s->seated, s->seatedCount, i, true);
            }
            task.seats.push_back({seats[k].train, t.seats[i]});
        }
        task.ride = ride;
    }
    RunBoarding(task);
    return true;
}

// `run` lives on this stack frame, so a service must have finished with it before its RunBoarding
// returns. Without services the task runs right here. Call this with m_lock released.
void StationGuestListComponentManager::RunBoarding(const BoardingTask& task)
{
    MemberDelegateTask<StationGuestListComponentManager, BoardingTask> run(this, &StationGuestListComponentManager::BoardGroup,
                                                                           task);
    if (m_services)
        m_services->RunBoarding(&decltype(run)::Invoke, &run);
    else
        decltype(run)::Invoke(&run);
}

void StationGuestListComponentManager::BoardGroup(const BoardingTask* boarding)
{
    const BoardingTask& task = *boarding;
    std::unordered_map<EntityID, fVector3> layout(17);
    ComputeGroupLayout(task.group, task.guests, layout);
    for (size_t i = 0; i < task.guests.size(); ++i)
    {
        GuestRideComponents c;
        c.station = task.station;
        c.ride = task.ride;
        c.place = task.places[i];
        c.group = task.group;
        c.walkSpeed = kBoardedWalkSpeed;
        c.firstRouteType = RouteType_EntranceToTarget;
        // `seats` is empty for a group boarded by TryBoardGroup, hence the size test; those
        // guests, and walkers of a group seated again, keep the entrance route.
        if (i < task.seats.size() && task.seats[i].second != kNoEntity)
        {
            // Seated: no walk until the train is back and the rider gets off.
            c.train = task.seats[i].first;
            c.seat = task.seats[i].second;
            c.firstRouteType = RouteType_NoRoute;
        }
        auto it = layout.find(task.guests[i]);
        if (it != layout.end())
            c.layout = it->second;
        if (m_services)
            m_services->AddRideComponents(task.guests[i], c);
        // The lock is taken per guest and only after the service call. The entry links the guest
        // to its place, and the later removal, deletion and seat lookups all start from it.
        std::lock_guard<std::mutex> hold(m_lock);
        m_rideGuests[task.ride][task.guests[i]] = task.places[i];
    }
    // Posted once for the group, after every guest has been given its components.
    if (m_messaging)
        Game::Guests::GroupOnRideMessage::Post(*m_messaging, task.group, task.ride,
                                               Game::Guests::GroupOnRideMessage::kBoarded, task.flag);
}

void StationGuestListComponentManager::ComputeGroupLayout(uint32_t group, const std::vector<EntityID>& guests,
                                                          std::unordered_map<EntityID, fVector3>& layout)
{
    std::vector<EntityID> members;
    if (m_services)
        members = m_services->GroupMembers(group);
    // Without a usable member list each guest gets a point of its own. The list is also empty when
    // there are no services, so m_services is known to be set past this return.
    if (members.empty() || members.size() != guests.size())
    {
        for (EntityID guest : guests)
            layout[guest] = DrawInLayoutBox();
        return;
    }
    std::vector<Game::Crowd::GuestGroupMember> records(members.size());
    uint8_t groupType = 0;
    for (size_t i = 0; i < members.size(); ++i)
    {
        Game::Crowd::GuestGroupMember& r = records[i];
        // Values for a member about whom MemberData writes nothing.
        r.age = 3, r.gender = 2, r.byteA = 1, r.byteB = 1;
        uint8_t type = 0;
        m_services->MemberData(members[i], r.age, r.gender, type);
        // The first member's type stands for the whole group when the template is chosen.
        if (i == 0)
            groupType = type;
    }
    m_services->ApplyGroupTemplate(groupType, uint16_t(records.size()), records.data());
    // One shift for the whole group, pulled back whenever a member would leave the box; members
    // already tested are not tested again.
    fVector3 shift = DrawInLayoutBox();
    for (const Game::Crowd::GuestGroupMember& r : records)
    {
        bool outside = false;
        float h[3], clamped[3];
        for (int lane = 0; lane < 3; ++lane)
        {
            // An x offset of 0.9 with a shift of 0.6 gives 1.5, which is clamped to 1.2; the
            // difference of -0.3 lowers the shift to 0.3 for the whole group, so the members keep
            // their distances.
            h[lane] = r.offset[lane] + shift[lane];
            clamped[lane] = std::clamp(h[lane], kLayoutMin[lane], kLayoutMax[lane]);
            outside |= clamped[lane] != h[lane];
        }
        if (outside)
            for (int lane = 0; lane < 3; ++lane)
                shift[lane] += clamped[lane] - h[lane];
    }
    for (size_t i = 0; i < members.size(); ++i)
        layout[members[i]] = fVector3(records[i].offset[0] + shift[0], records[i].offset[1] + shift[1],
                                      records[i].offset[2] + shift[2], 0.0f);
}

// Gives the guest the train seat with the same index as its place. An empty pair means no seat: no
// train, one still unloading, or an index without a seat. The reserved flag stays set, so Update
// can compare it with the seated count.
std::pair<EntityID, EntityID> StationGuestListComponentManager::TryAddGuestToTrain(EntityID station, EntityID place)
{
    std::lock_guard<std::mutex> hold(m_lock);
    StationRecord* s = FindIn(m_stations, station);
    if (!s || s->train == kNoEntity || s->unloading)
        return {kNoEntity, kNoEntity};
    const int64_t i = s->IndexOf(place);
    TrainSeatRecord* t = FindIn(m_trains, s->train);
    // A new station or a train without seats has no seat for the place: nothing changes.
    if (i < 0 || !t || size_t(i) >= t->seats.size())
        return {kNoEntity, kNoEntity};
    SetFlag(s->seated, s->seatedCount, size_t(i), true);
    s->riderTrain[size_t(i)] = s->train;
    SetFlag(t->occupied, t->occupiedCount, size_t(i), true);
    return {s->train, t->seats[size_t(i)]};
}

// Frees the seat and returns the station and the place where the rider gets off. The place is
// marked vacated until RemoveGroupFromRideStation takes the guest off the ride, which keeps the
// station from settling too early.
std::pair<EntityID, EntityID> StationGuestListComponentManager::RemoveGuestFromTrain(EntityID train, EntityID seat)
{
    std::lock_guard<std::mutex> hold(m_lock);
    TrainSeatRecord* t = FindIn(m_trains, train);
    if (!t)
        return {kNoEntity, kNoEntity};
    const int64_t i = t->IndexOf(seat);
    StationRecord* s = FindIn(m_stations, t->station);
    // A train may have more seats than the station has places, so the index is checked against the
    // places too.
    if (i < 0 || !s || size_t(i) >= s->places.size())
        return {kNoEntity, kNoEntity};
    SetFlag(t->occupied, t->occupiedCount, size_t(i), false);
    SetFlag(s->vacated, s->vacatedCount, size_t(i), true);
    // Cleared only if it still names this train; another train's rider with the same index keeps
    // its link.
    if (s->riderTrain[size_t(i)] == train)
        s->riderTrain[size_t(i)] = kNoEntity;
    return {t->station, s->places[size_t(i)]};
}

void StationGuestListComponentManager::RemoveGroupFromRideStation(EntityID station, uint32_t group,
                                                                  const std::vector<EntityID>& guests)
{
    EntityID ride = kNoEntity;
    // A member that got off a train rode: the group finished its ride (GroupFinishedRide) rather
    // than being turned away.
    bool rode = false;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        StationRecord* s = FindIn(m_stations, station);
        if (s)
        {
            ride = s->ride;
            auto* onRide = FindIn(m_rideGuests, ride);
            for (EntityID guest : guests)
            {
                if (!onRide)
                    break;
                auto it = onRide->find(guest);
                if (it == onRide->end())
                    continue;
                const int64_t i = s->IndexOf(it->second);
                onRide->erase(it);
                if (i >= 0)
                {
                    // The flag must be read before the next line clears it, since it is the only
                    // sign here that the guest came off a train.
                    rode |= size_t(i) < s->vacated.size() && s->vacated[size_t(i)] != 0;
                    SetFlag(s->vacated, s->vacatedCount, size_t(i), false);
                }
            }
            // Run once after the loop, so the state is judged with the whole group gone and not
            // between two members.
            ReevaluateStationState(*s);
        }
    }
    // The services are called with the lock released, and for each guest passed in, including
    // those without an entry on the ride.
    if (m_services)
        for (EntityID guest : guests)
            m_services->RemoveRideComponents(guest);
    if (m_messaging && !rode)
        Game::Guests::GroupOnRideMessage::Post(*m_messaging, group, ride, Game::Guests::GroupOnRideMessage::kTurnedAway, 0);
}

void StationGuestListComponentManager::PostTrainInStation(EntityID station, EntityID train, int32_t event)
{
    EntityID ride = kNoEntity;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (const StationRecord* s = FindIn(m_stations, station))
            ride = s->ride;
    }
    // The lock covers only the lookup of the ride; for an unknown station nothing is posted.
    if (m_messaging && ride != kNoEntity)
        TrainInStationMessage::Post(*m_messaging, ride, train, station, event);
}

void StationGuestListComponentManager::GroupFinishedRide(EntityID ride, uint32_t group)
{
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // operator[] starts a ride's count at zero, so the first finished group makes it 1.
        ++m_finishedGroups[ride];
    }
    if (m_messaging)
        Game::Guests::GroupOnRideMessage::Post(*m_messaging, group, ride, Game::Guests::GroupOnRideMessage::kFinished, 0);
}

uint64_t StationGuestListComponentManager::FinishedGroups(EntityID ride) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    const auto it = m_finishedGroups.find(ride);
    return it != m_finishedGroups.end() ? it->second : 0;
}

// Empties a ride at a stroke: station flags, then train seats, then station states, then the guest
// list. Guests are gathered under the lock, but their components are removed and the messages
// posted after it is released.
void StationGuestListComponentManager::RemoveAllGroupsFromRide(EntityID ride, const std::vector<uint32_t>& groups)
{
    std::vector<EntityID> guests;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        std::vector<EntityID> stations;
        if (auto* list = FindIn(m_rideStations, ride))
            stations = *list;
        for (EntityID id : stations)
        {
            StationRecord& s = Station(id);
            ClearFlags(s.reserved, s.reservedCount);
            ClearFlags(s.vacated, s.vacatedCount);
            ClearFlags(s.seated, s.seatedCount);
            std::fill(s.riderTrain.begin(), s.riderTrain.end(), kNoEntity);
        }
        // The trains stay listed and keep their seats; only the occupied flags go, which lets
        // RideTrainsEmpty answer true below.
        if (auto* trains = FindIn(m_rideTrains, ride))
            for (EntityID train : *trains)
                if (TrainSeatRecord* t = FindIn(m_trains, train))
                    ClearFlags(t->occupied, t->occupiedCount);
        // Once the trains are empty: a station re-evaluated before would stay Emptying after a
        // graceful close with riders, and never load again.
        for (EntityID id : stations)
            ReevaluateStationState(Station(id));
        if (auto* onRide = FindIn(m_rideGuests, ride))
        {
            for (const auto& [guest, place] : *onRide)
                guests.push_back(guest);
            onRide->clear();
        }
    }
    if (m_services)
        for (EntityID guest : guests)
            m_services->RemoveRideComponents(guest);
    if (m_messaging)
        for (uint32_t group : groups)
            Game::Guests::GroupOnRideMessage::Post(*m_messaging, group, ride,
                                                   Game::Guests::GroupOnRideMessage::kTurnedAway, 0);
}

// Frees whatever a vanished guest held. A guest or ride without an entry changes nothing, so a
// second call for the same guest has no effect.
void StationGuestListComponentManager::OnGuestOnRideDeleted(EntityID ride, EntityID guest)
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto* onRide = FindIn(m_rideGuests, ride);
    if (!onRide)
        return;
    auto it = onRide->find(guest);
    if (it == onRide->end())
        return;
    const EntityID place = it->second;
    onRide->erase(it);
    // The station whose places hold the place (a ride may have several).
    auto* stations = FindIn(m_rideStations, ride);
    if (!stations)
        return;
    for (EntityID id : *stations)
    {
        StationRecord* s = FindIn(m_stations, id);
        const int64_t found = s ? s->IndexOf(place) : -1;
        if (found < 0)
            continue;
        const size_t i = size_t(found);
        // The guest may have been walking in, seated or walking out. All three flags are cleared
        // without asking which, as SetFlag ignores those not set.
        SetFlag(s->reserved, s->reservedCount, i, false);
        SetFlag(s->seated, s->seatedCount, i, false);
        SetFlag(s->vacated, s->vacatedCount, i, false);
        // The train is read from riderTrain, so this must come before the entry is reset. A guest
        // who was not seated has no train there, and no seat is touched.
        if (TrainSeatRecord* t = FindIn(m_trains, s->riderTrain[i]))
            SetFlag(t->occupied, t->occupiedCount, i, false);
        s->riderTrain[i] = kNoEntity;
        // The deleted guest may have been the last one an Emptying station was waiting for.
        ReevaluateStationState(*s);
        return;
    }
}

// Copies the whole record out, so the caller can read it without the lock; it is a snapshot that
// later changes do not reach. `out` is untouched when false is returned.
bool StationGuestListComponentManager::GetStation(EntityID station, StationRecord& out) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_stations.find(station);
    if (it == m_stations.end())
        return false;
    out = it->second;
    return true;
}

bool StationGuestListComponentManager::GetTrain(EntityID train, TrainSeatRecord& out) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_trains.find(train);
    if (it == m_trains.end())
        return false;
    out = it->second;
    return true;
}

// Returns a copy of the list, as a reference would outlive the lock; an unknown ride gives an
// empty list.
std::vector<EntityID> StationGuestListComponentManager::StationsOfRide(EntityID ride) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_rideStations.find(ride);
    return it == m_rideStations.end() ? std::vector<EntityID>() : it->second;
}

std::vector<EntityID> StationGuestListComponentManager::TrainsOfRide(EntityID ride) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto it = m_rideTrains.find(ride);
    return it == m_rideTrains.end() ? std::vector<EntityID>() : it->second;
}

// kNoEntity stands for an unknown ride as well as for a guest with no place on it.
EntityID StationGuestListComponentManager::PlaceOfGuest(EntityID ride, EntityID guest) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    auto r = m_rideGuests.find(ride);
    if (r == m_rideGuests.end())
        return kNoEntity;
    auto g = r->second.find(guest);
    return g == r->second.end() ? kNoEntity : g->second;
}

uint64_t StationGuestListComponentManager::StationCount() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_stations.size();
}
} // namespace Game::Rides
