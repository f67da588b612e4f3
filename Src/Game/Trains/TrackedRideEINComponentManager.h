// The "TrackedRideEIN" component: one row per car entity of a train. At every fixed step of the
// trains it measures how each car moves (velocity, filtered acceleration and jerk in the world and
// in the car's frame, the apparent gravity felt in it) and counts the ride events the scoring
// settings carry gains for: lift hills, inversions, airtime moments and drops. It publishes the
// car's local acceleration and a reaction input, which the riders' reactions read, and keeps a
// rating state per car that starts from the scoring settings. A row finds its car by its own
// entity at every use: rows of the car table move when other trains go. The table keeps the bases
// of its two large columns current when its storage grows, so readers never hold a moved base.
#pragma once

#include "Src/Game/Trains/RideScoring.h"
#include "kestro/src/core/entity/ComponentDataTable.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/kestromath/fRotation.h"

#include <cstdint>
#include <mutex>

class TransformManager;
namespace Entity
{
class EntityManagerImpl;
}

namespace TrackedRides
{
class TrackedRideCarComponentManager;
class TrainComponentManager;

struct alignas(16) EINVector
{
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};

// What the motion analysis takes of a car at a fixed step.
struct TrackedRideCarSample
{
    float speed = 0.0f;  // its subtrain's track speed
    fRotation axes = fRotation::Identity();  // rows: right, up, forward in world space
    fVector3 position = fVector3(0.0f, 0.0f, 0.0f, 1.0f);
    bool onRails = false;    // both track locations on a rail
    uint32_t railFlags = 0;  // the behaviour flags of the rails under both locations, or-ed
};

struct alignas(16) TrainMotionAnalysis
{
    enum FlagsA : uint8_t
    {
        kOneSample = 1,
        kTwoSamples = 2,
        kJerkValid = 4,
        kOnRails = 8,
        kAirborne = 16,
        kOnStation = 32,
        kOnChainLift = 64,
        kOnBrakes = 128,
    };
    enum FlagsB : uint8_t
    {
        kOnBooster = 1,
        kInverted = 2,
        kClimbingLiftHill = 4,
    };
    static constexpr float kGravity = 9.81f;
    static constexpr float kFilterRate = 8.0f;
    static constexpr float kInvertEnter = -0.2f;
    static constexpr float kInvertStay = -0.1f;
    static constexpr float kLiftHillRise = 0.1f;
    static constexpr float kLiftHillSpeed = 4.5f;
    static constexpr float kMinimumDrop = 0.5f;

    EINVector speed;    // x
    EINVector elapsed;  // x
    EINVector position;
    EINVector velocity;
    EINVector acceleration;
    EINVector localAcceleration;
    EINVector jerk;
    EINVector localJerk;
    EINVector apparentGravity;
    EINVector localApparentGravity;
    EINVector localApparentGravityRate;
    uint8_t flagsA = 0;
    uint8_t flagsB = 0;
    uint8_t inDrop = 0;
    uint32_t liftHillCount = 0;
    uint32_t inversionCount = 0;
    float timeInverted = 0.0f;
    uint32_t airtimeCount = 0;
    float airtime = 0.0f;
    EINVector dropStartHeight;  // y in every lane
    EINVector currentDrop;      // x
    EINVector maximumDrop;      // x
    uint32_t dropCount = 0;

    // A new car's analysis: upright apparent gravity, only the on-rails bit, no drop begun.
    void Reset();
    void Step(float dt, const TrackedRideCarSample& car);
    void UpdateDerivatives(float dt, float trackSpeed, const fRotation& axes);
    // The pitch below which a descent counts as a drop: sin(-30 degrees).
    static float DropPitch();
};
static_assert(sizeof(TrainMotionAnalysis) == 272, "a car's motion analysis is 272 bytes");

struct alignas(16) TrainRatingState
{
    const RideScoringSettings* settings = nullptr;
    uint64_t reserved = 0;
    EINTriple ratings;
    EINTriple zero0;
    EINTriple decayRates;
    EINTriple zero1[3];
    EINTriple lowest;
    EINTriple accumulators[9];
    EINTriple highest;
    EINTriple multipliers;

    // From the settings' initial ratings and default decay rates; zero ratings without settings.
    void Reset(const RideScoringSettings* from);
};
static_assert(sizeof(TrainRatingState) == 304, "a car's rating state is 304 bytes");

// Where a car's sample comes from; the trains themselves in the program.
class TrackedRideCarSampler
{
public:
    // False when the car has no car row or its train is not placed: its row is skipped.
    virtual bool SampleCar(EntityID car, TrackedRideCarSample& out) = 0;

protected:
    ~TrackedRideCarSampler() = default;
};

// The cars' samples from the TrackedRideCar rows (looked up by the car's entity) and the placed
// trains of the train manager.
class TrainCarSampler final : public TrackedRideCarSampler
{
public:
    TrainCarSampler(TrackedRideCarComponentManager* cars, TrainComponentManager* trains) : m_cars(cars), m_trains(trains) {}
    bool SampleCar(EntityID car, TrackedRideCarSample& out) override;

private:
    TrackedRideCarComponentManager* m_cars;
    TrainComponentManager* m_trains;
};

class TrackedRideEINComponentManager final : public ComponentManagerBase
{
public:
    static constexpr const char* kName = "TrackedRideEIN";
    static constexpr const char* kTrainFeature = "trackedridetrainres";
    static constexpr float kReactionSpeed = 1.0f;
    static constexpr float kReactionValue = 5.0f;
    enum Column : uint16_t
    {
        kEntity,
        kFlags,
        kCarRow,  // 0 when the car had a car row when added, -1 when not
        kMotion,
        kRating,
        kLocalAccelerationOut,
        kReactionInputOut,
        kColumnCount
    };

    TrackedRideEINComponentManager();
    ~TrackedRideEINComponentManager() override;
    // Declares the train's feature as one required on another entity before a car's row is added.
    void Configure() override;
    // Caches the car and train managers and the transforms; loads the scoring settings.
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    // Each car waits for its train entity (the first ancestor with the train's feature).
    void AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(const Entity::NativeFeatureBatch& batch) override;
    int64_t GetSpecSize() const override { return 1; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // Where the samples come from without Init (tests, tools); and the scoring holder's state.
    void BindSampler(TrackedRideCarSampler* sampler) { m_sampler = sampler; }
    RideScoring& Scoring() { return m_scoring; }
    const RideScoringSettings* Settings() const { return m_scoring.Settings(); }

    bool AddRow(EntityID car);
    // One fixed step of every car's row (after every train's step of the same tick).
    void FixedStep(float step);

    bool HasRow(EntityID entity) const;
    uint32_t Count() const;
    // The row's analysis and rating state; false without a row.
    bool Motion(EntityID car, TrainMotionAnalysis& out) const;
    bool Rating(EntityID car, TrainRatingState& out) const;
    // The two outputs the riders read: local acceleration (right, up, forward) and the reaction
    // input (kReactionValue above kReactionSpeed, else 0; then two zeros).
    bool Outputs(EntityID car, float localAcceleration[3], float reactionInput[3]) const;
    // The cached bases of the two large columns; they follow the storage when it grows.
    const void* MotionBase() const { return m_table.motion; }
    const void* RatingBase() const { return m_table.rating; }
    const void* ColumnBase(uint16_t column) const { return m_table.Column(column); }

private:
    struct Layout final : ComponentDataLayout
    {
        uint16_t StreamCount() const override { return kColumnCount; }
        void StreamElement(uint16_t index, uint16_t* size, uint16_t* alignment) const override;
    };
    struct Table final : ComponentDataTable
    {
        explicit Table(const ComponentDataLayout& layout);
        void OnColumnsMoved(void* const* newBases) override;
        void* motion = nullptr;
        void* rating = nullptr;
    };
    // A copy of the car's record in the column, read under the lock.
    template <typename Record>
    bool CopyRow(EntityID car, void* Table::*column, Record& out) const;


    mutable std::mutex m_lock;
    Layout m_layout;
    Table m_table;
    RideScoring m_scoring;
    TrackedRideCarSampler* m_sampler = nullptr;
    TrackedRideCarComponentManager* m_cars = nullptr;
    std::unique_ptr<TrainCarSampler> m_trainSampler;
    Entity::EntityManagerImpl* m_entities = nullptr;
    FeatureMask m_trainMask;
};
} // namespace TrackedRides
