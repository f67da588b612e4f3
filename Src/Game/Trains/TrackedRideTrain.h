// A train on a tracked ride: its cars, each riding the track at a front and a rear location, and
// its subtrains, runs of consecutive cars that share one track speed and one station state. Speeds
// and car movement advance in fixed steps; station timers and display interpolation use the frame
// time. Everything here runs on the world's tracked-ride task, one train after another.
#pragma once

#include "Src/Game/Track/TrackLocation.h"
#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fRotation.h"

#include <atomic>
#include <cfloat>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace TrackedRides
{
using Game::TrackLib::RailRecord;
using Game::TrackLib::TrackLocation;
using Game::TrackLib::TrackLocationObject;
struct SavedSubTrain;
struct TrainSaveRecord;

// The rail frame at a location, turned round (side and forward negated) when the location faces
// towards t = 0.
fTransform TrainRailFrame(const TrackLocation& location);
// A unit quaternion's rotation rows.
fRotation TrainRotationOf(const fQuaternion& q);

enum class TrainState : uint8_t
{
    TravellingOnTrack = 0,
    StoppingAtStation = 1,
    StoppedAtStation_Initial = 2,
    StoppedAtStation_OpeningRestraints = 3,
    StoppedAtStation_WaitingForPassengers = 4,
    StoppedAtStation_ClosingRestraints = 5,
    StoppedAtStation_Final = 6,
    Stationary = 7,
    OffTrack = 8,
};
const char* GetStateName(TrainState state);

// The motion constants a train type gives its trains.
struct TrainTypeSettings
{
    float staticFriction = 0.0f;
    float rollingFriction = 0.0f;
    float airDrag = 0.0f;
};

struct TrainStepParams
{
    float staticFriction = 0.0f;
    float rollingFriction = 0.0f;
    float airDrag = 0.0f;
    float forcedMinSpeed = 0.0f;  // m/s; 0 is off
    bool gapCorrection = true;
};

namespace TrainMotion
{
constexpr float kGravity = 9.81f;
constexpr float kStoppedSpeed = 0.02f;
constexpr float kDriveSpeed = 4.0f;       // chain lifts and station rails
constexpr float kApproachSpeed = 4.0f;    // towards a station stop
constexpr float kBrakeThreshold = 6.0f;   // brakes act only above this speed
constexpr float kBrakeDeceleration = 10.0f;
constexpr float kRollingThreshold = 0.01f;
constexpr float kStopBeforeRailEnd = 0.25f;
constexpr float kMaxFinalBraking = 4.0f;
constexpr float kOpeningTime = 2.0f;
constexpr float kClosingTime = 2.0f;
constexpr float kTestTrainWait = 1.0f;
} // namespace TrainMotion

// What a train asks of its world at a station. Jobs run on the main thread; the world's face
// schedules them there when the caller is elsewhere.
class TrainStationServices
{
public:
    // The station entity whose edit token the rail's entity carries; kNoEntity when none.
    virtual EntityID FindStationEntity(const RailRecord& rail) = 0;
    virtual void RunOpenJob(EntityID ride, EntityID train, bool testTrain, EntityID station) = 0;
    virtual void RunCloseJob(EntityID ride, EntityID train, bool testTrain, EntityID station) = 0;

protected:
    ~TrainStationServices() = default;
};

// One track point of a car: where physics has it, where it was before the last step, and where it
// is drawn this frame. The three locations unlink themselves from their rails when destroyed.
struct TrackLocationHolder
{
    TrackLocationHolder();
    TrackLocationObject current;
    TrackLocationObject previous;
    TrackLocationObject display;
    float moved = 0.0f;

    // Display = previous moved on by fraction of the last step's distance, or current where that
    // runs off the track; off the track when current is.
    void InterpolateDisplay(float fraction);
    // All three locations at the given place.
    void PlaceAt(const TrackLocation& location);
};

// The wheel animation entries of a frame: playback rates ('anir') and directions ('anid') by
// wheel model entity.
struct WheelAnimationEntries
{
    std::vector<std::pair<EntityID, float>> rates;
    std::vector<std::pair<EntityID, bool>> directions;
    bool Empty() const { return rates.empty() && directions.empty(); }
};

// A coupling: its base locator ("CarF_Attach" or "CarR_Attach") and up to three joints below it,
// each turned by its kind (pitch, yaw, roll, ball joint) to aim the chain at the neighbour's base.
struct CarCoupling
{
    EntityID base = kNoEntity;
    EntityID joints[3] = {kNoEntity, kNoEntity, kNoEntity};
    uint8_t kinds[3] = {0, 0, 0};
};

// A bogie or wheel locator: turned each frame by its joint kind (1 pitch, keeping the parent's
// side axis; 2 yaw, its up axis; 3 roll, its forward axis; else held with the parent), from the
// rotation and position it had when found.
struct CarJointRecord
{
    EntityID locator = kNoEntity;
    uint8_t kind = 0;
    fQuaternion restRotation = fQuaternion::Identity();
    fVector3 restPosition = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
};

struct TrainCar
{
    EntityID entity = kNoEntity;
    EntityID trackAttach = kNoEntity;
    float mass = 0.0f;
    uint8_t hasRear = 0;
    // A car end steers when it carries a bogie or wheel, unless its main bogie is of kind 3 or 4.
    bool frontSteers = false;
    bool rearSteers = false;
    // A car end has running gear when a bogie or wheel locator was found there.
    bool frontGear = false;
    bool rearGear = false;
    // The physics pose is kept as a rotation, the form every step reads; its quaternion is made
    // only when asked for.
    fVector3 physicsPosition = fVector3(0.0f, 0.0f, 0.0f, 1.0f);
    fRotation physicsRotation = fRotation::Identity();
    fTransformQ displayPose{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f, 1.0f)};
    TrackLocationHolder front;
    TrackLocationHolder rear;
    float restGap = 0.0f;
    float measuredGap = 0.0f;
    fVector3 frontConnector = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    fVector3 rearConnector = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    // Bogies BogF, BogR, BogFL, BogFR, BogRL, BogRR; wheels front-left, front-right, rear-left,
    // rear-right; and the width between the wheels of an axle.
    CarJointRecord bogies[6];
    CarJointRecord wheels[4];
    float wheelTrackWidth = 0.0f;
    CarCoupling frontCoupling;
    CarCoupling rearCoupling;
    // The car's pose relative to the frame at one of its track points that faces its neighbour's
    // connector, fixed at placement: front from the rear track point towards the previous car,
    // rear from the front track point towards the next car. Identity without that neighbour.
    fTransformQ frontAlignOffset{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f, 0.0f)};
    fTransformQ rearAlignOffset{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f, 0.0f)};
    // Wheel models front-left, front-right, rear-left, rear-right, and their spin signs: +1 or -1
    // (reversed) for a model with an animation, 0 for none (it gets no animation entries).
    EntityID wheelModels[4] = {kNoEntity, kNoEntity, kNoEntity, kNoEntity};
    float wheelSpin[4] = {0.0f, 0.0f, 0.0f, 0.0f};

    bool CurrentOnTrack() const { return front.current.Location().OnTrack() && rear.current.Location().OnTrack(); }
    bool DisplayOnTrack() const { return front.display.Location().OnTrack() && rear.display.Location().OnTrack(); }
    // The pose from the current (display false) or display locations; both must be on a rail.
    fTransformQ ComputePose(bool display) const;
    // The same pose as a rotation, without the quaternion.
    void ComputeFrame(bool display, fRotation& rotation, fVector3& position) const;
    void SetPhysicsPose(const fTransformQ& pose);
    fTransformQ PhysicsPose() const;
};

class TrackedRideTrain;

class SubTrain
{
public:
    SubTrain(TrackedRideTrain& train, uint32_t first, uint32_t last);
    // A subtrain over other cars that carries on everything of source.
    SubTrain(const SubTrain& source, uint32_t first, uint32_t last);
    SubTrain& operator=(const SubTrain&) = delete;

    void Step(float dt, const TrainStepParams& params);
    float ComputeSpeed(float dt, const TrainStepParams& params) const;
    void MoveCars(float oldSpeed, float newSpeed, float dt, bool gapCorrection);
    void CheckStationEntry();
    void UpdateStationSequence(float frameTime);
    EntityID FindStationEntity() const;
    // The wheels' rate entries when the track speed changed enough since the last sent rate (more
    // than a tenth, or any change after 20 ignored small ones), and direction entries as well when
    // the train started, turned round or sends for the first time.
    void PostWheelAnimationUpdates(WheelAnimationEntries& out);
    // Cars with running gear at one end only turn about it towards their neighbour's connector:
    // from the back, a car geared at the front only faces the next car's front connector; then
    // from the front, a car geared at the rear only faces the previous car's rear connector. Their
    // display poses are replaced; the cars re-posed are appended to changed.
    void AlignWithNeighbours(std::vector<uint32_t>& changed);

    uint32_t First() const { return m_first; }
    uint32_t Last() const { return m_last; }
    TrainState State() const { return m_state; }
    float Speed() const { return m_speed; }
    int32_t StationCounter() const { return m_stationCounter; }
    uint32_t TrackFlags() const { return m_trackFlags; }
    const TrackLocationObject& StopLocation() const { return m_stop; }
    float WaitTimer() const { return m_waitTimer; }

    // The persistent part of the run for a save record (its stop location saved through the
    // resolver; empty without one).
    void CopyPersistent(SavedSubTrain& out, const Game::TrackLib::TrackLocationResolver* resolver) const;
    // The run as saved, its stop resolved through the resolver. A run saved stopped at a station
    // starts its stop again (its open job reaches the station, which knows no train after a load).
    void RestorePersistent(const SavedSubTrain& saved, const Game::TrackLib::TrackLocationResolver& resolver);

    void SetState(TrainState state) { m_state = state; }
    void SetSpeed(float speed) { m_speed = speed; }
    void SetStationCounter(int32_t counter) { m_stationCounter = counter; }
    // Leave permission from the station: ends a passenger wait.
    void AllowToLeave()
    {
        if (m_state == TrainState::StoppedAtStation_WaitingForPassengers)
            m_waitTimer = 0.0f;
    }

private:
    void ChooseStopLocation(const TrackLocation& lead);
    float ApproachStop(float dt);
    TrainCar& Car(uint32_t i) const;

    TrackedRideTrain* m_train;
    uint32_t m_first;
    uint32_t m_last;
    float m_speed = 0.0f;
    TrainState m_state = TrainState::StoppedAtStation_Initial;
    int32_t m_stationCounter = 0;
    uint32_t m_trackFlags = 0;
    TrackLocationObject m_stop;
    float m_halfStationLength = 0.0f;
    float m_finalBrakingDistance = 0.0f;
    uint8_t m_approachForwards = 1;
    float m_openingTimer = 0.0f;
    float m_waitTimer = 0.0f;
    float m_closingTimer = 0.0f;
    // A train loaded stopped at its station: the phase its station sequence takes up again, with
    // the saved timer, once the initial step has opened the station again (Initial for none).
    TrainState m_resumeState = TrainState::StoppedAtStation_Initial;
    float m_lastWheelRate = FLT_MAX;
    uint32_t m_smallWheelChanges = 0;
};

class TrackedRideTrain
{
public:
    struct Setup
    {
        EntityID train = kNoEntity;
        EntityID ride = kNoEntity;  // kNoEntity: stops at stations but calls no station job
        uint32_t carCount = 0;
        bool stationary = false;
        bool testTrain = false;
        TrainTypeSettings type;
        TrainStationServices* stations = nullptr;
        // What a save record keeps of the train's making.
        EntityID track = kNoEntity;
        fStringA prefabName;
        fStringA trainType;
    };
    explicit TrackedRideTrain(const Setup& setup);
    TrackedRideTrain(const TrackedRideTrain&) = delete;
    TrackedRideTrain& operator=(const TrackedRideTrain&) = delete;

    void FixedStep(float dt, float forcedMinSpeed, bool gapCorrection);
    void RebuildSubTrains();
    void UpdateStationSequences(float frameTime);
    void InterpolateDisplayLocations(float fraction);
    void AllowToLeave();
    // Leave permission asked from outside the frame's tasks (a script, on the main game fiber while
    // the tracked rides step): taken by the train's next station update, where it ends a passenger
    // wait then in progress. Safe from any thread; the train's state is never read here.
    void AskToLeave() { m_leaveAsked.store(true, std::memory_order_release); }
    void PostWheelAnimationUpdates(WheelAnimationEntries& out);

    // Poses of the cars relative to the train entity, whose own pose (the reference) follows the
    // first car on the track; cars with a display location off the track are left out.
    struct CarTransform
    {
        uint32_t car;
        fTransformQ local;
    };
    // With alignNeighbours, the subtrains' neighbour alignment re-poses the cars it turns. The
    // cars' transforms are relative to the returned reference, which the train entity takes; it
    // is trainPose (the train entity's transform as it stands) while the first car is off the track.
    fTransformQ UpdateCarTransforms(const fTransformQ& trainPose, std::vector<CarTransform>& out, bool alignNeighbours = true);
    // The last reference the cars were posed against: the train entity's transform since then.
    const fTransformQ& ReferencePose() const { return m_reference; }

    uint32_t CarCount() const { return m_carCount; }
    TrainCar& Car(uint32_t i) { return m_cars[i]; }
    const TrainCar& Car(uint32_t i) const { return m_cars[i]; }
    uint32_t SubTrainCount() const { return uint32_t(m_subTrains.size()); }
    SubTrain& Sub(uint32_t i) { return *m_subTrains[i]; }
    const SubTrain& Sub(uint32_t i) const { return *m_subTrains[i]; }

    // A record of the train as it is now: its names, entities, cars' locations and subtrains.
    void MakeSaveRecord(TrainSaveRecord& out, const Game::TrackLib::TrackLocationResolver* resolver) const;
    // Puts a placed train back where its record left it: every car's two track points, its
    // measured gap, and its one subtrain's run. False, with the train as it was, unless the record
    // has this train's cars and one subtrain of them all, and every car point resolves onto a rail.
    bool RestoreFromSave(const TrainSaveRecord& record, const Game::TrackLib::TrackLocationResolver& resolver);

    EntityID Entity() const { return m_entity; }
    EntityID Ride() const { return m_ride; }
    void ClearRide() { m_ride = kNoEntity; }
    bool TestTrain() const { return m_testTrain; }
    TrainStationServices* Stations() const { return m_stations; }

private:
    EntityID m_entity;
    EntityID m_ride;
    EntityID m_track;
    fStringA m_prefabName;
    fStringA m_trainType;
    bool m_testTrain;
    TrainTypeSettings m_type;
    TrainStationServices* m_stations;
    uint32_t m_carCount;
    std::unique_ptr<TrainCar[]> m_cars;
    std::vector<std::unique_ptr<SubTrain>> m_subTrains;
    std::atomic<bool> m_leaveAsked{false};
    fTransformQ m_reference{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f, 1.0f)};
};
} // namespace TrackedRides
