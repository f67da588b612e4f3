// The cars' motion analysis of the "TrackedRideEIN" component.
#include "Src/Game/Trains/TrackedRideEINComponentManager.h"

#include "Src/Game/Track/RailRecord.h"
#include "Src/Game/Trains/TrainCarComponentManagers.h"
#include "Src/Game/Trains/TrainComponentManager.h"
#include "kestro/src/core/entity/ComponentManagerSet.h"
#include "kestro/src/core/entity/ComponentRegistry.h"
#include "kestro/src/core/entity/EntityManagerImpl.h"
#include "kestro/src/core/kestromath/fMathApprox.h"
#include "kestro/src/core/worlds/World.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

namespace TrackedRides
{
namespace
{
// The fourth lane is set to zero, so the w of a position cannot leak into later sums and
// differences.
EINVector EINOf(const fVector3& v)
{
    return {v.X(), v.Y(), v.Z(), 0.0f};
}
EINVector EINAdd(const EINVector& a, const EINVector& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
EINVector EINSub(const EINVector& a, const EINVector& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
EINVector EINScale(const EINVector& a, float s)
{
    return {a.x * s, a.y * s, a.z * s, a.w * s};
}
float EINDot(const EINVector& a, const EINVector& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// The vector in the car's frame: its right, up and forward components.
EINVector EINLocal(const EINVector (&axes)[3], const EINVector& v)
{
    // The axes are unit vectors at right angles, so three dot products undo the car's rotation
    // without a matrix inverse.
    return {EINDot(axes[0], v), EINDot(axes[1], v), EINDot(axes[2], v), 0.0f};
}
void EINAxes(const fRotation& r, EINVector (&out)[3])
{
    out[0] = EINOf(r.R);
    out[1] = EINOf(r.U);
    out[2] = EINOf(r.F);
}
uint32_t RailFlagsAt(const TrackLocation& location)
{
    // A location without a rail gives no flags, so the caller may or the results of both locations
    // without testing either.
    return location.rail ? location.rail->flags : 0u;
}
} // namespace

// The result, about -0.5, is compared with the Y of a unit forward vector, which is the sine of
// its pitch. It is worked out at the first call and kept.
float TrainMotionAnalysis::DropPitch()
{
    static const float pitch = fSin(fVector1(-30.0f * 0.017453292f)).X();
    return pitch;
}

void TrainMotionAnalysis::Reset()
{
    *this = TrainMotionAnalysis();
    // These are the values of a car at rest, in units of g. The default constructor leaves them
    // zero, which would read as weightless until the second sample.
    apparentGravity = {0.0f, -1.0f, 0.0f, 0.0f};
    localApparentGravity = {0.0f, -1.0f, 0.0f, 0.0f};
    flagsA = kOnRails;
    // Until a step that is not a steep descent sets a real height, the drop comes out hugely
    // negative, so a car added in mid-descent counts no drop.
    dropStartHeight = {-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
}

// Needs dt above zero, as it divides by it. The first call only stores a velocity, the second
// gives an acceleration and the third a jerk, since each needs the one before.
void TrainMotionAnalysis::UpdateDerivatives(float dt, float trackSpeed, const fRotation& rotation)
{
    EINVector axes[3];
    EINAxes(rotation, axes);
    // Off the rails the stored velocity is carried on, so the raw acceleration is zero and the
    // filtered one fades out.
    EINVector v = velocity;
    if (flagsA & kOnRails)
    {
        speed.x = trackSpeed;
        v = EINScale(axes[2], trackSpeed);
    }
    if (flagsA & kOneSample)
    {
        const EINVector previousAcceleration = acceleration;
        const EINVector previousGravity = apparentGravity;
        const EINVector raw = EINScale(EINSub(v, velocity), 1.0f / dt);
        // A low-pass filter: each step moves the acceleration dt * 8 of the way to the raw value.
        // At 0.02 s that is 16 percent, so a jump from 0 to 10 reads 1.6 after one step. Above
        // 0.125 s it would overshoot.
        acceleration = EINAdd(previousAcceleration, EINScale(EINSub(raw, previousAcceleration), dt * kFilterRate));
        localAcceleration = EINLocal(axes, acceleration);
        const EINVector gravity{0.0f, -kGravity, 0.0f, 0.0f};
        // Gravity less the car's own acceleration, in units of g: (0, -1, 0) at rest, zero in free
        // fall, and (0, -2, 0) when pushed upwards at 9.81.
        apparentGravity = EINScale(EINSub(gravity, acceleration), 1.0f / kGravity);
        localApparentGravity = EINLocal(axes, apparentGravity);
        // Tested before the bit is set below, so the jerk waits for a previous acceleration that
        // was measured and not the zero from Reset.
        if (flagsA & kTwoSamples)
        {
            jerk = EINScale(EINSub(acceleration, previousAcceleration), 1.0f / dt);
            localJerk = EINLocal(axes, jerk);
            localApparentGravityRate = EINLocal(axes, EINScale(EINSub(apparentGravity, previousGravity), 1.0f / dt));
            flagsA |= kJerkValid;
        }
        flagsA |= kTwoSamples;
    }
    // Stored last, because the difference above needs the velocity of the previous step.
    velocity = v;
    flagsA |= kOneSample;
}

void TrainMotionAnalysis::Step(float dt, const TrackedRideCarSample& car)
{
    // Taken before the position is overwritten; the drop test below compares the two heights.
    const float previousY = position.y;
    position = EINOf(car.position);
    // Must be up to date before UpdateDerivatives, which reads this bit to choose where the
    // velocity comes from.
    flagsA = uint8_t(car.onRails ? (flagsA | kOnRails) : (flagsA & ~kOnRails));
    UpdateDerivatives(dt, car.speed, car.axes);
    if (!(flagsA & kOnRails))
    {
        flagsB &= uint8_t(~(kOnBooster | kClimbingLiftHill));
        flagsA &= uint8_t(~(kOnStation | kOnChainLift | kOnBrakes));
    }
    elapsed.x += dt;

    using namespace Game::TrackLib;
    const uint32_t rails = car.railFlags;
    flagsA = uint8_t((flagsA & ~(kOnStation | kOnChainLift | kOnBrakes)) | ((rails & TBF_Station) ? kOnStation : 0) |
                     ((rails & TBF_ChainLift) ? kOnChainLift : 0) | ((rails & TBF_Brakes) ? kOnBrakes : 0));
    flagsB = uint8_t((flagsB & ~kOnBooster) | ((rails & TBF_Booster) ? kOnBooster : 0));

    const float forwardY = car.axes.F.Y();
    const float upY = car.axes.U.Y();
    const float s = car.speed;

    // A climb needs the chain, a forward Y above 0.1 (a pitch of nearly 6 degrees) and a forward
    // speed of at most 4.5. A car that halts on the hill ends its climb, and moving on counts as a
    // new one.
    const bool climbing = (flagsA & kOnChainLift) && forwardY > kLiftHillRise && s > 0.0f && s <= kLiftHillSpeed;
    // Counted only on the step where the climb begins, so the old bit has to be read before it is
    // replaced.
    if (climbing && !(flagsB & kClimbingLiftHill))
        ++liftHillCount;
    flagsB = uint8_t(climbing ? (flagsB | kClimbingLiftHill) : (flagsB & ~kClimbingLiftHill));

    // Two thresholds stop a car near the limit from being counted repeatedly. With an up Y of
    // -0.15 an upright car stays upright, while one already inverted stays so until it reaches
    // -0.1.
    const float threshold = (flagsB & kInverted) ? kInvertStay : kInvertEnter;
    const bool inverted = upY < threshold;
    if (inverted)
    {
        timeInverted += dt;
        if (!(flagsB & kInverted))
            ++inversionCount;
    }
    flagsB = uint8_t(inverted ? (flagsB | kInverted) : (flagsB & ~kInverted));

    if (flagsA & kTwoSamples)
    {
        // Airtime is a downward acceleration of at least 1 g along the car's own up axis: -9.81 or
        // lower counts, -9 does not. Inverted cars are left out, as their up axis points at the
        // ground.
        const bool airborne = !inverted && localAcceleration.y / kGravity <= -1.0f;
        if (airborne)
        {
            airtime += dt;
            if (!(flagsA & kAirborne))
                ++airtimeCount;
        }
        flagsA = uint8_t(airborne ? (flagsA | kAirborne) : (flagsA & ~kAirborne));
    }

    const float y = position.y;
    // The pitch is taken along the direction of travel. A car rolling backwards with a forward Y
    // of 0.6 is heading down at -0.6, which passes the limit of about -0.5.
    const bool descending = y < previousY && forwardY * (s < 0.0f ? -1.0f : 1.0f) <= DropPitch();
    // The start follows the car until a steep descent begins, and so keeps the height of the last
    // step before it. A descent that flattens out ends the drop, and the next one is measured
    // afresh.
    if (!descending)
        dropStartHeight = {y, y, y, y};
    currentDrop.x = dropStartHeight.y - y;
    maximumDrop.x = std::fmax(maximumDrop.x, currentDrop.x);
    // With a start at 20, a height of 19.6 is a drop of 0.4 and not yet counted; 19.4 makes it 0.6
    // and counts once, because inDrop then holds until the descent ends.
    const uint8_t nowInDrop = descending && currentDrop.x >= kMinimumDrop ? 1 : 0;
    if (nowInDrop && !inDrop)
        ++dropCount;
    inDrop = nowInDrop;
}

void TrainRatingState::Reset(const RideScoringSettings* from)
{
    *this = TrainRatingState();
    // The pointer is kept, not the settings, so they must outlive the row. It is set after the
    // assignment above, which would clear it.
    settings = from;
    if (from)
    {
        ratings = from->initial;
        decayRates = from->defaultDecayRates;
    }
    // The two bounds start so wide that they take in every finite value, and multipliers of one
    // leave a product unchanged.
    lowest = {-FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX};
    highest = {FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX};
    multipliers = {1.0f, 1.0f, 1.0f, 1.0f};
}

bool TrainCarSampler::SampleCar(EntityID car, TrackedRideCarSample& out)
{
    TrackedRideCarSpec spec;
    // FindCar fills the spec used below. Either manager may be null when Init did not find it, and
    // then no car gives a sample.
    if (!m_cars || !m_trains || !m_cars->FindCar(car, spec))
        return false;
    const TrackedRideTrain* train = m_trains->FindTrain(spec.trainEntity);
    // The index comes from the car's row and the count from the train, so it is checked before Car
    // is called with it.
    if (!train || spec.carIndexInTrain >= train->CarCount())
        return false;
    const uint32_t index = spec.carIndexInTrain;
    const TrainCar& c = train->Car(index);
    // The speed belongs to the subtrain whose range, both ends included, holds the car: with
    // subtrains 0 to 1 and 2 to 4, car 3 takes the second's. It stays zero if no range holds it.
    out.speed = 0.0f;
    for (uint32_t s = 0; s < train->SubTrainCount(); ++s)
        if (index >= train->Sub(s).First() && index <= train->Sub(s).Last())
            out.speed = train->Sub(s).Speed();
    out.axes = c.physicsRotation;
    out.position = c.physicsPosition;
    const TrackLocation& front = c.front.current.Location();
    // A car without a rear location uses the front one twice, so the rail test and the flags below
    // need no special case.
    const TrackLocation& rear = c.hasRear ? c.rear.current.Location() : front;
    out.onRails = front.OnTrack() && rear.OnTrack();
    out.railFlags = RailFlagsAt(front) | RailFlagsAt(rear);
    return true;
}

// The order must follow the Column enum and the sizes the records, since AddRow and FixedStep
// index the columns as arrays of those types. The index must be below kColumnCount.
void TrackedRideEINComponentManager::Layout::StreamElement(uint16_t index, uint16_t* size, uint16_t* alignment) const
{
    // {size, alignment} by column: the id, the flag byte, the car row, the motion analysis, the
    // rating state and the two outputs.
    static const uint16_t kLayout[kColumnCount][2] = {{8, 8}, {1, 1}, {4, 4}, {272, 16}, {304, 16}, {12, 4}, {12, 4}};
    *size = kLayout[index][0];
    *alignment = kLayout[index][1];
}

TrackedRideEINComponentManager::Table::Table(const ComponentDataLayout& layout) : ComponentDataTable(layout)
{
    motion = Column(kMotion);
    rating = Column(kRating);
}

void TrackedRideEINComponentManager::Table::OnColumnsMoved(void* const* newBases)
{
    // The base class gets the new addresses first, then the two cached ones are replaced; a stale
    // one would point into the old storage.
    ComponentDataTable::OnColumnsMoved(newBases);
    motion = newBases[kMotion];
    rating = newBases[kRating];
}

// m_layout is declared before m_table and is therefore built by the time the table's constructor
// receives it.
TrackedRideEINComponentManager::TrackedRideEINComponentManager() : ComponentManagerBase(fStringA(kName)), m_table(m_layout) {}

TrackedRideEINComponentManager::~TrackedRideEINComponentManager()
{
    while (m_table.Count() != 0)
        m_table.RemoveRow(m_table.Count() - 1);
}

void TrackedRideEINComponentManager::Configure()
{
    ComponentRegistries* registries = GetRegistries();
    if (!registries)
        return;
    const uint32_t feature = registries->features.FindOrRegister(fStringA(kTrainFeature));
    AddRequiredFeatureOnAnotherEntity(feature, false);
    // Starts from an empty mask, so it holds this one feature even if Configure runs again.
    m_trainMask = FeatureMask();
    m_trainMask.Set(feature);
}

void TrackedRideEINComponentManager::Init(ComponentManagerSet* set, World* world, ScriptContextProvider*)
{
    if (set)
    {
        m_cars = dynamic_cast<TrackedRideCarComponentManager*>(set->FindManager(fStringA("TrackedRideCar")));
        auto* trains = dynamic_cast<TrainComponentManager*>(set->FindManager(fStringA("TrackedRideTrain")));
        m_trainSampler.reset(new (std::nothrow) TrainCarSampler(m_cars, trains));
        // A sampler bound before Init stays in use. If the allocation failed the pointer stays
        // null and FixedStep does nothing.
        if (!m_sampler)
            m_sampler = m_trainSampler.get();
    }
    if (world)
    {
        m_entities = world->GetEntityManager();
        // AddRow hands these settings to each new row's rating state, so rows added earlier do not
        // get them.
        m_scoring.Construct(world->CreateParams().scriptHost, &world->GetServiceTable(), world->GetResourceContext());
    }
}

void TrackedRideEINComponentManager::AddFeaturesRequiredOnOtherEntitiesBeforeAddComponent(const Entity::NativeFeatureBatch& batch)
{
    // Without Init's entity manager or Configure's mask there is nothing to search with, and no
    // car is made to wait.
    if (!m_entities || m_trainMask.IsEmpty())
        return;
    for (const auto& request : batch)
    {
        if (!request.requirements)
            continue;
        m_entities->Lock();
        const EntityID train = m_entities->FindAncestorWithFeatures(request.entity, m_trainMask);
        m_entities->Unlock();
        // No requirement on entity 0: the car's row would wait for it for ever.
        if (train != kNoEntity)
            request.requirements->PushBack({train, m_trainMask});
    }
}

bool TrackedRideEINComponentManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error)
{
    // Stops at the first car that gets no row; rows already added from the batch stay in the
    // table.
    for (const auto& item : batch)
        if (!AddRow(item.entity))
        {
            if (error)
                *error = fStringA("TrackedRideEIN: no row for the car");
            return false;
        }
    return true;
}

bool TrackedRideEINComponentManager::AddRow(EntityID car)
{
    TrackedRideCarSpec spec;
    // The car manager is asked before the lock is taken, so its code does not run while this table
    // is held.
    const int32_t carRow = m_cars && m_cars->FindCar(car, spec) ? 0 : -1;
    std::lock_guard<std::mutex> hold(m_lock);
    const uint32_t row = m_table.AddRow(car);
    if (row == ComponentDataTable::kNoRow)
        return false;
    m_table.ColumnAs<uint8_t>(kFlags)[row] = 1;
    m_table.ColumnAs<int32_t>(kCarRow)[row] = carRow;
    // The column is raw storage, so the record is constructed in place. The base is read after the
    // row was added, because adding may have moved the columns.
    new (static_cast<TrainMotionAnalysis*>(m_table.motion) + row) TrainMotionAnalysis();
    static_cast<TrainMotionAnalysis*>(m_table.motion)[row].Reset();
    new (static_cast<TrainRatingState*>(m_table.rating) + row) TrainRatingState();
    static_cast<TrainRatingState*>(m_table.rating)[row].Reset(m_scoring.Settings());
    // Twelve bytes are the three floats of one row. Riders that read before the first step get
    // zeros.
    std::memset(static_cast<float*>(m_table.Column(kLocalAccelerationOut)) + size_t(row) * 3, 0, 12);
    std::memset(static_cast<float*>(m_table.Column(kReactionInputOut)) + size_t(row) * 3, 0, 12);
    return true;
}

void TrackedRideEINComponentManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    std::lock_guard<std::mutex> hold(m_lock);
    for (EntityID e : entities)
    {
        // Looked up anew for each entity, as a removal may shift other rows. Entities without a
        // row are passed over.
        const int32_t row = m_table.FindRow(e);
        if (row >= 0)
            m_table.RemoveRow(uint32_t(row));
    }
}

void TrackedRideEINComponentManager::FixedStep(float step)
{
    if (!m_sampler)
        return;
    // Held for the whole pass, so no row is added or removed and the bases below stay valid. The
    // mutex is not recursive: a sampler must not call back into a method here that locks it.
    std::lock_guard<std::mutex> hold(m_lock);
    auto* motion = static_cast<TrainMotionAnalysis*>(m_table.motion);
    auto* localOut = m_table.ColumnAs<float>(kLocalAccelerationOut);
    auto* reactionOut = m_table.ColumnAs<float>(kReactionInputOut);
    for (uint32_t row = 0; row < m_table.Count(); ++row)
    {
        if (!m_table.ColumnAs<uint8_t>(kFlags)[row])
            continue;
        // The car is found from this row's own entity every step.
        TrackedRideCarSample car;
        // A car without a sample keeps the analysis and outputs of its last step.
        if (!m_sampler->SampleCar(m_table.EntityAt(row), car))
            continue;
        TrainMotionAnalysis& m = motion[row];
        m.Step(step, car);
        localOut[row * 3 + 0] = m.localAcceleration.x;
        localOut[row * 3 + 1] = m.localAcceleration.y;
        localOut[row * 3 + 2] = m.localAcceleration.z;
        // The size of the speed decides, so rolling backwards at 1.5 gives 5 as well, while
        // exactly 1 gives 0.
        reactionOut[row * 3 + 0] = std::fabs(car.speed) > kReactionSpeed ? kReactionValue : 0.0f;
        reactionOut[row * 3 + 1] = 0.0f;
        reactionOut[row * 3 + 2] = 0.0f;
    }
}

bool TrackedRideEINComponentManager::HasRow(EntityID entity) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_table.FindRow(entity) >= 0;
}

uint32_t TrackedRideEINComponentManager::Count() const
{
    std::lock_guard<std::mutex> hold(m_lock);
    return m_table.Count();
}

// The member pointer picks the cached base and Record says how to read it. Nothing checks that the
// two match, so each caller must pair them correctly.
template <typename Record>
bool TrackedRideEINComponentManager::CopyRow(EntityID car, void* Table::*column, Record& out) const
{
    std::lock_guard<std::mutex> hold(m_lock);
    const int32_t row = m_table.FindRow(car);
    if (row < 0)
        return false;
    // The column's base is read under the lock: it moves when the storage grows.
    out = static_cast<const Record*>(m_table.*column)[row];
    return true;
}

bool TrackedRideEINComponentManager::Motion(EntityID car, TrainMotionAnalysis& out) const
{
    return CopyRow(car, &Table::motion, out);
}

bool TrackedRideEINComponentManager::Rating(EntityID car, TrainRatingState& out) const
{
    return CopyRow(car, &Table::rating, out);
}

bool TrackedRideEINComponentManager::Outputs(EntityID car, float localAcceleration[3], float reactionInput[3]) const
{
    // Both outputs are copied under one lock and so come from the same step. Without a row neither
    // array is written.
    std::lock_guard<std::mutex> hold(m_lock);
    const int32_t row = m_table.FindRow(car);
    if (row < 0)
        return false;
    std::memcpy(localAcceleration, m_table.ColumnAs<float>(kLocalAccelerationOut) + size_t(row) * 3, 12);
    std::memcpy(reactionInput, m_table.ColumnAs<float>(kReactionInputOut) + size_t(row) * 3, 12);
    return true;
}
} // namespace TrackedRides
