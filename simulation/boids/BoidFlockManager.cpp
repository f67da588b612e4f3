// Flock creation from the specification, the per-kind tasks and the probe step.
#include "simulation/boids/BoidFlockManager.h"

#include "kestro/src/core/entity/TransformManager.h"
#include "kestro/src/core/kestromath/fMathsRandom.h"
#include "kestro/src/core/log/fLog.h"
#include "kestro/src/core/tasks/TaskCounterWait.h"
#include "kestro/src/core/tasks/TaskScheduler.h"
#include "simulation/SimulationWorld.h"
#include "simulation/boids/BoidGridSearch.h"
#include "simulation/boids/FleeSphereManager.h"

#include <cmath>
#include <new>

// The flocks' channel, from the program's channel table.
KESTRO_LOG_CHANNEL_EXTERN(g_logBoids);
KESTRO_LOG_CHANNEL(g_logBoids, "Boids");

using namespace fLane;

namespace
{
fStringA Name(const char* text) { return text && *text ? fStringA(text) : fStringA(); }

// Probes per boid per frame: a negative or NaN rate is 0, above 1 is 1 (a step reads one probe per
// boid at most).
float SaneRate(float rate)
{
    if (!(rate >= 0.0f))
        return 0.0f;
    return rate > 1.0f ? 1.0f : rate;
}
} // namespace

BoidFlockData::~BoidFlockData() = default;

BoidFlockManager::BoidFlockManager()
    : ComponentManagerBase(fStringA("BoidFlock")), m_debugScreen(new (std::nothrow) DebugContainerScreen(&m_debugPages))
{
    m_debugPages.Add(&m_infoValue);
}

// Shutdown may already have run: it leaves a null screen, empty maps and an empty retired list, so
// a second pass finds nothing to free.
BoidFlockManager::~BoidFlockManager() { Shutdown(); }

void BoidFlockManager::Init(ComponentManagerSet*, World*, ScriptContextProvider*)
{
    if (!m_world)
        return;
    m_transforms = m_world->GetTransformManager();
    // The cast is unchecked, so the manager registered under this name must be a
    // FleeSphereManager. A null result stays null and is handed on to the simulations as it is.
    auto* flee = static_cast<FleeSphereManager*>(m_world->FindComponentManager("FleeSphere"));
    for (BoidSimulation* s : m_simulations)
        s->SetServices(m_transforms, m_world->GetBakedAnimations(), flee);
}

// Detaches the probe set instead of deleting it, because a scheduled task may still be writing its
// records. ReapRetired frees it once its counter reaches zero. The flock can then be deleted or
// given a new set at once.
void BoidFlockManager::RetireProbes(BoidFlockData& flock)
{
    if (!flock.ProbeData)
        return;
    m_retiredLock.Lock();
    m_retired.PushBack(flock.ProbeData);
    m_retiredLock.Unlock();
    flock.ProbeData = nullptr;
    flock.ProbesInFlight = 0;
    flock.ProbeCapacity = 0;
}

// Takes the whole list under the lock, then waits and deletes without it, so retiring other sets
// is not held up meanwhile. With wait set, each set taken is waited for first; otherwise
// unfinished ones go back for a later call.
void BoidFlockManager::ReapRetired(bool wait)
{
    m_retiredLock.Lock();
    fArray<BoidProbeSet*> sets(std::move(m_retired));
    m_retired = fArray<BoidProbeSet*>();
    m_retiredLock.Unlock();
    fArray<BoidProbeSet*> keep;
    for (BoidProbeSet* set : sets)
    {
        if (wait)
            WaitForTaskCounterAnywhere(set->Counter);
        if (set->Counter.Get() == 0)
            delete set;
        else
            keep.PushBack(set);
    }
    if (!keep.IsEmpty())
    {
        // Appends to the list rather than replacing it, since more sets may have been retired
        // while the lock was free.
        m_retiredLock.Lock();
        for (BoidProbeSet* set : keep)
            m_retired.PushBack(set);
        m_retiredLock.Unlock();
    }
}

uint64_t BoidFlockManager::RetiredProbeSets()
{
    m_retiredLock.Lock();
    const uint64_t n = m_retired.Count();
    m_retiredLock.Unlock();
    return n;
}

void BoidFlockManager::Shutdown()
{
    delete m_debugScreen;
    m_debugScreen = nullptr;
    for (auto& map : m_flocks)
    {
        for (auto* n = map.Begin(); n; n = map.Next(n))
        {
            // The flock's destructor does not free ProbeData, so the set has to reach the retired
            // list before the flock goes.
            RetireProbes(*n->Value());
            delete n->Value();
        }
        map.Clear();
    }
    // Comes after the loop so that the sets just retired are waited for and freed too.
    ReapRetired(true);
}

// Builds a new probe set sized for the flock's present boid count and rate, so both must be stored
// before the call. It also restarts the accumulator and zeroes the avoidance vectors. When
// allocation fails ProbeData stays null, which IssueProbes checks for.
void BoidFlockManager::SetUpProbes(BoidFlockData& flock)
{
    RetireProbes(flock);
    const uint64_t boids = flock.Boids.Count();
    flock.ProbeAccumulator = 0.0f;
    flock.ProbesPerFrame = float(boids) * flock.ProbeRate;
    // Rounds up so that the larger of two uneven frames fits: 10 boids at rate 0.25 make 2.5
    // probes a frame, issued as 2 and 3 in turn, and the capacity is 3. The small addition gives a
    // flock with rate 0 one record rather than none.
    flock.ProbeCapacity = boids ? uint64_t(std::ceil(flock.ProbesPerFrame + 1.1920929e-7f)) : 0;
    flock.Avoidance.Clear();
    flock.Avoidance.Resize(boids);
    for (fVector4& a : flock.Avoidance)
        a = fVector4(Zero());
    if (flock.ProbeCapacity == 0)
        return;
    auto* set = new (std::nothrow) BoidProbeSet();
    if (!set)
        return;
    set->Runner = m_world ? m_world->GetProbeRunner() : nullptr;
    set->Probes.Resize(flock.ProbeCapacity);
    set->Results.Resize(flock.ProbeCapacity);
    // Each probe points into Results, so that array takes its full size before the addresses are
    // taken and must not be resized while they are in use.
    for (uint64_t i = 0; i < flock.ProbeCapacity; ++i)
    {
        set->Probes[i].results = &set->Results[i];
        set->Probes[i].status = 4;
    }
    flock.ProbeData = set;
}

// Handles each row by itself: a bad type or a failed allocation skips that row and makes the
// result false, while the other rows are still added. A second addition to an entity that already
// has a flock of this type appends boids to it and overwrites its settings.
bool BoidFlockManager::AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error)
{
    bool ok = true;
    for (const auto& row : batch)
    {
        const auto& spec = *static_cast<const BoidFlockSpec*>(row.spec);
        if (spec.Type > Insect)
        {
            if (error)
                error->AppendCString("A BoidFlock's Type must be 0 (bird), 1 (fish) or 2 (insect).");
            ok = false;
            continue;
        }
        const uint32_t probeLayers = m_world ? m_world->CollisionLayerMask(spec.ProbeLayerNames, spec.ProbeLayerCount) : 0;
        const uint32_t landingLayers =
            m_world ? m_world->CollisionLayerMask(spec.LandingLayerNames, spec.LandingLayerCount) : 0;
        const fTransformQ* local = m_transforms ? m_transforms->GetLocalTransform(row.entity) : nullptr;
        BoidFlockData*& flock = m_flocks[spec.Type][row.entity];
        if (!flock)
            flock = new (std::nothrow) BoidFlockData();
        if (!flock)
        {
            // The lookup has already made an entry holding null. It must go, because AdvanceKind
            // and IssueAllProbes dereference the flocks they walk without a check.
            m_flocks[spec.Type].Erase(row.entity);
            ok = false;
            continue;
        }
        if (local)
        {
            flock->FlockPosition = fVector4(WithW(local->position.m, 0.0f));
            flock->FlockOrientation = fVector4(local->orientation.m);
        }
        // Both reserves read the count before any boid is pushed, so they cover the boids already
        // there plus the new ones.
        flock->Boids.Reserve(flock->Boids.Count() + spec.BoidCount);
        flock->Neighbours.Reserve(flock->Boids.Count() + spec.BoidCount);
        for (uint32_t i = 0; i < spec.BoidCount; ++i)
        {
            // Separate locals fix the order of the draws as x, y, z; C++ leaves the order of
            // evaluation among constructor arguments open.
            const float rx = fMathsRandomToFloat(fMathsRandomNext());
            const float ry = fMathsRandomToFloat(fMathsRandomNext());
            const float rz = fMathsRandomToFloat(fMathsRandomNext());
            // Extents are half sizes around the flock's own origin: with an extent of 10, a draw
            // of 0.25 gives -5.
            const fVector3 spawn(-spec.Extents[0] + 2.0f * spec.Extents[0] * rx, -spec.Extents[1] + 2.0f * spec.Extents[1] * ry,
                                 -spec.Extents[2] + 2.0f * spec.Extents[2] * rz);
            const EntityID boid = m_world ? m_world->QueueCreateEntity(spec.BoidPrefab, row.entity,
                                                                       {fQuaternion::Identity(), spawn})
                                          : 0;
            // The boid is added even when its id is 0, so the flock's count follows the
            // specification whether or not an entity could be queued.
            Boid b;
            b.Entity = boid;
            flock->Boids.PushBack(b);
        }
        flock->Extents = fVector3(spec.Extents[0], spec.Extents[1], spec.Extents[2]);
        flock->NeighbourDistanceSq = spec.NeighbourDistanceSq;
        flock->GlideAngle = spec.GlideAngle;
        flock->MaxSpeed = spec.MaxSpeed;
        flock->SeparationStrength = 0.2f;
        flock->Acceleration = spec.Acceleration;
        flock->MaxTurnRate = spec.MaxTurnRate;
        flock->ContainWeight = spec.ContainWeight;
        flock->SeparationWeight = spec.SeparationWeight;
        flock->AlignmentWeight = spec.AlignmentWeight;
        flock->CohesionWeight = spec.CohesionWeight;
        flock->ProbeRate = SaneRate(spec.ProbeRate);
        flock->LandingHeight = spec.LandingHeight;
        flock->MaxLanded = spec.MaxLanded;
        flock->UseProbes = spec.UseProbes;
        flock->ProbeLayers = probeLayers;
        flock->LandingLayers = landingLayers;
        flock->UseGrid = spec.UseGrid;
        flock->GridCellTarget = spec.GridCellTarget;
        // Probe records of an earlier addition may still be in flight: they are retired, and this
        // addition's probes start on fresh records.
        RetireProbes(*flock);
        flock->ProbeStart = 0;
        flock->Avoidance.Clear();
        // LayOut gets nothing but the flock, so the boids, extents and grid settings are stored
        // before it is called.
        if (flock->UseGrid)
            BoidGridSearch::LayOut(*flock);
        flock->FlyAnimation = Name(spec.FlyAnimation);
        flock->GlideAnimation = Name(spec.GlideAnimation);
        flock->LandAnimation = Name(spec.LandAnimation);
        flock->LandedAnimation = Name(spec.LandedAnimation);
        flock->TakeOffAnimation = Name(spec.TakeOffAnimation);
        if (flock->UseProbes)
            SetUpProbes(*flock);
    }
    return ok;
}

void BoidFlockManager::RemoveComponentFromEntities(const fLiteArray<EntityID>& entities)
{
    // The caller does not say which kind an entity's flock is, so the three maps are searched in
    // turn, stopping at the first hit. Entities without a flock are passed over.
    for (EntityID e : entities)
        for (auto& map : m_flocks)
            if (BoidFlockData* const* flock = map.Find(e))
            {
                // The pointer is copied out because the found slot belongs to the map and does not
                // outlast the erase.
                BoidFlockData* f = *flock;
                RetireProbes(*f);
                delete f;
                map.Erase(e);
                break;
            }
}

// Steps each flock of one kind: refresh its pose, wait for its probes, then advance. A flock whose
// entity has no transform keeps the last pose it had.
void BoidFlockManager::AdvanceKind(BoidFlockType type)
{
    BoidSimulation* sim = m_simulations[type];
    for (auto* n = m_flocks[type].Begin(); n; n = m_flocks[type].Next(n))
    {
        BoidFlockData& flock = *n->Value();
        if (const fTransformQ* local = m_transforms ? m_transforms->GetLocalTransform(n->Key()) : nullptr)
        {
            flock.FlockPosition = fVector4(WithW(local->position.m, 0.0f));
            flock.FlockOrientation = fVector4(local->orientation.m);
        }
        // The step must not start while the probe task is still writing results. This wait is also
        // what lets IssueProbes refill the same records later in the frame without waiting itself.
        if (flock.ProbeData)
            WaitForTaskCounterAnywhere(flock.ProbeData->Counter);
        sim->Advance(m_timeStep, flock);
    }
}

void BoidFlockManager::AdvanceSimulations()
{
    // Frees only the sets whose tasks have finished, so a slow probe of a removed flock does not
    // hold up the frame.
    ReapRetired(false);
    struct Work
    {
        BoidFlockManager* manager;
        BoidFlockType type;
    } work[3] = {{this, Bird}, {this, Fish}, {this, Insect}};
    static const char* const kNames[3] = {"BoidFlockManager::AdvanceBirdSimulation",
                                          "BoidFlockManager::AdvanceFishSimulation",
                                          "BoidFlockManager::AdvanceInsectSimulation"};
    // Outside a task fiber the kinds run one after another on the calling thread instead of as a
    // batch.
    if (!TaskScheduler::CurrentTaskFiber())
    {
        for (const Work& w : work)
            AdvanceKind(w.type);
        return;
    }
    // The records and the work array live on this stack frame, so the function must not return
    // before all three tasks are done. The kinds can run side by side because each walks its own
    // map.
    TaskRecord records[3];
    for (int i = 0; i < 3; ++i)
    {
        records[i].function = [](void* p) {
            auto* w = static_cast<Work*>(p);
            w->manager->AdvanceKind(w->type);
        };
        records[i].userData = &work[i];
        records[i].name = kNames[i];
    }
    TaskScheduler::RunBatchAndWait(records, 3);
}

// The order matters: the step consumes the previous frame's probe results and leaves no probe task
// running on the flocks' sets, and only then are the records rewritten from the boids' new state.
void BoidFlockManager::RunFrame()
{
    AdvanceSimulations();
    IssueAllProbes();
}

void BoidFlockManager::IssueAllProbes()
{
    if (m_issueHook)
        m_issueHook(m_issueHookUser);
    for (auto& map : m_flocks)
        for (auto* n = map.Begin(); n; n = map.Next(n))
            IssueProbes(*n->Value());
}

// Spreads probing over the boids round robin, a few each frame, then fills the records and starts
// them. It expects that no task is using the flock's set, which AdvanceKind has seen to within
// RunFrame.
void BoidFlockManager::IssueProbes(BoidFlockData& flock)
{
    // UseProbes can be switched off on a live flock; its set is then retired and its avoidance
    // vectors are released.
    if (!flock.UseProbes)
    {
        RetireProbes(flock);
        flock.Avoidance.Destroy();
        return;
    }
    const uint64_t boids = flock.Boids.Count();
    if (boids == 0)
    {
        flock.ProbesInFlight = 0;
        return;
    }
    // Moves past the boids probed last time: with 10 boids, start 8 and 3 in flight, the next
    // batch starts at boid 1.
    flock.ProbeStart = (flock.ProbeStart + flock.ProbesInFlight) % boids;
    const float a = flock.ProbeAccumulator, b = a + flock.ProbesPerFrame;
    // The fraction carries over between frames. At 2.5 a frame the accumulator goes 0, 2.5, 5 and
    // the counts are 2, then 3. Taking the remainder by the whole boid count keeps the value small
    // without disturbing the fraction.
    flock.ProbesInFlight = uint64_t(std::floor(b) - std::floor(a));
    flock.ProbeAccumulator = std::fmod(b, float(boids));
    if (flock.ProbesInFlight == 0)
        return;
    if (!flock.ProbeData)
    {
        // SetUpProbes restarts the flock's probe bookkeeping, so the count worked out for this
        // frame is held across the call.
        const uint64_t inFlight = flock.ProbesInFlight;
        SetUpProbes(flock);
        flock.ProbesInFlight = inFlight;
        if (!flock.ProbeData)
        {
            flock.ProbesInFlight = 0;
            return;
        }
    }
    BoidProbeSet& set = *flock.ProbeData;
    // The records were sized when the set was built; the clamp keeps the loop inside them should
    // the rate or boid count have grown since.
    if (flock.ProbesInFlight > set.Probes.Count())
        flock.ProbesInFlight = set.Probes.Count();
    // The landing layers are added only for a flock that may land boids.
    const uint32_t mask = flock.MaxLanded ? (flock.ProbeLayers | flock.LandingLayers) : flock.ProbeLayers;
    for (uint64_t i = 0; i < flock.ProbesInFlight; ++i)
    {
        const Boid& boid = flock.Boids[(i + flock.ProbeStart) % boids];
        fPhysics::RayProbe& probe = set.Probes[i];
        probe.Reset();
        probe.status = 4;
        probe.collisionMask = mask;
        probe.results = &set.Results[i];
        // Clears the last result so that a ray with no hit cannot leave an older boid's hit
        // behind.
        set.Results[i] = fPhysics::ProbeResult();
        fTransformQ world{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f)};
        // The local transform is fetched only to test that the boid has one; without it the probe
        // starts at the origin with identity orientation.
        if (m_transforms && m_transforms->GetLocalTransform(boid.Entity))
            world = m_transforms->GetWorldTransform(boid.Entity);
        fTransform rows;
        fTransform::FromTransformQ(world, rows);
        const __m128 velocity = rows.F.m * Splat(boid.Speed);
        const float speed = std::sqrt(LengthSq3(velocity));
        probe.origin = fVector4(WithW(world.position.m, 0.0f));
        probe.direction = speed > 0.0f ? fVector4(WithW(velocity * Splat(1.0f / speed), 0.0f)) : fVector4(1.0f, 0.0f, 0.0f, 0.0f);
        // The ray is as long as the speed, so faster boids look further ahead. A boid at rest gets
        // length 0 and a fixed direction, which avoids a division by zero.
        probe.length = speed;
        fVector4 inverse;
        // The inverse is that of the velocity, not of the unit direction, so distances scaled by
        // it run from 0 at the origin to 1 at the ray's end. Components near zero are pushed out
        // to 0.000001 with their sign kept: a velocity of (0, 0, 5) gives (1000000, 1000000, 0.2).
        for (int k = 0; k < 3; ++k)
        {
            float v = fLaneValue(velocity)[k];
            if (std::fabs(v) < 0.000001f)
                v = v < 0.0f ? -0.000001f : 0.000001f;
            inverse[k] = 1.0f / v;
        }
        inverse[3] = 0.0f;
        probe.inverseDirection = inverse;
        probe.originTimesInverse = fVector4(WithW(Zero() - probe.origin.m * inverse.m, 0.0f));
    }
    // The count is copied into the set because the task works from the set alone; the flock may be
    // deleted while the task runs.
    set.InFlight = flock.ProbesInFlight;
    if (!set.Runner)
        return;
    set.Task.function = [](void* p) {
        auto* s = static_cast<BoidProbeSet*>(p);
        s->Runner->RunProbes(s->Probes.Data(), s->InFlight, sizeof(fPhysics::RayProbe));
    };
    set.Task.userData = &set;
    set.Task.name = "BoidFlockManager::ProbeTask";
    // Outside a task fiber the probes run here, and their results are ready on return.
    if (TaskScheduler::CurrentTaskFiber())
        TaskScheduler::Schedule(&set.Task, &set.Counter);
    else
        set.Runner->RunProbes(set.Probes.Data(), set.InFlight, sizeof(fPhysics::RayProbe));
}
