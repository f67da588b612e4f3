// The "StationGuestList" component: the bookkeeper between the guests of a ride's stations and the
// trains (or cabins) standing in them. Per station its places with reserved, seated and vacated
// flags, per train its seats with occupied flags, per ride the guests on it and their places; it
// boards groups onto places, decides when a train may leave ('tcls') and announces each station
// state change ('rgac', 'gdba'). Invariant: every count equals the number of its set flags, and
// a place index or seat index is used on the other array only when it lies inside it.
#pragma once

#include "Src/Game/Rides/StationGuestServices.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/world/Message.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Messaging
{
class Manager;
}

namespace Game::Rides
{
enum StationState : int32_t
{
    kStationClosed = 0,
    kStationLoading = 1,
    kStationWaiting = 2,
    kStationEmptying = 3,
};
const char* StationStateName(int32_t state);

// The component's specification: the path from the station to its ride (empty: the station is
// its own ride, as a flat ride is).
struct StationGuestListSpec
{
    const char* ridePath = nullptr;
};

struct StationRecord
{
    float waitTime = 0.0f;
    EntityID train = kNoEntity;
    uint8_t readyToLeave = 0;
    uint8_t unloading = 0;
    std::vector<EntityID> places;
    std::unordered_map<EntityID, uint32_t> placeIndex;
    std::vector<uint8_t> reserved;
    std::vector<uint8_t> vacated;
    std::vector<uint8_t> seated;
    // The train whose seat the guest of each place took, so that a guest who goes away mid-ride
    // frees the seat of the train that carries it.
    std::vector<EntityID> riderTrain;
    uint64_t reservedCount = 0;
    uint64_t vacatedCount = 0;
    uint64_t seatedCount = 0;
    EntityID station = kNoEntity;
    EntityID ride = kNoEntity;
    int32_t state = kStationClosed;
    uint8_t open = 0;
    // The accesses the station last posted in 'rgac', oldest first (for the park log).
    static constexpr size_t kAccessTrailLength = 8;
    std::vector<uint8_t> accessTrail;
    // The guests the station took from the front of its queue (for the park log).
    uint64_t boardedFromQueue = 0;

    // Replaces the places; every flag and count starts at 0.
    void SetPlaces(const std::vector<EntityID>& newPlaces);
    // The place's index, or -1.
    int64_t IndexOf(EntityID place) const;
};

struct TrainSeatRecord
{
    std::vector<EntityID> seats;
    std::unordered_map<EntityID, uint32_t> seatIndex;
    std::vector<uint8_t> occupied;
    uint64_t occupiedCount = 0;
    EntityID station = kNoEntity;
    EntityID ride = kNoEntity;

    int64_t IndexOf(EntityID seat) const;
};

class StationGuestListComponentManager final : public ComponentManagerBase
{
public:
    StationGuestListComponentManager();
    ~StationGuestListComponentManager() override;

    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Shutdown() override;
    int64_t GetSpecSize() const override { return sizeof(StationGuestListSpec); }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // Worlds without a component set, and tests.
    void SetServices(StationGuestServices* services) { m_services = services; }
    void SetMessaging(Messaging::Manager* messaging) { m_messaging = messaging; }

    void AddStation(EntityID station, const StationGuestListSpec& spec);
    // Replaces the station's places (the station layout managers); a station without a record
    // gets one.
    void SetPlaces(EntityID station, const std::vector<EntityID>& places);

    void OnTrainArrivedAtStation(EntityID station, EntityID train);
    void OnTrainLeftStation(EntityID station);
    void OnTrainRemoved(EntityID ride, EntityID train);
    void OnOpenStateChanged(const Messaging::MessageBatch& batch);
    // The per-frame step, with the world's scaled frame step.
    void Update(float dt);

    // Boarding. The script entries answer (0, 0) for a place, seat or index they cannot use.
    bool TryBoardGroup(EntityID station, uint32_t group, const std::vector<EntityID>& guests, uint8_t flag);
    // A rider's seat: its train and its place's index, which is its seat's index in the train.
    struct RiderSeat
    {
        EntityID train = kNoEntity;
        uint32_t place = 0;
    };
    // The seat the guest sits in on its ride's train, wherever the train is; false for a guest
    // that is walking to its place or out of the station, or is on no ride.
    bool FindRiderSeat(EntityID guest, RiderSeat& out) const;
    // A loaded park's riding group back in the seats it sat in (seats[i] is guests[i]'s; a train of
    // 0 for a member still walking to its place): each seat's train takes its rider again and the
    // ride's list holds the place, and the members get their ride components seated, as a boarded
    // group that reached its seats has them; a walking member takes the lowest free place and walks
    // there from the entrance. False, and no seat or place changes, unless some member is seated,
    // every seat lies in its train and the station and is free, and the walkers find free places
    // (the trains' seat records are made either way, as a train's arrival makes them).
    bool SeatGroupAgain(EntityID station, uint32_t group, const std::vector<EntityID>& guests,
                        const std::vector<RiderSeat>& seats);
    std::pair<EntityID, EntityID> TryAddGuestToTrain(EntityID station, EntityID place);
    std::pair<EntityID, EntityID> RemoveGuestFromTrain(EntityID train, EntityID seat);
    // Releases the group's members; only a group none of whom got off a train is told it was
    // turned away.
    void RemoveGroupFromRideStation(EntityID station, uint32_t group, const std::vector<EntityID>& guests);
    // Tells the group's brain it finished the ride: the visit is applied and charged. The ride
    // counts the groups it was told of (for the park log).
    void GroupFinishedRide(EntityID ride, uint32_t group);
    uint64_t FinishedGroups(EntityID ride) const;
    // A ride's scripts bring its cabin (or train) into the station and let it go: the ride's
    // reactions hear of each arrival and departure ('rsmc'), as they do of a coaster's train.
    void PostTrainInStation(EntityID station, EntityID train, int32_t event);
    void RemoveAllGroupsFromRide(EntityID ride, const std::vector<uint32_t>& groups);
    void OnGuestOnRideDeleted(EntityID ride, EntityID guest);
    // One offset per guest, inside the layout box.
    void ComputeGroupLayout(uint32_t group, const std::vector<EntityID>& guests,
                            std::unordered_map<EntityID, fVector3>& layout);

    // Queries; an unknown station, train or ride answers as absent (a copy, so that the caller
    // reads a whole record while other entries change).
    bool GetStation(EntityID station, StationRecord& out) const;
    bool GetTrain(EntityID train, TrainSeatRecord& out) const;
    // The same without the copy: visit(record) runs under the list's lock and must not call back.
    template <typename Visit>
    bool ReadStation(EntityID station, Visit&& visit) const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_stations.find(station);
        if (it == m_stations.end())
            return false;
        visit(static_cast<const StationRecord&>(it->second));
        return true;
    }
    template <typename Visit>
    bool ReadTrain(EntityID train, Visit&& visit) const
    {
        std::lock_guard<std::mutex> hold(m_lock);
        auto it = m_trains.find(train);
        if (it == m_trains.end())
            return false;
        visit(static_cast<const TrainSeatRecord&>(it->second));
        return true;
    }
    std::vector<EntityID> StationsOfRide(EntityID ride) const;
    std::vector<EntityID> TrainsOfRide(EntityID ride) const;
    // The place the guest holds on the ride, or 0.
    EntityID PlaceOfGuest(EntityID ride, EntityID guest) const;
    uint64_t StationCount() const;
    bool AreRideTrainsEmpty(EntityID ride) const;

    static const fVector3 kLayoutMin;
    static const fVector3 kLayoutMax;
    static constexpr float kLoadingWait = 15.0f;
    static constexpr float kLoadingFill = 0.01f;

private:
    struct BoardingTask;
    // Runs the boarding as a task where the services run it and returns once it has run.
    void RunBoarding(const BoardingTask& task);
    void BoardGroup(const BoardingTask* task);

    // The callers hold m_lock.
    StationRecord& Station(EntityID station);
    TrainSeatRecord& Train(EntityID train);
    bool RideTrainsEmpty(EntityID ride) const;
    void SetStationState(StationRecord& record, int32_t state);
    void ReevaluateStationState(StationRecord& record);
    void LeaveStation(StationRecord& record);
    void OpenStations(EntityID ride);
    void CloseStations(EntityID ride);
    void ForceCloseStations(EntityID ride);
    bool FillTrainSeats(EntityID ride, EntityID train, std::unique_lock<std::mutex>& hold);

    StationGuestServices* m_services = nullptr;
    Messaging::Manager* m_messaging = nullptr;
    // Guards every map and record: the flat-ride task, the queues and the scripts reach the list
    // from their own fibers. Script calls and the boarding task run with it released.
    mutable std::mutex m_lock;
    std::unordered_map<EntityID, StationRecord> m_stations;
    std::unordered_map<EntityID, TrainSeatRecord> m_trains;
    std::unordered_map<EntityID, std::vector<EntityID>> m_rideStations;
    std::unordered_map<EntityID, std::vector<EntityID>> m_rideTrains;
    std::unordered_map<EntityID, std::unordered_map<EntityID, EntityID>> m_rideGuests;
    std::unordered_map<EntityID, uint64_t> m_finishedGroups;
};
} // namespace Game::Rides
