// Boid steering (containment, obstacles, flocking, flight), motion per kind and the landing states.
#include "simulation/boids/BoidSimulation.h"

#include "kestro/src/core/entity/TransformManager.h"
#include "simulation/boids/BakedAnimationPlayer.h"
#include "simulation/boids/BoidGridSearch.h"
#include "simulation/boids/FleeSphereManager.h"

#include <algorithm>
#include <cmath>

using namespace fLane;

namespace
{
// Moves the boids of one flock by one time step, in flock space. Advance first has PrepareFrame
// copy the poses into m_frame and rebuild the grid; ProbePass then pairs boids with their ray
// results and runs a step for those whose state qualifies. A step sums steering velocities, caps
// the sum, and lets the kind's Integrate turn it into a new pose, which Write stores at once, so
// boids stepped later react to it. For birds and insects, ProcessLandingList then runs the boids
// that are landing, landed or taking off. m_frame and flock.Neighbours are reused from boid to
// boid, so one simulation object must not step two flocks at the same time.
const fVector3 kWorldUp(0.0f, 1.0f, 0.0f);

fTransform Rows(const fQuaternion& q)
{
    fTransform t;
    fTransform::FromTransformQ({q, fVector3(0.0f, 0.0f, 0.0f)}, t);
    return t;
}
// The forward row alone, with fTransform::FromTransformQ's arithmetic: the flocking loops take it
// per neighbour per step, and the other two rows would be thrown away.
fVector3 Forward(const fTransformQ& t)
{
    const float X = t.orientation.X(), Y = t.orientation.Y(), Z = t.orientation.Z(), W = t.orientation.W();
    const float x2 = X + X, y2 = Y + Y, w2 = W + W;
    const float xx = x2 * X, yy = y2 * Y;
    const float xz = x2 * Z, yz = y2 * Z;
    const float wx = w2 * X, wy = w2 * Y;
    // For a unit quaternion. The identity gives (0, 0, 1), and a quarter turn about y (Y = W =
    // 0.7071) gives (1, 0, 0). It has to agree with Rows, because landing and take-off build poses
    // from those rows.
    return fVector3(xz + wy, yz - wx, 1.0f - (xx + yy), 0.0f);
}
fVector3 Up(const fTransformQ& t) { return Rows(t.orientation).U; }

fQuaternion FromRows(const fRotation& r)
{
    fQuaternion q;
    fQuaternion::FromRotation(q, r);
    return q;
}
fQuaternion Facing(const fVector3& forward, const fVector3& up = kWorldUp)
{
    fRotation r;
    fRotation::FromForwardAndUp(r, forward, up);
    return FromRows(r);
}
// A unit vector, or zero for a zero vector.
__m128 NormaliseOrZero(__m128 v)
{
    const float l = LengthSq3(v);
    return l > 0.0f ? v * Splat(1.0f / std::sqrt(l)) : Zero();
}
__m128 Normalise(__m128 v) { return fSafeNormalise(fVector3(v)).m; }
fVector4 V4(__m128 v) { return fVector4(WithW(v, 0.0f)); }

// Into flock space from world space.
__m128 ToFlock(const BoidFlockData& flock, __m128 worldPoint)
{
    const fTransform f = Rows(fQuaternion(flock.FlockOrientation.m));
    const __m128 d = worldPoint - flock.FlockPosition.m;
    // Dot products with the flock's axes apply the inverse rotation, so the flock position must be
    // subtracted first. The direction version below leaves that subtraction out.
    return fVector3(Dot3(d, f.R), Dot3(d, f.U), Dot3(d, f.F));
}
__m128 DirectionToFlock(const BoidFlockData& flock, __m128 worldDir)
{
    const fTransform f = Rows(fQuaternion(flock.FlockOrientation.m));
    return fVector3(Dot3(worldDir, f.R), Dot3(worldDir, f.U), Dot3(worldDir, f.F));
}
__m128 DirectionToWorld(const BoidFlockData& flock, __m128 localDir)
{
    return Rows(fQuaternion(flock.FlockOrientation.m)).TransformDirection(fVector3(localDir)).m;
}

// Limits the pitch of a unit direction, rebuilding a clamped one from its heading.
__m128 ClampPitch(__m128 j, float lo, float hi)
{
    // For a unit vector y is the sine of the pitch, so lo and hi are sines too, not angles.
    const float y = fVector3(j).Y();
    if (y <= hi && y >= lo)
        return j;
    const float pitch = std::asin(std::clamp(y, lo, hi));
    const fVector3 flat(fVector3(j).X(), 0.0f, fVector3(j).Z());
    // The heading keeps its compass direction and is scaled to unit length before the new pitch is
    // applied: (0, 0.6, 0.8) with hi = 0.1 becomes about (0, 0.1, 0.995).
    const __m128 h = fSafeNormalise(flat).m;
    return h * Splat(std::cos(pitch)) + kWorldUp.m * Splat(std::sin(pitch));
}

// Turns d towards j by at most maxAngle about their common perpendicular.
__m128 LimitTurn(__m128 j, __m128 d, float maxAngle)
{
    const __m128 axis = Cross3(d, j);
    // For unit vectors this is the squared sine of the angle between them. At 0.001 or less, about
    // 1.8 degrees from parallel or opposite, the axis is too short to rely on and j is returned
    // whole.
    if (!(LengthSq3(axis) > 0.001f))
        return j;
    // Rounding can push the dot product of unit vectors just past 1, where acos would give NaN.
    const float angle = std::acos(std::clamp(Dot3(j, d), -1.0f, 1.0f));
    if (!(angle > maxAngle))
        return j;
    const __m128 n = Normalise(axis);
    // Rotation of d about n. The usual third term, along the axis, is zero because n is
    // perpendicular to d.
    return d * Splat(std::cos(maxAngle)) + Cross3(n, d) * Splat(std::sin(maxAngle));
}

bool NonZero(const fVector4& v) { return v.X() != 0.0f || v.Y() != 0.0f || v.Z() != 0.0f; }
} // namespace

// Fails, leaving t as it was, when there is no transform manager or the entity has no local
// transform. Callers skip the boid in that case.
bool BoidSimulation::Read(const BoidFlockData& flock, uint32_t boid, fTransformQ& t) const
{
    const fTransformQ* local = m_transforms ? m_transforms->GetLocalTransform(flock.Boids[boid].Entity) : nullptr;
    if (!local)
        return false;
    t = *local;
    return true;
}

// Updates the transform, the frame copy and the grid's copy together; leaving one out would make
// later neighbour searches in this step measure an old pose. It uses m_transforms unchecked, so a
// successful Read has to come first.
void BoidSimulation::Write(BoidFlockData& flock, uint32_t boid, const fTransformQ& t)
{
    m_transforms->SetLocalTransform(flock.Boids[boid].Entity, t);
    m_frame.positions[boid] = V4(t.position.m);
    m_frame.forwards[boid] = V4(Forward(t).m);
    BoidGridSearch::Moved(flock, boid, m_frame.positions[boid]);
}

void BoidSimulation::PrepareFrame(BoidFlockData& flock)
{
    const uint64_t n = flock.Boids.Count();
    m_frame.positions.Resize(n);
    m_frame.forwards.Resize(n);
    m_frame.present.Resize(n);
    for (uint32_t i = 0; i < n; ++i)
    {
        fTransformQ t;
        m_frame.present[i] = Read(flock, i, t);
        // Boids without a transform get placeholder values to keep the arrays parallel to
        // flock.Boids; present[i] is what keeps them out of searches and steps.
        m_frame.positions[i] = m_frame.present[i] ? V4(t.position.m) : fVector4(Zero());
        m_frame.forwards[i] = m_frame.present[i] ? V4(Forward(t).m) : fVector4(0.0f, 0.0f, 1.0f, 0.0f);
    }
    BoidGridSearch::Rebuild(flock, m_frame.positions.Data(), m_frame.present.Data());
}

void BoidSimulation::FindNeighbours(BoidFlockData& flock, uint32_t boid)
{
    // The search appends, and the list is shared by the whole flock, so it holds the neighbours of
    // the last boid searched for.
    flock.Neighbours.Clear();
    BoidGridSearch::FindNeighbours(flock, boid, m_frame.positions.Data(), m_frame.forwards.Data(), m_frame.present.Data());
}

fVector4 BoidSimulation::Separate(const fTransformQ& own, const fTransformQ& other, float strength) const
{
    const __m128 a = own.position.m - other.position.m;
    const float aa = LengthSq3(a);
    // The push falls with the square of the distance: strength 8 at distance 2 gives 2. At a
    // distance of 0.01 or less the direction is unreliable, so a fixed push along flock z takes
    // over, with the size the formula reaches at that limit.
    if (aa > 0.0001f)
        return V4(Normalise(a) * Splat(strength / aa));
    return fVector4(0.0f, 0.0f, 10000.0f * strength, 0.0f);
}

fVector4 BoidSimulation::Flock(const fTransformQ& t, const BoidFlockData& flock) const
{
    const uint64_t n = flock.Neighbours.Count();
    if (n == 0)
        return fVector4(Zero());
    __m128 f = Zero(), p = Zero(), s = Zero();
    uint64_t counted = 0;
    for (EntityID e : flock.Neighbours)
    {
        // Read from the transform manager rather than the frame copy, so a neighbour that may have
        // lost its transform is skipped and left out of the average.
        const fTransformQ* other = m_transforms->GetLocalTransform(e);
        if (!other)
            continue;
        ++counted;
        f = f + Forward(*other).m;
        p = p + other->position.m;
        s = s + Separate(t, *other, 2.0f * flock.SeparationStrength).m;
    }
    if (counted == 0)
        return fVector4(Zero());
    const __m128 inv = Splat(1.0f / float(counted));
    // Alignment is the mean forward minus the boid's own, and cohesion is a unit vector towards
    // the mean position. Separation is a plain sum, so it grows with the number of neighbours
    // while the other two do not.
    const __m128 result = (f * inv - Forward(t).m) * Splat(flock.AlignmentWeight) + s * Splat(flock.SeparationWeight) +
                          NormaliseOrZero(p * inv - t.position.m) * Splat(flock.CohesionWeight);
    return V4(result);
}

fVector4 BoidSimulation::Contain(const fTransformQ& t, float speed, const BoidFlockData& flock) const
{
    const __m128 forward = Forward(t).m;
    // Tests the point the boid would reach in half a time unit at this speed, so it starts to turn
    // before it leaves the box.
    const fVector3 look(t.position.m + forward * Splat(speed * 0.5f));
    bool outside = false;
    fVector3 reflected = look;
    for (int a = 0; a < 3; ++a)
    {
        const float over = std::fabs(look[a]) - flock.Extents[a];
        if (over > 0.0f)
        {
            outside = true;
            // Mirrors the overshoot back across the wall: with an extent of 10, a look-ahead of 13
            // is 3 over and becomes 7.
            reflected[a] = look[a] - 2.0f * (look[a] > 0.0f ? 1.0f : -1.0f) * over;
        }
    }
    if (!outside)
        return fVector4(Zero());
    // Halving the point pulls it towards the centre of the box, so 7 becomes 3.5 and the boid
    // turns inwards rather than along the wall.
    const __m128 target = reflected.m * Splat(0.5f);
    const __m128 dir = NormaliseOrZero(target - t.position.m);
    if (LengthSq3(dir) == 0.0f)
        return fVector4(Zero());
    // Steering is the wanted velocity minus the current one, the same form SteerFromHit returns.
    return V4(dir * Splat(flock.MaxSpeed) - forward * Splat(speed));
}

// Position and velocity are passed in flock space, with the flock's pose alongside. The landing
// states treat a result other than zero as a reason to break off.
fVector4 BoidSimulation::FleeFrom(const BoidFlockData& flock, const fTransformQ& t, float speed, float dt)
{
    if (!m_flee)
        return fVector4(Zero());
    return m_flee->Flee(m_kind, V4(t.position.m), V4(Forward(t).m * Splat(speed)), flock.MaxSpeed, dt,
                        flock.FlockPosition, flock.FlockOrientation);
}

void BoidSimulation::Play(BoidFlockData& flock, uint32_t boid, const fStringA& name)
{
    Boid& b = flock.Boids[boid];
    if (!m_animations || name.IsEmpty())
        return;
    // The instance index is looked up on first use and kept in the boid. While it is negative, the
    // lookup is repeated at the next call.
    if (b.AnimationInstance < 0)
        b.AnimationInstance = m_animations->FindInstance(b.Entity);
    if (b.AnimationInstance >= 0)
        m_animations->Play(b.AnimationInstance, name.CStr());
}

float BoidSimulation::Proportion(BoidFlockData& flock, uint32_t boid)
{
    Boid& b = flock.Boids[boid];
    if (!m_animations)
        return 0.0f;
    if (b.AnimationInstance < 0)
        b.AnimationInstance = m_animations->FindInstance(b.Entity);
    return b.AnimationInstance >= 0 ? m_animations->Proportion(b.AnimationInstance) : 0.0f;
}

bool BoidSimulation::TryLanding(uint32_t boid, BoidFlockData& flock, const fPhysics::ProbeResult& hit)
{
    Boid& b = flock.Boids[boid];
    // Landing needs a free place, a boid in flight, a body on one of the landing layers and a
    // surface that faces upwards at least slightly. The place stays taken until ProcessLandingList
    // removes the boid.
    if (flock.LandingBoids.Count() >= flock.MaxLanded || b.State != Flying || !hit.body ||
        !(hit.body->layerBits & flock.LandingLayers) || !(hit.normal.Y() > 0.0f))
        return false;
    // The hit is in world space and the boids move in flock space. The height is added along world
    // up, so it has to go in before the conversion.
    b.LandingPoint = V4(ToFlock(flock, hit.position.m + fVector3(0.0f, flock.LandingHeight, 0.0f).m));
    b.LandingNormal = V4(DirectionToFlock(flock, hit.normal.m));
    flock.LandingBoids.PushBack(boid);
    b.State = Landing;
    Play(flock, boid, flock.LandAnimation);
    return true;
}

fVector4 BoidSimulation::SteerFromHit(const fTransformQ& t, float speed, const BoidFlockData& flock,
                                      const fPhysics::ProbeResult& hit, bool insect) const
{
    // Nearer obstacles push the target point further out: 10 units at distance 1 or less, 2 units
    // at distance 5.
    const float k = 10.0f / std::max(hit.distance, 1.0f);
    __m128 target;
    if (insect)
        target = hit.position.m + hit.normal.m * Splat(k);
    else
    {
        // The boid's forward is in flock space while the hit is in world space, so it is converted
        // before the two are combined.
        const __m128 f = DirectionToWorld(flock, Forward(t).m);
        const __m128 right = Normalise(Cross3(kWorldUp.m, f));
        // Takes the side the surface faces; a normal with no sideways part counts as right. The
        // vertical part below keeps its size, so a floor lifts the target fully and a vertical
        // wall not at all.
        const float side = Dot3(hit.normal, right) >= 0.0f ? 1.0f : -1.0f;
        const float up = Dot3(hit.normal, kWorldUp);
        target = hit.position.m + (right * Splat(side) + kWorldUp.m * Splat(up)) * Splat(k);
    }
    const __m128 local = ToFlock(flock, target);
    const __m128 dir = NormaliseOrZero(local - t.position.m);
    if (LengthSq3(dir) == 0.0f)
        return fVector4(Zero());
    return V4(dir * Splat(flock.MaxSpeed) - Forward(t).m * Splat(speed));
}

template <typename Accept, typename Step>
void BoidSimulation::ProbePass(BoidFlockData& flock, Accept&& steps, Step&& step)
{
    const uint64_t n = flock.Boids.Count();
    BoidProbeSet* probes = flock.ProbeData;
    // Avoidance has to hold one entry per boid, since it is indexed by boid below.
    if (flock.UseProbes && probes && flock.Avoidance.Count() == n && n > 0)
    {
        for (uint64_t k = 0; k < n; ++k)
        {
            // Probes cover a window of boids that starts at ProbeStart and wraps round: with 10
            // boids and a start of 8, probes 0, 1 and 2 belong to boids 8, 9 and 0.
            const uint32_t i = uint32_t((flock.ProbeStart + k) % n);
            const fPhysics::ProbeResult* hit = nullptr;
            // Results past the number in flight do not belong to this round, so those boids keep
            // their stored avoidance.
            if (k < flock.ProbesInFlight && k < probes->Probes.Count())
            {
                // A probe that hit nothing clears the stored avoidance at once; a boid without a
                // probe lets it fade in its step.
                if (probes->Probes[k].HitCount() != 0)
                    hit = &probes->Results[k];
                else
                    flock.Avoidance[i] = fVector4(Zero());
            }
            if (m_frame.present[i] && steps(flock.Boids[i]))
                step(i, hit, flock.Avoidance[i]);
        }
        return;
    }
    // Without usable probes nothing is carried over: a step given no hit just scales this vector,
    // so it stays zero for the whole loop.
    fVector4 scratch(Zero());
    for (uint32_t i = 0; i < n; ++i)
        if (m_frame.present[i] && steps(flock.Boids[i]))
            step(i, nullptr, scratch);
}

void BoidSimulation::StepSwimmerOrInsect(BoidFlockData& flock, uint32_t boid, const fPhysics::ProbeResult* hit,
                                         fVector4& avoidance, float dt)
{
    fTransformQ t;
    if (!Read(flock, boid, t))
        return;
    FindNeighbours(flock, boid);
    __m128 steering = Contain(t, flock.MaxSpeed, flock).m * Splat(flock.ContainWeight);
    if (hit)
    {
        const fVector4 a = AvoidObstacle(boid, t, flock, *hit);
        avoidance = a;
        // TryLanding may have changed the state. The landing list moves such a boid later in the
        // same Advance, so it must not be integrated here as well.
        if (flock.Boids[boid].State != Flying)
            return;
        steering = steering + a.m;
    }
    else
    {
        // Between probes the last avoidance fades by a tenth per step, to about 35 percent after
        // ten steps.
        avoidance = V4(avoidance.m * Splat(0.9f));
        steering = steering + avoidance.m;
    }
    if (!flock.Neighbours.IsEmpty())
        steering = steering + Flock(t, flock).m;
    // Caps the change of velocity in one step: acceleration 6 over 0.5 allows 3, so a steering
    // vector of length 12 is scaled by 0.25.
    const float limit = flock.Acceleration * dt, len = std::sqrt(LengthSq3(steering));
    if (len > limit)
        steering = steering * Splat(limit / len);
    Integrate(t, flock.Boids[boid], flock, V4(steering), dt);
    Write(flock, boid, t);
}

void BoidSimulation::Advance(float dt, BoidFlockData& flock)
{
    PrepareFrame(flock);
    // Accepts a boid in whatever state it is and leaves the landing list alone; insects and birds
    // override this function to handle both.
    ProbePass(flock, [](const Boid&) { return true; },
              [&](uint32_t i, const fPhysics::ProbeResult* hit, fVector4& avoidance) {
                  StepSwimmerOrInsect(flock, i, hit, avoidance, dt);
              });
}

void BoidSimulation::ProcessLandingList(BoidFlockData& flock, float dt, bool withProbes)
{
    // The index moves on just when the entry stays, because a removal puts the last entry into
    // slot k and that one has to be handled next.
    for (uint64_t k = 0; k < flock.LandingBoids.Count();)
    {
        const uint32_t boid = flock.LandingBoids[k];
        if (!m_frame.present[boid])
        {
            // A boid without a transform keeps its place in the list until it has one again.
            ++k;
            continue;
        }
        if (withProbes)
            RunLandingState(flock, boid, dt);
        else
            TakeOffAtOnce(flock, boid);
        // Without probes the entry goes whatever state the take-off set. With them a bird stays
        // listed while TakingOff, so that RunLandingState can later set it to Flying.
        if (!withProbes || flock.Boids[boid].State == Flying)
        {
            flock.LandingBoids[k] = flock.LandingBoids.Back();
            flock.LandingBoids.Erase(flock.LandingBoids.Count() - 1);
        }
        else
            ++k;
    }
}

void BoidSimulation::Perch(BoidFlockData& flock, uint32_t boid)
{
    Boid& b = flock.Boids[boid];
    b.State = Landed;
    // The random part on top of 8 spreads out the departures of boids that land together.
    b.Timer = 8.0f + float(Rand15()) * 0.00012207404f;
    Play(flock, boid, flock.LandedAnimation);
}

void BoidSimulation::WhileLanded(BoidFlockData& flock, uint32_t boid, const fTransformQ& t, float dt)
{
    Boid& b = flock.Boids[boid];
    b.Timer -= dt;
    // The flee test runs even when the timer has expired, so the flee spheres are queried once per
    // landed boid in each step.
    const bool flee = NonZero(FleeFrom(flock, t, b.Speed, dt));
    if (b.Timer <= 0.0f || flee)
        TakeOffAtOnce(flock, boid);
}

// Fish.

fVector4 FishSimulation::AvoidObstacle(uint32_t, const fTransformQ& t, BoidFlockData& flock, const fPhysics::ProbeResult& hit)
{
    return SteerFromHit(t, flock.MaxSpeed, flock, hit, false);
}

void FishSimulation::Integrate(fTransformQ& t, Boid& boid, const BoidFlockData& flock, const fVector4& c, float dt)
{
    const __m128 d = Forward(t).m;
    // Steering this weak leaves the orientation untouched and the fish swims straight on.
    if (LengthSq3(c) <= 0.0001f)
        t.position = fVector3(t.position.m + d * Splat(flock.MaxSpeed * dt));
    else
    {
        __m128 j = Normalise(c.m + d * Splat(flock.MaxSpeed));
        // Pitch is kept between about 30 degrees down and 6 degrees up. The turn limit comes
        // second, so returning to that range can take several steps.
        j = LimitTurn(ClampPitch(j, -0.5f, 0.1f), d, flock.MaxTurnRate * dt);
        boid.Speed = flock.MaxSpeed;
        t.orientation = Facing(fVector3(j));
        t.position = fVector3(t.position.m + Normalise(j) * Splat(flock.MaxSpeed * dt));
    }
    // Steering alone can let a fish slip through a wall, so the position is also forced back just
    // inside: with an extent of 10, -10.3 becomes -9.99.
    for (int a = 0; a < 3; ++a)
        if (std::fabs(t.position[a]) > flock.Extents[a])
            t.position[a] = (t.position[a] > 0.0f ? 1.0f : -1.0f) * (flock.Extents[a] - 0.01f);
}

// Insects.

fVector4 InsectSimulation::AvoidObstacle(uint32_t boid, const fTransformQ& t, BoidFlockData& flock,
                                         const fPhysics::ProbeResult& hit)
{
    // An accepted landing returns zero avoidance, and the state change tells StepSwimmerOrInsect
    // to stop.
    if (TryLanding(boid, flock, hit))
        return fVector4(Zero());
    return SteerFromHit(t, flock.MaxSpeed, flock, hit, true);
}

void InsectSimulation::Integrate(fTransformQ& t, Boid& boid, const BoidFlockData& flock, const fVector4& c, float dt)
{
    const __m128 d = Forward(t).m;
    if (LengthSq3(c) <= 0.0001f)
    {
        t.position = fVector3(t.position.m + d * Splat(flock.MaxSpeed * dt));
        return;
    }
    __m128 j = Normalise(c.m + d * Splat(flock.MaxSpeed));
    // The same two limits as for fish, but with a symmetric pitch range of about 30 degrees.
    // Insects have no hard stop at the box and rely on Contain to bring them back.
    j = LimitTurn(ClampPitch(j, -0.5f, 0.5f), d, flock.MaxTurnRate * dt);
    boid.Speed = flock.MaxSpeed;
    t.orientation = Facing(fVector3(j));
    t.position = fVector3(t.position.m + Normalise(j) * Splat(flock.MaxSpeed * dt));
}

void InsectSimulation::Advance(float dt, BoidFlockData& flock)
{
    PrepareFrame(flock);
    ProbePass(flock, [](const Boid& b) { return b.State == Flying; },
              [&](uint32_t i, const fPhysics::ProbeResult* hit, fVector4& avoidance) {
                  StepSwimmerOrInsect(flock, i, hit, avoidance, dt);
              });
    // Runs after the probe pass, so an insect that chose a landing point in this step also makes
    // its first move towards it.
    ProcessLandingList(flock, dt, flock.UseProbes && flock.ProbeData);
}

void InsectSimulation::RunLandingState(BoidFlockData& flock, uint32_t boid, float dt)
{
    Boid& b = flock.Boids[boid];
    fTransformQ t;
    if (!Read(flock, boid, t))
        return;
    if (b.State == Landing)
    {
        const __m128 d = b.LandingPoint.m - t.position.m;
        const float dd = LengthSq3(d), step = flock.MaxSpeed * dt;
        // Flies straight at the point until less than one step remains, then snaps to it. With
        // speed 2 and dt 0.5, a distance of 3 is flown and one of 0.8 is closed at once.
        if (dd > 0.001f && dd >= step * step)
        {
            t.orientation = Facing(fVector3(d));
            t.position = fVector3(t.position.m + Normalise(d) * Splat(step));
            Write(flock, boid, t);
            if (NonZero(FleeFrom(flock, t, b.Speed, dt)))
                b.State = Flying;
            return;
        }
        t.position = fVector3(b.LandingPoint.m);
        const __m128 n = Normalise(b.LandingNormal.m);
        const __m128 f = Forward(t).m;
        // Projects the forward onto the surface so the insect sits flat and keeps its heading. If
        // it flew straight into the surface nothing is left of that, and its old up direction is
        // used instead.
        __m128 along = f - n * Splat(Dot3(f, n));
        if (!(LengthSq3(along) > 1e-8f))
            along = Up(t).m - n * Splat(Dot3(Up(t).m, n));
        t.orientation = Facing(fVector3(Normalise(along)), fVector3(n));
        Write(flock, boid, t);
        Perch(flock, boid);
        return;
    }
    if (b.State == Landed)
        WhileLanded(flock, boid, t, dt);
}

void InsectSimulation::TakeOffAtOnce(BoidFlockData& flock, uint32_t boid)
{
    Boid& b = flock.Boids[boid];
    fTransformQ t;
    if (!Read(flock, boid, t))
        return;
    const fTransform rows = Rows(t.orientation);
    // Pitched up by a right angle: forward = old up, up = -old forward (right unchanged).
    t.orientation = FromRows({rows.R, fVector3(Zero() - rows.F.m), rows.U});
    Write(flock, boid, t);
    // Insects go straight back to Flying with no take-off phase, so they leave the landing list in
    // the same pass.
    b.State = Flying;
    Play(flock, boid, flock.FlyAnimation);
}

// Birds.

fVector4 BirdSimulation::AvoidObstacle(uint32_t boid, const fTransformQ& t, BoidFlockData& flock,
                                       const fPhysics::ProbeResult& hit)
{
    if (TryLanding(boid, flock, hit))
        return fVector4(Zero());
    // Birds vary their speed, so the current velocity is built from the boid's own speed rather
    // than from MaxSpeed.
    return SteerFromHit(t, flock.Boids[boid].Speed, flock, hit, false);
}

void BirdSimulation::Integrate(fTransformQ& t, Boid& boid, const BoidFlockData& flock, const fVector4& c, float dt)
{
    const __m128 d = Forward(t).m;
    const float e = boid.Speed;
    if (LengthSq3(c) <= 0.0001f)
    {
        boid.Speed = std::min(e + flock.Acceleration * dt, flock.MaxSpeed);
        // Rebuilding the orientation against world up takes out any bank left from an earlier
        // turn.
        t.orientation = Facing(fVector3(d));
        t.position = fVector3(t.position.m + d * Splat(boid.Speed * dt));
        return;
    }
    const __m128 wanted = c.m + d * Splat(e);
    // Pitch is kept between 45 degrees down and 30 degrees up, given as sines.
    __m128 j = ClampPitch(Normalise(wanted), -0.70710677f, 0.5f);
    j = Normalise(LimitTurn(j, d, flock.MaxTurnRate * dt));
    __m128 v;
    if (boid.State == TakingOff)
    {
        // While taking off, the bird just gains speed along its direction; the lower speed limit
        // of normal flight would make it jump from rest to two thirds of MaxSpeed.
        boid.Speed = std::min(e + flock.Acceleration * dt, flock.MaxSpeed);
        v = j * Splat(boid.Speed);
    }
    else
    {
        const float jy = fVector3(j).Y();
        v = j * Splat(std::sqrt(LengthSq3(wanted))) + j * Splat(9.8f * jy * dt);
        // The upper limit depends on pitch: MaxSpeed in level flight, 1.4 times that at jy = -0.6,
        // and two thirds at jy = 0.5, where it meets the lower limit.
        const float low = flock.MaxSpeed * (2.0f / 3.0f), high = flock.MaxSpeed * (1.0f - (2.0f / 3.0f) * jy);
        const float len = std::sqrt(LengthSq3(v));
        if (len < low)
            v = (len > 0.0f ? v * Splat(1.0f / len) : j) * Splat(low);
        else if (len > high)
            v = v * Splat(high / len);
        boid.Speed = std::sqrt(LengthSq3(v));
    }
    // Banking: the new up leans into the turn's acceleration against gravity.
    const __m128 a = (dt > 0.0f ? (v - d * Splat(e)) * Splat(1.0f / dt) : Zero()) + kWorldUp.m * Splat(9.8f);
    // Removing the part along j makes up perpendicular to the flight direction, which the row
    // matrix needs. World up steps in when nothing is left.
    const __m128 up = fSafeNormalise(fVector3(a - j * Splat(Dot3(a, j))), kWorldUp).m;
    const __m128 right = Cross3(up, j);
    t.orientation = FromRows({fVector3(right), fVector3(up), fVector3(j)});
    t.position = fVector3(t.position.m + v * Splat(dt));
}

void BirdSimulation::StepBird(BoidFlockData& flock, uint32_t boid, const fPhysics::ProbeResult* hit,
                              fVector4& avoidance, float dt)
{
    fTransformQ t;
    if (!Read(flock, boid, t))
        return;
    Boid& b = flock.Boids[boid];
    if (b.State == Flying)
    {
        // The cosine equals minus the sine of GlideAngle, so the bird glides once its nose is
        // further below the horizon than that angle: for 0.1 the limit is about -0.0998.
        const uint8_t gliding = Forward(t).Y() < std::cos(1.5707964f + flock.GlideAngle);
        if (gliding != b.Gliding)
        {
            b.Gliding = gliding;
            b.LastAnimationProportion = 0.0f;
        }
        const float p = Proportion(flock, boid);
        // A proportion lower than the last one means the animation has wrapped, for example from
        // 0.95 to 0.05. Waiting for that moment avoids cutting a wing beat short.
        if (p < b.LastAnimationProportion)
        {
            Play(flock, boid, gliding ? flock.GlideAnimation : flock.FlyAnimation);
            // -1 marks the switch as done: no proportion falls below it and tracking stops until
            // gliding changes and resets it to 0.
            b.LastAnimationProportion = -1.0f;
        }
        else if (b.LastAnimationProportion >= 0.0f)
            b.LastAnimationProportion = p;
    }
    if (b.HasNeighbours)
        FindNeighbours(flock, boid);
    else
        flock.Neighbours.Clear();
    __m128 steering = Contain(t, b.Speed, flock).m * Splat(flock.ContainWeight);
    if (hit)
    {
        // A bird that starts landing here still completes this step, with no avoidance added.
        const fVector4 a = AvoidObstacle(boid, t, flock, *hit);
        avoidance = a;
        steering = steering + a.m;
    }
    else
    {
        avoidance = V4(avoidance.m * Splat(0.9f));
        steering = steering + avoidance.m;
    }
    // The flee response goes in at a quarter weight, before the cap, so it shares the acceleration
    // limit with the other steering.
    steering = steering + FleeFrom(flock, t, b.Speed, dt).m * Splat(0.25f);
    if (!flock.Neighbours.IsEmpty())
        steering = steering + Flock(t, flock).m;
    const float limit = flock.Acceleration * dt, len = std::sqrt(LengthSq3(steering));
    if (len > limit)
        steering = steering * Splat(limit / len);
    Integrate(t, b, flock, V4(steering), dt);
    Write(flock, boid, t);
}

void BirdSimulation::Advance(float dt, BoidFlockData& flock)
{
    PrepareFrame(flock);
    const uint64_t n = flock.Boids.Count();
    for (uint32_t i = 0; i < n; ++i)
    {
        float nearest = 3.4028235e38f;
        for (uint32_t k = 0; k < n; ++k)
            if (k != i && m_frame.present[k])
                nearest = std::min(nearest, LengthSq3(m_frame.positions[i].m - m_frame.positions[k].m));
        // A test over the positions at the start of the frame, which saves lone birds the search.
        // With no other bird present, nearest keeps its huge start value. Birds that come together
        // during the pass find each other in the next frame.
        flock.Boids[i].HasNeighbours = flock.NeighbourDistanceSq >= nearest;
    }
    // Birds taking off are moved here too; the landing list just watches their speed.
    ProbePass(flock, [](const Boid& b) { return b.State == Flying || b.State == TakingOff; },
              [&](uint32_t i, const fPhysics::ProbeResult* hit, fVector4& avoidance) {
                  StepBird(flock, i, hit, avoidance, dt);
              });
    ProcessLandingList(flock, dt, flock.UseProbes && flock.ProbeData);
}

void BirdSimulation::RunLandingState(BoidFlockData& flock, uint32_t boid, float dt)
{
    Boid& b = flock.Boids[boid];
    fTransformQ t;
    if (!Read(flock, boid, t))
        return;
    const fVector3 forward = Forward(t);
    // The heading with its pitch removed, which is the pose the bird ends up in on the ground.
    const fQuaternion level = Facing(fVector3(forward.X(), 0.0f, forward.Z()));
    if (b.State == Landing)
    {
        const __m128 d = b.LandingPoint.m - t.position.m;
        const float h = std::sqrt(LengthSq3(d));
        const float r = std::clamp(h / LandingSlowRadius, 0.0f, 1.0f);
        if (h > 0.001f && h >= flock.MaxSpeed * dt)
        {
            fQuaternion blended;
            // The bird faces the landing point from afar and levels out as it nears: r = 0.75
            // gives a weight of 0.5, and from r = 0.5 down it is fully level.
            fQuaternion::Slerp(blended, level, Facing(fVector3(d)), fVector1(std::max((r - 0.5f) * 2.0f, 0.0f)));
            t.orientation = blended;
            // Slows from MaxSpeed at the slow radius towards a tenth of it, which keeps the
            // approach from stalling; halfway in, it is 0.55 of MaxSpeed.
            const float s = 0.1f * flock.MaxSpeed + r * (flock.MaxSpeed - 0.1f * flock.MaxSpeed);
            t.position = fVector3(t.position.m + Normalise(d) * Splat(s * dt));
            Write(flock, boid, t);
            if (NonZero(FleeFrom(flock, t, b.Speed, dt)))
                b.State = Flying;
            return;
        }
        t.orientation = level;
        t.position = fVector3(b.LandingPoint.m);
        Write(flock, boid, t);
        Perch(flock, boid);
        return;
    }
    if (b.State == Landed)
    {
        WhileLanded(flock, boid, t, dt);
        return;
    }
    // StepBird has been speeding the bird up. Two thirds of MaxSpeed is the lower limit of normal
    // flight, so the change to Flying causes no jump in speed.
    if (b.State == TakingOff && b.Speed >= flock.MaxSpeed * (2.0f / 3.0f))
    {
        b.State = Flying;
        Play(flock, boid, flock.FlyAnimation);
    }
}

void BirdSimulation::TakeOffAtOnce(BoidFlockData& flock, uint32_t boid)
{
    Boid& b = flock.Boids[boid];
    fTransformQ t;
    if (!Read(flock, boid, t))
        return;
    // Nose up by 0.55 rad about the bird's right axis.
    const fTransform rows = Rows(t.orientation);
    const float c = std::cos(0.55f), s = std::sin(0.55f);
    const __m128 f = rows.F.m * Splat(c) + rows.U.m * Splat(s);
    const __m128 u = rows.U.m * Splat(c) - rows.F.m * Splat(s);
    t.orientation = FromRows({rows.R, fVector3(u), fVector3(f)});
    Write(flock, boid, t);
    b.State = TakingOff;
    // Starts almost from rest, and Integrate builds the speed up from here while the state is
    // TakingOff.
    b.Speed = 0.01f;
    Play(flock, boid, flock.TakeOffAnimation);
}
