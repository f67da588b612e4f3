// The "TrackedRideTrain" component: one train per entity. Adding it checks the train type and
// the start on the track, builds the train and has its car entities made; once they exist the
// cars are placed, the car components added and the train joins its ride; once those are added
// the train's feature is activated. Pending trains are keyed by their entity, never by a row, so
// removals in any order leave every reference on its own train.
#pragma once

#include "Src/Game/Trains/TrackedRideStateLock.h"
#include "Src/Game/Trains/TrackedRideTrain.h"
#include "Src/Game/Trains/TrainDebug.h"
#include "Src/Game/Trains/TrainSaveRecord.h"
#include "Src/Game/Trains/TrainType.h"
#include "data/serialisation/WorldSerialisation.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace TrackedRides
{
struct TrainSpec
{
    EntityID trackEntity = kNoEntity;      // "TrackEntity"
    EntityID trackedRideEntity = kNoEntity;  // "TrackedRideEntity"; 0 for none
    uint32_t numCars = 0;                  // "NumCars"
    float startDistance = 0.0f;            // "StartDistance", metres back from the station's end
    uint8_t stationary = 0;                // "Stationary"
    uint8_t isTestTrain = 0;               // "IsTestTrain"
    // Texts as the specification block holds them (null for none).
    const char* trainPrefabName = nullptr;  // "TrainPrefabName"
    const char* trainType = nullptr;        // "TrainType"
};
static_assert(sizeof(TrainSpec) == 48, "the train specification is 48 bytes");

// A saved train queued again: its saved entity (0 for a new one), created under the load token
// at the end of its track's station, with the saved names and car count.
struct LoadedTrainRequest
{
    EntityID entity = kNoEntity;
    int64_t token = -1;
    EntityID trackEntity = kNoEntity;
    EntityID rideEntity = kNoEntity;
    uint32_t cars = 0;
    fStringA prefabName;
    fStringA trainType;
};

// What the train manager needs of its world; the world's adapter answers in the program.
class TrainWorld
{
public:
    // The loaded "trackedridetrain" resource of that name; null when there is none.
    virtual const TrainTypeRecord* FindTrainType(const fStringA& name) = 0;
    // Puts the location at the end of the track's station rail; false without a station.
    virtual bool PlaceAtStationEnd(EntityID track, TrackLocationObject& location) = 0;
    virtual int64_t TakeRequestToken() = 0;
    virtual bool HaveRequestsCompleted(int64_t token) = 0;
    // Queues the entities of car index of the train under the token: the car's track-attach
    // entity below the train and its model entity below that. Fills the car's two entities.
    virtual void CreateCarEntities(EntityID train, uint32_t index, const char* prefab, int64_t token, TrainCar& car) = 0;
    // Lays the cars out behind the first car's front location, from their entities; false when a
    // car left the track, and the cars behind it stay unplaced.
    virtual bool PlaceCarsOnTrack(TrackedRideTrain& train) = 0;
    virtual void AddCarComponents(TrackedRideTrain& train, int64_t token) = 0;
    virtual void ActivateTrain(EntityID train) = 0;
    virtual void AddRideTrain(EntityID ride, EntityID train) = 0;
    virtual void RemoveRideTrain(EntityID ride, EntityID train) = 0;
    virtual void OnTrainPlaced(EntityID ride, EntityID train, bool testTrain) = 0;
    virtual TrainStationServices* Stations() = 0;
    // The frame's wheel animation entries ('anir' rates, 'anid' directions), when there are any.
    virtual void PostWheelAnimation(const WheelAnimationEntries& entries) {}
    // How saved track locations name their rails; null saves them empty.
    virtual const Game::TrackLib::TrackLocationResolver* LocationResolver() { return nullptr; }
    // Queues the prefab of a loaded train, counted on the request's token; the entity queued, 0
    // when nothing was.
    virtual EntityID QueueLoadedTrain(const LoadedTrainRequest& request) { return kNoEntity; }

protected:
    ~TrainWorld() = default;
};

class TrainComponentManager final : public ComponentManagerBase, public Serialisation::WorldSerialisationClient
{
public:
    static constexpr float kFixedStep = 1.0f / 60.0f;

    TrainComponentManager();
    ~TrainComponentManager() override;

    void Bind(TrainWorld* world) { m_world = world; }
    // Registers the "Train" save client with the registry (null unregisters it).
    void BindSaves(Serialisation::WorldSerialisation* saves);
    // Declares "trackedridetrain" (activated on each placed train) and the "transform" and
    // "track" features a train depends on, the latter on its track entity.
    void Configure() override;
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override {}
    void AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(const Entity::NativeFeatureBatch& batch) override;
    // The id of "trackedridetrain"; -1 before Configure.
    int32_t TrainFeature() const { return m_trainFeature; }
    void Shutdown() override;
    int64_t GetSpecSize() const override { return sizeof(TrainSpec); }
    // Stops at the first train that fails, with its error.
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override { RemoveTrains(entities); }
    // The debug pages: 0 the forced minimum speed (with the way into page 1), 1 every switch, 2
    // the display switches and, for a placed train, its debug text. The inspector's output takes
    // text, so sliders and toggles show as their labels and values.
    void DebugInspect(EntityID entity, uint32_t page, DebugInspectOutput* output) override;
    uint32_t GetDebugCount() const override { return 2; }

    bool AddTrain(EntityID entity, const TrainSpec& spec, fStringA& error);
    void RemoveTrains(const fLiteArray<EntityID>& entities);
    void DoComponentActivations();
    // Leave permission for every train of the batch that waits for its passengers. Taken under
    // the state lock: the messages are delivered beside the tracked rides' fixed steps.
    void OnTrainCanLeave(const std::vector<EntityID>& trains);
    // The order of the trains' state and their rails' location lists: the world's step holds it
    // for each of its segments, the script classes for each call that reads or moves them.
    TrackedRideStateLock& StateLock() { return m_stateLock; }

    // The frame's parts as the world's train task calls them: each fixed step of every placed
    // train, then the display locations and poses for the part of a step the clock holds back,
    // then the station sequences with the frame time.
    void FixedStep(float step);
    void AfterFixedSteps(float step, float accumulated,
                         std::vector<std::pair<TrackedRideTrain*, std::vector<TrackedRideTrain::CarTransform>>>* out);
    void UpdateStationSequences(float frameTime);
    // One frame on the manager's own clock: the three parts above in order.
    void RunFrame(float frameTime, std::vector<std::pair<TrackedRideTrain*, std::vector<TrackedRideTrain::CarTransform>>>* out);

    // The "Train" save client: one record per placed train that is no test train, nothing at all
    // without one. Loading queues every saved train again under a new load token; a train's
    // record waits until its component is added.
    void Save(Serialisation::Writer& writer) override;
    bool AcceptsOlderVersion(uint32_t savedVersion) override { return savedVersion >= TrainSaveRecord::kOldestVersion; }
    void Load(Serialisation::Reader& reader, uint32_t savedVersion) override;
    // Reads the client's bytes through a copy of the reader, queuing nothing: a block that does
    // not read whole (a damaged record, a count past its entries, bytes left over) refuses the
    // load before any of the world changes, as the track's does.
    bool Stage(Serialisation::Reader& reader, uint32_t savedVersion) override;
    // The load token (-1 when none) for the scripts to wait on; taking it resets it to -1.
    int64_t LoadToken() const { return m_loadToken; }
    int64_t TakeLoadToken();
    // The token of the last load, taken or not (-1 before any): for the park log to follow.
    int64_t LastLoadToken() const;
    size_t PendingLoadCount() const;
    bool HasPendingLoad(EntityID entity) const;

    TrainDebugSwitches& Debug() { return m_debug; }
    // The placed train of an entity; null while pending or without one.
    TrackedRideTrain* FindTrain(EntityID entity);
    bool IsPending(EntityID entity) const { return m_pending.count(entity) != 0; }
    uint64_t TrainCount() const { return m_placed.size(); }
    // Every placed train in entity order.
    template <typename Fn>
    void ForEachTrain(Fn&& fn)
    {
        for (auto& entry : m_placed)
            fn(*entry.second);
    }

private:
    struct Pending
    {
        std::unique_ptr<TrackedRideTrain> train;  // handed to the placed trains with its cars
        int64_t creationToken;                    // -1 once the cars are placed
        int64_t componentToken;
        std::unique_ptr<TrainSaveRecord> saved;   // a loaded train's record, until it is placed
    };

    TrainWorld* m_world = nullptr;
    TrackedRideStateLock m_stateLock;
    Serialisation::WorldSerialisation* m_saves = nullptr;
    TrainDebugSwitches m_debug;
    int32_t m_trainFeature = -1;
    WheelAnimationEntries m_wheelEntries;
    FeatureMask m_trackMask;
    float m_accumulated = 0.0f;
    std::map<EntityID, Pending> m_pending;
    std::map<EntityID, std::unique_ptr<TrackedRideTrain>> m_placed;
    std::map<EntityID, bool> m_rows;  // every train entity with the component, placed or not
    mutable std::mutex m_loadLock;     // guards the loaded records
    std::map<EntityID, std::unique_ptr<TrainSaveRecord>> m_pendingLoads;
    int64_t m_loadToken = -1;
    int64_t m_lastLoadToken = -1;
};
} // namespace TrackedRides
