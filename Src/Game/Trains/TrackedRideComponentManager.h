// The "TrackedRide" component on a coaster's ride entity: the train type it runs, the cars per
// train, the trains and test trains it asked for. It creates trains on the scripts' request and
// destroys them all on request, and holds the ride shut (one no-open and one no-guests reason)
// while no train of it has been placed. Its records are saved as the "TrackedRide" block.
#pragma once

#include "Src/Game/Trains/TrackedRideRecords.h"
#include "data/serialisation/WorldSerialisation.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace TrackedRides
{
struct TrainRequest
{
    static constexpr const char* kPrefab = "CoasterTrain";

    EntityID trackEntity = kNoEntity;  // "TrackEntity"
    EntityID rideEntity = kNoEntity;   // "TrackedRideEntity"
    uint32_t cars = 0;                 // "NumCars"
    float startDistance = 0.0f;        // "StartDistance"
    bool stationary = false;           // "Stationary"
    bool testTrain = false;            // "IsTestTrain"
    fStringA trainType;                // "TrainType"; the prefab name is kPrefab
    int64_t parent = kNoParent;        // the new entity's parent, as the script gave it
    // A train on a track alone: "TrainPrefabName" is prefabName and the ride is named by no entity.
    bool onTrack = false;
    fStringA prefabName;

    static constexpr int64_t kNoParent = -1;
};

// What the station jobs reach, on the main thread only: the script components of the seats,
// cabins and riders, the station guest list and the queue of 'rsmc' messages.
class TrackedRideStationTargets
{
public:
    enum class Script : uint8_t
    {
        RideSeat,
        RideCabin,
        GuestOnRide,
    };
    // Calls the component table's method with the table first and the ids as integers; every
    // result is dropped. A component or method that is missing is no call.
    virtual void CallScript(Script component, const char* method, const EntityID* ids, uint32_t count) = 0;
    virtual void OnTrainArrivedAtStation(EntityID station, EntityID train) = 0;
    virtual void OnTrainLeftStation(EntityID station) = 0;
    // 'rsmc': kind 1 the train arrived and opened, 2 it closed to leave.
    virtual void PostTrainInStation(EntityID ride, EntityID train, EntityID station, int32_t kind) = 0;

protected:
    ~TrackedRideStationTargets() = default;
};

// What the manager needs of its world; the world's adapter answers in the program.
class TrackedRideWorld
{
public:
    // Queues the "CoasterTrain" prefab with the request's property values; the new id (0 when
    // nothing could be queued).
    virtual EntityID QueueCreateTrain(const TrainRequest& request) = 0;
    virtual void RemoveEntities(const std::vector<EntityID>& entities) = 0;
    // One no-open and one no-guests reason on the ride's open state.
    virtual void AddNoTrainReasons(EntityID ride) = 0;
    virtual void RemoveNoTrainReasons(EntityID ride) = 0;
    // The ride's stations take the seat count of the placed train.
    virtual void SetTrainSeatCount(EntityID train, EntityID ride) = 0;

protected:
    ~TrackedRideWorld() = default;
};

class TrackedRideComponentManager final : public ComponentManagerBase, public Serialisation::WorldSerialisationClient
{
public:
    TrackedRideComponentManager();
    ~TrackedRideComponentManager() override;

    // Registers the save client when given a registry; the world face may come later.
    void Bind(TrackedRideWorld* world, Serialisation::WorldSerialisation* saves);
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override {}
    void Shutdown() override;
    int64_t GetSpecSize() const override { return 1; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override { RemoveTrackedRides(entities); }

    bool AddTrackedRide(EntityID ride);
    void RemoveTrackedRides(const fLiteArray<EntityID>& rides);
    bool IsTrackedRide(EntityID ride) const;
    // The new train's entity, listed with the ride's trains or test trains; 0 for an entity that
    // is no tracked ride or a train the world could not queue. The parent is the script's
    // (TrainRequest::kNoParent for none).
    EntityID CreateTrain(EntityID ride, int64_t parent, float startDistance, bool testTrain);
    void DestroyAllTrains(EntityID ride);
    // A train on the track that belongs to no ride's lists (request.rideEntity 0); 0 when the
    // world could not queue it.
    EntityID CreateTrainOnTrack(const TrainRequest& request);
    // What the ride's later trains get; false for an entity that is no tracked ride.
    bool SetTrainType(EntityID ride, const fStringA& type);
    bool SetCarsPerTrain(EntityID ride, uint32_t cars);
    // A train of the ride has its cars on the track: a first normal train lets the ride open.
    void OnTrainPlaced(EntityID ride, EntityID train, bool testTrain);
    // Lists a loaded train with the ride (once).
    void AddLoadedTrain(EntityID ride, EntityID train);
    // A copy of the ride's record; false without one.
    bool Record(EntityID ride, TrackedRideRecord& out) const;

    // The station jobs of a train that stopped (open) or is about to leave (close). They run on
    // the main thread: at once when called there, else scheduled there while the calling fiber
    // waits; the call returns once the job has run. A test train only works its harnesses and
    // doors.
    static constexpr int32_t kTrainArrived = 1;
    static constexpr int32_t kTrainClosed = 2;
    void BindStationTargets(TrackedRideStationTargets* targets) { m_stationTargets = targets; }
    void RunOpenRestraintsJob(EntityID ride, EntityID train, bool testTrain, EntityID station);
    void RunCloseRestraintsJob(EntityID ride, EntityID train, bool testTrain, EntityID station);
    void OpenRestraints(EntityID ride, EntityID train, bool testTrain, EntityID station);
    void CloseRestraints(EntityID ride, EntityID train, bool testTrain, EntityID station);

    // The "TrackedRide" save block.
    void Save(Serialisation::Writer& writer) override;
    bool AcceptsOlderVersion(uint32_t) override { return true; }
    bool Stage(Serialisation::Reader& reader, uint32_t savedVersion) override;
    void Load(Serialisation::Reader& reader, uint32_t savedVersion) override;
    void Discard() override;

private:
    TrackedRideRecord* Find(EntityID ride);
    void HoldShut(TrackedRideRecord& record);

    TrackedRideWorld* m_world = nullptr;
    TrackedRideStationTargets* m_stationTargets = nullptr;
    Serialisation::WorldSerialisation* m_saves = nullptr;
    mutable std::mutex m_lock;
    std::vector<std::unique_ptr<TrackedRideRecord>> m_rows;  // in row order
    std::map<EntityID, LoadedTrackedRide> m_loaded;  // taken over as rides are added
    bool m_isStaged = false;
};
} // namespace TrackedRides
