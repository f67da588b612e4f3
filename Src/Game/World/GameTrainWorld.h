// The trains' face of a game world: train types from the world's resources, the track's station,
// the prefab queue for trains and their cars, the cars' locators and transforms, the rides' train
// lists, open-state reasons and seat counts, and the 'tcls' receiver; the station jobs' targets
// (the seat, cabin and rider scripts, the station guest list and 'rsmc').
#pragma once

#include "Src/Game/Trains/TrackedRideComponentManager.h"
#include "Src/Game/Trains/TrainCarPlacement.h"
#include "Src/Game/Trains/TrainComponentManager.h"

#include <atomic>
#include <map>
#include <mutex>
#include <cstdint>
#include <vector>

class TransformManager;
class World;
struct GameWorldManagers;

namespace Entity
{
class EntityManagerImpl;
}
namespace Messaging
{
class Manager;
class MessageReceiver;
} // namespace Messaging
namespace Prefabs
{
class PrefabManager;
class PropertyValues;
}

class GameTrainWorld final : public TrackedRides::TrainWorld,
                             public TrackedRides::TrackedRideWorld,
                             public TrackedRides::TrainStationServices,
                             public TrackedRides::TrackedRideStationTargets,
                             public TrackedRides::CarLocatorTree,
                             public Game::TrackLib::TrackLocationResolver
{
public:
    GameTrainWorld(World& world, GameWorldManagers& managers, TransformManager* transforms);
    ~GameTrainWorld();

    // Starts and stops taking 'tcls' for the trains.
    void Connect(Messaging::Manager* messages);
    void Disconnect();

    // After the frame's fixed steps: display locations, then each placed train's entity and its
    // cars' track-attach entities take their poses.
    void WriteTrainTransforms(float step, float accumulated);

    // What the park log tells of each placed train, kept from its lead subtrain frame by frame:
    // its state, speed and the flags under its lead car, its station arrivals and how far short of
    // the station rail's end it stopped, its laps (the times from leaving the station to the next arrival: the
    // last one and their range) and its top speed.
    struct TrainRun
    {
        EntityID train = kNoEntity;
        EntityID ride = kNoEntity;
        TrackedRides::TrainState state = TrackedRides::TrainState::StoppedAtStation_Initial;
        float speed = 0.0f;
        uint32_t leadFlags = 0;
        uint32_t stops = 0;
        uint32_t laps = 0;
        float lastLap = 0.0f, shortestLap = 0.0f, longestLap = 0.0f;
        float topSpeed = 0.0f;
        float shortOfStationEnd = -1.0f;  // metres, at its last station stop; -1 before one
        // World positions of the train entity and of the station it stood at, at its last stop.
        fVector3 placeAtStop, stationPlace;
        bool placed = false;
        // Its ride's reaction counts ('grsc'): riders now, the Excited among them, posts so far; a
        // rider count of -1 without a statistics row.
        int32_t reactingRiders = -1, reactingExcited = 0;
        uint64_t reactionPosts = 0;
        double clock = 0.0;
        double lastDeparture = -1.0;
        // Seconds stopped at a station over its stops: the stops' clocks and the time they took.
        double stoppedSince = -1.0, stationTime = 0.0;
        uint32_t stationStops = 0;
        // What its first car's motion analysis counted: lift hill climbs, inversions, airtime
        // moments, drops and the largest drop (metres).
        uint32_t liftHills = 0, inversions = 0, airtime = 0, drops = 0;
        float largestDrop = 0.0f;
        // Guests seated when it left its station, summed over its departures; its station jobs.
        uint64_t riders = 0;
        uint64_t openJobs = 0, closeJobs = 0;
        bool testTrain = false;
        uint32_t motionRows = 0;  // its cars with a motion analysis row
        // Its ride's first station: its guest list's state and places, the seats the list knows of
        // this train and the gates the station has; the groups its ride finished and their fares.
        // No station, a state of -1.
        int32_t stationState = -1;
        uint32_t stationPlaces = 0, seats = 0;
        uint64_t boardedFromQueue = 0;
        uint64_t finishedGroups = 0, faresTaken = 0;
        bool entrance = false, exit = false;
    };
    // After the station sequences of a frame of frameTime seconds.
    void ObserveTrains(float frameTime);
    // Takes the reaction counts of the trains' rides into their runs: called once the frame's
    // reactions and their statistics have stepped, never beside them.
    void ObserveRideReactions();
    std::vector<TrainRun> TrainRuns() const;
    // The last train load's token: -1 without a load, 0 while its trains are being made, 1 once
    // every one exists.
    int LoadTokenState();

    // TrainWorld
    const TrackedRides::TrainTypeRecord* FindTrainType(const fStringA& name) override;
    bool PlaceAtStationEnd(EntityID track, TrackedRides::TrackLocationObject& location) override;
    int64_t TakeRequestToken() override;
    bool HaveRequestsCompleted(int64_t token) override;
    void CreateCarEntities(EntityID train, uint32_t index, const char* prefab, int64_t token, TrackedRides::TrainCar& car) override;
    bool PlaceCarsOnTrack(TrackedRides::TrackedRideTrain& train) override;
    void AddCarComponents(TrackedRides::TrackedRideTrain& train, int64_t token) override;
    void ActivateTrain(EntityID train) override;
    void AddRideTrain(EntityID ride, EntityID train) override;
    void RemoveRideTrain(EntityID ride, EntityID train) override;
    void OnTrainPlaced(EntityID ride, EntityID train, bool testTrain) override;
    TrackedRides::TrainStationServices* Stations() override { return this; }
    const Game::TrackLib::TrackLocationResolver* LocationResolver() override { return this; }
    EntityID QueueLoadedTrain(const TrackedRides::LoadedTrainRequest& request) override;
    // Counted until the animation messages exist.
    void PostWheelAnimation(const TrackedRides::WheelAnimationEntries& entries) override;
    uint64_t WheelRateEntries() const { return m_wheelRates.load(std::memory_order_relaxed); }

    // TrackedRideWorld
    EntityID QueueCreateTrain(const TrackedRides::TrainRequest& request) override;
    // The creation properties a train request hands its train's components (the caller owns them).
    static Prefabs::PropertyValues* TrainRequestValues(const TrackedRides::TrainRequest& request);
    void RemoveEntities(const std::vector<EntityID>& entities) override;
    void AddNoTrainReasons(EntityID ride) override;
    void RemoveNoTrainReasons(EntityID ride) override;
    void SetTrainSeatCount(EntityID train, EntityID ride) override;

    // TrainStationServices: the station entity of the station section that carries the rail; the
    // jobs go to the tracked-ride manager, counted.
    EntityID FindStationEntity(const TrackedRides::RailRecord& rail) override;
    void RunOpenJob(EntityID ride, EntityID train, bool testTrain, EntityID station) override;
    void RunCloseJob(EntityID ride, EntityID train, bool testTrain, EntityID station) override;
    uint64_t OpenJobs() const { return m_openJobs.load(std::memory_order_relaxed); }
    uint64_t CloseJobs() const { return m_closeJobs.load(std::memory_order_relaxed); }
    // The frame's station sequences run under the trains' state lock, and a station job may wait
    // for the main thread, where the scripts that take that lock run: from the first call the jobs
    // asked for are kept in order, and the second runs them, called once the lock is given up.
    void HoldStationJobs() { m_holdingJobs = true; }
    void RunHeldStationJobs();

    // TrackedRideStationTargets
    void CallScript(Script component, const char* method, const EntityID* ids, uint32_t count) override;
    void OnTrainArrivedAtStation(EntityID station, EntityID train) override;
    void OnTrainLeftStation(EntityID station) override;
    void PostTrainInStation(EntityID ride, EntityID train, EntityID station, int32_t kind) override;

    // TrackLocationResolver: a rail's section is its transform parent.
    bool GetSectionEntity(EntityID railEntity, EntityID& section) const override;
    bool HasSection(EntityID sectionEntity) const override;
    fStringA GetEntityPath(EntityID entity) const override;
    EntityID FindEntityByPath(EntityID from, const char* path) const override;
    Game::TrackLib::RailRecord* FindRail(EntityID railEntity) const override;
    EntityID FindOnlyRail(EntityID sectionEntity) const override;

    // CarLocatorTree
    EntityID FindChild(EntityID parent, const char* name) override;
    EntityID FirstChild(EntityID parent) override;
    fTransformQ LocalTransform(EntityID entity) override;
    fTransformQ TransformInAncestor(EntityID entity, EntityID ancestor) override;
    void SetLocalTransform(EntityID entity, const fTransformQ& transform) override;
    bool FindCarSpec(EntityID car, float& mass, uint8_t& frontKind, uint8_t& rearKind) override;
    float WheelSpinSign(EntityID wheelModel) override;
    uint8_t WheelJointKind(EntityID wheelModel) override;

private:
    World& m_world;
    GameWorldManagers& m_managers;
    TransformManager* m_transforms;
    Prefabs::PrefabManager* m_prefabs;
    Entity::EntityManagerImpl* m_entities;
    Messaging::Manager* m_messages = nullptr;
    Messaging::MessageReceiver* m_canLeave = nullptr;
    std::atomic<uint64_t> m_openJobs{0};
    std::atomic<uint64_t> m_closeJobs{0};
    std::atomic<uint64_t> m_wheelRates{0};
    std::atomic<uint64_t> m_wheelDirections{0};
    std::vector<std::pair<TrackedRides::TrackedRideTrain*, std::vector<TrackedRides::TrackedRideTrain::CarTransform>>> m_poses;
    mutable std::mutex m_runLock;
    std::map<EntityID, TrainRun> m_runs;
    // Per train: its station jobs (open, close) and the riders it left with.
    struct TrainJobs
    {
        uint64_t open = 0, close = 0, riders = 0;
    };
    std::map<EntityID, TrainJobs> m_jobs;
    struct HeldStationJob
    {
        bool open;
        EntityID ride, train;
        bool testTrain;
        EntityID station;
    };
    // The frame's tracked-rides task alone sets, fills and runs them.
    bool m_holdingJobs = false;
    std::vector<HeldStationJob> m_heldJobs;

    void DoOpenJob(EntityID ride, EntityID train, bool testTrain, EntityID station);
    void DoCloseJob(EntityID ride, EntityID train, bool testTrain, EntityID station);
};
