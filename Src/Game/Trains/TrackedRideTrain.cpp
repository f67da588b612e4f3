// The train's fixed step (speed model, car movement with gap correction, station entry and
// approach), its frame-time station stop sequence, and the split of cars that lose the track.
#include "Src/Game/Trains/TrackedRideTrain.h"

#include "Src/Game/Track/RailCurve.h"
#include "Src/Game/Track/RailRecord.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace TrackedRides
{
namespace
{
using Game::TrackLib::CopyFrom;
using Game::TrackLib::Detach;
using Game::TrackLib::TrackDistanceScan;
using namespace TrainMotion;

// A location without a rail reads as having no flags, so ComputeSpeed and CheckStationEntry can
// test bits without checking the rail first.
uint32_t RailFlags(const TrackLocation& location)
{
    return location.rail ? location.rail->flags : 0u;
}

fQuaternion TrainQuaternion(const fRotation& rotation)
{
    fQuaternion q;
    fQuaternion::FromRotation(q, rotation);
    return q;
}

// Coordinates of v in the frame's rows (the frame is a proper rotation, so this inverts it).
fVector3 TrainInFrame(const fRotation& frame, const fVector3& v, float w)
{
    return fVector3(fLane::Dot3(v, frame.R), fLane::Dot3(v, frame.U), fLane::Dot3(v, frame.F), w);
}
} // namespace

// The location must be on a rail that has a curve, since both are dereferenced here.
fTransform TrainRailFrame(const TrackLocation& location)
{
    fTransform frame = location.rail->curve->GetTransform(location.t);
    if (location.reversed)
    {
        // Negating side and forward together is a half turn about the up axis. Negating just one
        // would mirror the frame, and a mirrored frame has no quaternion.
        frame.R = fVector3(frame.R.m * fLane::Splat(-1.0f));
        frame.F = fVector3(frame.F.m * fLane::Splat(-1.0f));
    }
    return frame;
}

fRotation TrainRotationOf(const fQuaternion& q)
{
    fTransform t;
    fTransform::FromTransformQ(fTransformQ{q, fVector3(0.0f, 0.0f, 0.0f, 1.0f)}, t);
    return fRotation{t.R, t.U, t.F};
}

const char* GetStateName(TrainState state)
{
    switch (state)
    {
    case TrainState::TravellingOnTrack: return "TravellingOnTrack";
    case TrainState::StoppingAtStation: return "StoppingAtStation";
    case TrainState::StoppedAtStation_Initial: return "StoppedAtStation_Initial";
    case TrainState::StoppedAtStation_OpeningRestraints: return "StoppedAtStation_OpeningRestraints";
    case TrainState::StoppedAtStation_WaitingForPassengers: return "StoppedAtStation_WaitingForPassengers";
    case TrainState::StoppedAtStation_ClosingRestraints: return "StoppedAtStation_ClosingRestraints";
    case TrainState::StoppedAtStation_Final: return "StoppedAtStation_Final";
    case TrainState::Stationary: return "Stationary";
    case TrainState::OffTrack: return "OffTrack";
    }
    return "";
}

TrackLocationHolder::TrackLocationHolder()
{
    current.Location().flag = 0;
    previous.Location().flag = 0;
    display.Location().flag = 0;
}

// Walks the display location along the track from the previous step's place, so it follows the
// curve instead of cutting across it. With moved = 2 and fraction = 0.25 it ends 0.5 past the
// previous location.
void TrackLocationHolder::InterpolateDisplay(float fraction)
{
    if (!current.Location().OnTrack())
    {
        Detach(display.Location());
        return;
    }
    CopyFrom(display.Location(), previous.Location(), true, false);
    display.Move(fraction * moved);
    // The walk can leave the track, or start from a previous location that was not on it. The
    // current location is known to be on track here, so it is shown instead.
    if (!display.Location().OnTrack())
        CopyFrom(display.Location(), current.Location(), true, false);
}

// Sets the three locations alike and clears the distance moved, so the next InterpolateDisplay
// stays at this place and does not slide in from the old one.
void TrackLocationHolder::PlaceAt(const TrackLocation& location)
{
    CopyFrom(current.Location(), location, true, false);
    CopyFrom(previous.Location(), location, true, false);
    CopyFrom(display.Location(), location, true, false);
    moved = 0.0f;
}

namespace
{
// fSafeNormalise and fRotation::FromForwardAndSide with the same operations, inlined: every car
// runs them each fixed step.
inline __m128 TrainNormalise(__m128 v)
{
    const float length = __builtin_sqrtf(fLane::Dot3(v, v));
    const __m128 fallback = fVector3(0.0f, 0.0f, 1.0f, 0.0f);
    // A zero vector has no direction and would divide by zero, so it gives +Z.
    if (length == 0.0f)
        return fallback;
    const __m128 r = v * fLane::Splat(1.0f / length);
    // An infinite input has an infinite length, and infinity times the reciprocal 0 is NaN; the
    // mask swaps such results for the fallback.
    return fLane::Select(fLane::NonFiniteMask(r), fallback, r);
}

inline void TrainFromForwardAndSide(fRotation& out, __m128 forward, __m128 sideHint)
{
    const __m128 f = TrainNormalise(forward);
    // The hint need not be at right angles to forward. Up is taken perpendicular to both, and side
    // is then rebuilt from up and forward; those two are unit length and perpendicular, so side
    // needs no normalising.
    const __m128 u = TrainNormalise(fLane::Cross3(f, sideHint));
    out.F = fVector3(f);
    out.U = fVector3(u);
    out.R = fVector3(fLane::Cross3(u, f));
}

// The side hint of the two end frames' averaged rotation: the side axis of the normalised mean of
// their quaternions (taken in one hemisphere), which only hints a direction, so the mean is neither
// halved nor normalised: with n = |q|^2 the axis of q / |q| is the one below over n.
fVector3 TrainAveragedSide(const fRotation& front, const fRotation& rear)
{
    const fQuaternion qf = TrainQuaternion(front);
    const fQuaternion qr = TrainQuaternion(rear);
    // q and -q are the same rotation. Without the sign choice, two nearly equal frames with
    // opposite signs would cancel to almost nothing.
    const __m128 sum = fLane::Dot4(qf, qr) < 0.0f ? qf.m - qr.m : qf.m + qr.m;
    const fVector4 q(sum);
    const float X = q.X(), Y = q.Y(), Z = q.Z(), W = q.W();
    const float n = X * X + Y * Y + Z * Z + W * W;
    if (n == 0.0f)
        return fVector3(1.0f, 0.0f, 0.0f, 0.0f);
    // Two identity rotations sum to (0, 0, 0, 2), so n = 4 and the result is (4, 0, 0): the X
    // axis, four times too long. TrainFromForwardAndSide normalises the length away.
    return fVector3(n - 2.0f * (Y * Y + Z * Z), 2.0f * (X * Y + W * Z), 2.0f * (X * Z - W * Y), 0.0f);
}

} // namespace

// Places the car midway between its two gears, facing from the rear one to the front one, with its
// roll taken from the rails. MoveCars uses it on the current locations for physics, and
// ComputePose can use it on the display locations.
void TrainCar::ComputeFrame(bool display, fRotation& rotation, fVector3& position) const
{
    const TrackLocation& f = (display ? front.display : front.current).Location();
    const fTransform ff = TrainRailFrame(f);
    // With a single gear there is no second point to face from, so the car takes the rail's own
    // frame.
    if (!hasRear)
    {
        rotation = fRotation{ff.R, ff.U, ff.F};
        position = ff.P;
        return;
    }
    const TrackLocation& r = (display ? rear.display : rear.current).Location();
    const fTransform rf = TrainRailFrame(r);
    position = fVector3(fLane::WithW((ff.P.m + rf.P.m) * fLane::Splat(0.5f), 1.0f));
    // FromForwardAndSide normalises the forward axis itself; only a zero one needs its fallback.
    const fVector3 along(fLane::WithW(ff.P.m - rf.P.m, 0.0f));
    // Both gears at one point give no direction, so the front rail's direction is used.
    const fVector3 forward = fLane::Dot3(along, along) > 0.0f ? along : ff.F;
    fVector3 side;
    // When just one end steers, the rail under that end sets the roll. When both or neither do,
    // the roll comes from the average of the two rails.
    if (frontSteers != rearSteers)
        side = frontSteers ? ff.R : rf.R;
    else
        side = TrainAveragedSide(fRotation{ff.R, ff.U, ff.F}, fRotation{rf.R, rf.U, rf.F});
    TrainFromForwardAndSide(rotation, forward, side);
}

fTransformQ TrainCar::ComputePose(bool display) const
{
    fRotation rotation;
    fVector3 position;
    ComputeFrame(display, rotation, position);
    return {TrainQuaternion(rotation), position};
}

void TrainCar::SetPhysicsPose(const fTransformQ& pose)
{
    physicsPosition = pose.position;
    // Kept as axes because ComputeSpeed reads the height parts of the forward and up axes for each
    // car in each step.
    physicsRotation = TrainRotationOf(pose.orientation);
}

fTransformQ TrainCar::PhysicsPose() const
{
    return {TrainQuaternion(physicsRotation), physicsPosition};
}

SubTrain::SubTrain(TrackedRideTrain& train, uint32_t first, uint32_t last) : m_train(&train), m_first(first), m_last(last)
{
    m_stop.Location().flag = 0;
}

// Makes a run of s's cars that carries on with its speed, station phase and timers, as
// RebuildSubTrains needs for each piece of a split. Copying the track flags matters too: a piece
// already inside a station is then not taken as entering it.
SubTrain::SubTrain(const SubTrain& s, uint32_t first, uint32_t last)
    : m_train(s.m_train), m_first(first), m_last(last), m_speed(s.m_speed), m_state(s.m_state),
      m_stationCounter(s.m_stationCounter), m_trackFlags(s.m_trackFlags), m_halfStationLength(s.m_halfStationLength),
      m_finalBrakingDistance(s.m_finalBrakingDistance), m_approachForwards(s.m_approachForwards),
      m_openingTimer(s.m_openingTimer), m_waitTimer(s.m_waitTimer), m_closingTimer(s.m_closingTimer),
      m_resumeState(s.m_resumeState), m_lastWheelRate(s.m_lastWheelRate), m_smallWheelChanges(s.m_smallWheelChanges)
{
    m_stop.Location().flag = 0;
    CopyFrom(m_stop.Location(), s.m_stop.Location(), true, false);
}

TrainCar& SubTrain::Car(uint32_t i) const
{
    return m_train->Car(i);
}

// Adds up the forces on the cars and returns one new speed for the whole run. Here a is the force
// along the track, b the resistance against the motion and c the load pressing on the rails. It
// reads the frames MoveCars left in the step before and changes no state itself.
float SubTrain::ComputeSpeed(float dt, const TrainStepParams& params) const
{
    const float v = m_speed;
    const float s = v >= 0.0f ? 1.0f : -1.0f;
    float a = 0.0f, b = 0.0f, c = 0.0f, mass = 0.0f;
    float chain = -FLT_MAX, station = 0.0f;
    for (uint32_t i = m_first; i <= m_last; ++i)
    {
        const TrainCar& car = Car(i);
        const TrackLocation& frontLocation = car.front.current.Location();
        const TrackLocation& rearLocation = car.rear.current.Location();
        // The gear that leads in the direction of travel decides which rail drives the car: the
        // rear one when rolling backwards, if there is one.
        const TrackLocation& active = (v < 0.0f && car.hasRear) ? rearLocation : frontLocation;
        const uint32_t flags = RailFlags(active);
        const float m = car.mass;
        // Gravity (0, -g, 0) dotted with the car's forward and up axes.
        a += -m * kGravity * car.physicsRotation.F.Y();
        const float n = std::fabs(-m * kGravity * car.physicsRotation.U.Y());
        c += n;
        if (std::fabs(v) > kRollingThreshold)
            b += -s * params.rollingFriction * n;
        // Either gear on a brake rail brakes the car, whichever way it rolls. The force grows with
        // that car's mass, so one of three equal cars on the brakes slows the run by a third of
        // kBrakeDeceleration.
        const bool brakes = ((RailFlags(frontLocation) | RailFlags(rearLocation)) & Game::TrackLib::TBF_Brakes) != 0;
        if (brakes && std::fabs(v) > kBrakeThreshold)
            b += -s * kBrakeDeceleration * m;
        mass += m;
        // Taking the maximum lets one car on a chain or station rail drive the whole run.
        chain = std::max(chain, (flags & Game::TrackLib::TBF_ChainLift) ? kDriveSpeed : 0.0f);
        station = std::max(station, (flags & Game::TrackLib::TBF_Station) ? kDriveSpeed : 0.0f);
    }
    // Without mass there is no force to speak of: the speed holds.
    if (!(mass > 0.0f))
        return v;
    if (chain == -FLT_MAX)
        chain = 0.0f;
    // Drag grows with the square of the speed; the product v * |v| keeps the sign, so the force
    // opposes motion both ways.
    b += -v * std::fabs(v) * params.airDrag;

    const float target = std::max(station, chain);
    bool reached = false;
    if (target != 0.0f)
    {
        reached = target > 0.0f ? v >= target : v <= target;
        // The drive replaces gravity, so the slope no longer matters. Dividing by mass later
        // leaves target / 2 per second: from rest the target is reached in about two seconds,
        // before friction.
        if (!reached)
            a = mass * target * 0.5f;
    }
    const float forced = params.forcedMinSpeed;
    bool forcedReached = false;
    // The forced speed acts only where no chain or station drives the run. Its sign gives the
    // direction, and below it friction is dropped so that the run gets there.
    if (target == 0.0f && forced != 0.0f)
    {
        forcedReached = forced > 0.0f ? v >= forced : v <= forced;
        if (!forcedReached)
        {
            a = mass * forced * 0.5f;
            b = 0.0f;
        }
    }
    float speed;
    // Static friction holds a nearly stopped run while the force along the track is below its
    // share of the load. With c = 10000 and a coefficient of 0.05, a force of 300 is held and one
    // of 600 is not. A forced speed releases the hold.
    if (std::fabs(v) < kStoppedSpeed && std::fabs(a) < c * params.staticFriction && forced == 0.0f)
        speed = 0.0f;
    else
    {
        const float w = v + (a / mass) * dt;
        // With w = 0.3 and f = -0.5 the friction is cut to -0.3, which gives exactly 0 and not
        // -0.2.
        const float f = (b / mass) * dt;
        // Friction takes speed away but never turns the train round.
        if (w > 0.0f)
            speed = w + std::max(f, -w);
        else if (w < 0.0f)
            speed = w + std::min(f, -w);
        else
            speed = 0.0f;
    }
    // Gravity and friction were still applied in this case, so the target is put back as a floor:
    // a chain lift does not let the run sag below its speed. A faster run keeps its surplus.
    if (reached)
        speed = std::max(speed, target);
    else if (forcedReached)
        speed = forced > 0.0f ? std::max(speed, forced) : std::min(speed, forced);
    return speed;
}

// Returns the speed that brings the front car to m_stop. Far out it eases towards kApproachSpeed,
// and within the final braking distance it brakes to zero. The rates are worked out afresh from
// the distance left in each step, so errors do not build up.
float SubTrain::ApproachStop(float dt)
{
    const float v = m_speed;
    const TrackLocationObject& front = Car(m_first).front.current;
    // Signed distance to the stop, negative once it is passed. A scan runs one way only, so the
    // shorter of the scans ahead to the stop and back from it decides.
    const TrackLocationObject& from = m_approachForwards ? front : m_stop;
    const TrackLocationObject& to = m_approachForwards ? static_cast<const TrackLocationObject&>(m_stop) : front;
    const TrackDistanceScan ahead(&from, &to, 0);
    float d = ahead.Distance();
    if (!ahead.Found() || d > 0.0f)
    {
        const TrackDistanceScan behind(&to, &from, 0);
        // On a closed circuit a stop just passed is also far ahead: 90 ahead against 2 behind
        // gives d = -2, so the stop counts as passed.
        if (behind.Found() && (!ahead.Found() || behind.Distance() < d))
            d = -behind.Distance();
    }
    const float s = v >= 0.0f ? 1.0f : -1.0f;
    if (d <= 0.0f)
    {
        // A run that overshoots at speed gives up this stop and travels on, while a slow one halts
        // where it is.
        if (std::fabs(v) > kApproachSpeed)
        {
            m_state = TrainState::TravellingOnTrack;
            return v;
        }
        return 0.0f;
    }
    if (d < m_finalBrakingDistance)
    {
        // v * v / (2 * d) is the constant deceleration that ends at zero after d: a speed of 4
        // with 8 to go slows by 1 per second. The clamp below keeps a long step from turning the
        // run backwards.
        const float next = v - s * v * v / (2.0f * d) * dt;
        return v >= 0.0f ? std::max(0.0f, next) : std::min(0.0f, next);
    }
    // Close enough to the approach speed, the run holds its speed until final braking.
    if (std::fabs(std::fabs(v) - kApproachSpeed) < 0.1f)
        return v;
    // The approach speed should be reached by half a station length before the stop. Once past
    // that point, the start of final braking becomes the goal.
    float h = d - m_halfStationLength;
    if (h <= 0.0f)
        h = d - m_finalBrakingDistance;
    // A very short distance would make the division below give a huge change, so the speed holds.
    if (!(h > 0.25f))
        return v;
    // The same constant-acceleration rule, now ending at kApproachSpeed after h. It speeds up a
    // slow run and slows a fast one; the limit below stops either from going past the goal in one
    // step.
    const float next = v + s * (kApproachSpeed * kApproachSpeed - v * v) / (2.0f * h) * dt;
    const float limit = s * kApproachSpeed;
    return v >= limit ? std::max(limit, next) : std::min(limit, next);
}

// Picks the new speed from the state, moves the cars, then looks for a station. In states other
// than travelling and stopping the speed stays as it was.
void SubTrain::Step(float dt, const TrainStepParams& params)
{
    const float old = m_speed;
    float speed = old;
    switch (m_state)
    {
    case TrainState::TravellingOnTrack: speed = ComputeSpeed(dt, params); break;
    case TrainState::StoppingAtStation:
        // Without a stop location there is no distance to brake over, so the run goes back to
        // travelling and keeps its speed for this step.
        if (!m_stop.Location().OnTrack())
            m_state = TrainState::TravellingOnTrack;
        else if (std::fabs(old) < kStoppedSpeed)
        {
            m_state = TrainState::StoppedAtStation_Initial;
            speed = 0.0f;
        }
        else
            speed = ApproachStop(dt);
        break;
    default: break;
    }
    // Both speeds are passed because the distance uses their average. The station check follows so
    // that it sees the rails the cars have just reached.
    MoveCars(old, speed, dt, params.gapCorrection);
    CheckStationEntry();
}

void SubTrain::MoveCars(float oldSpeed, float newSpeed, float dt, bool gapCorrection)
{
    m_speed = newSpeed;
    // The average of old and new speed over the step: going from 2 to 4 in 0.5 moves the cars 1.5.
    const float s = 0.5f * (oldSpeed + newSpeed) * dt;
    // Gap correction may add or take at most a quarter of the step's distance, 0.375 for a move of
    // 1.5. It cannot reverse a car, and a run at rest does not creep.
    const float limit = std::fabs(s) * 0.25f;
    float d = 0.0f;
    bool previousMeasured = false;
    fVector3 previousRearPoint(0.0f, 0.0f, 0.0f, 0.0f), previousPosition(0.0f, 0.0f, 0.0f, 0.0f);
    for (uint32_t i = m_first; i <= m_last; ++i)
    {
        TrainCar& car = Car(i);
        for (TrackLocationHolder* h : {&car.front, &car.rear})
        {
            // InterpolateDisplay walks from previous by moved, so both are reset before the move,
            // even for a car that is off the track.
            CopyFrom(h->previous.Location(), h->current.Location(), true, false);
            h->moved = 0.0f;
        }
        if (car.CurrentOnTrack())
        {
            // The correction runs down the train: a car takes over the one ahead's shift and adds
            // its own gap error, so closing one gap does not open the next. The gap read here was
            // measured in an earlier step, as this step's measuring comes after the move.
            if (gapCorrection && previousMeasured)
                d = std::clamp(d + (car.measuredGap - car.restGap), -limit, limit);
            const float distance = s + d;
            if (distance != 0.0f)
            {
                // Both gears move by the same distance, which keeps their spacing along the track.
                car.front.current.Move(distance);
                car.front.moved += distance;
                car.rear.current.Move(distance);
                car.rear.moved += distance;
            }
        }
        if (!car.CurrentOnTrack())
        {
            // The car behind must not measure its gap to a car that has left the track.
            previousMeasured = false;
            continue;
        }
        // ComputeSpeed takes its gravity and load from this frame in the next step.
        car.ComputeFrame(false, car.physicsRotation, car.physicsPosition);
        const fTransform pose{car.physicsRotation.R, car.physicsRotation.U, car.physicsRotation.F,
                              fVector3(fLane::WithW(car.physicsPosition.m, 1.0f))};
        if (i != m_first && previousMeasured)
        {
            const fVector3 p = pose.TransformPoint(car.frontConnector);
            // Points from this car towards the one in front, so a gap that is too wide measures
            // larger than restGap and the correction pushes this car forward.
            const fVector3 dir(TrainNormalise(fLane::WithW(previousPosition.m - car.physicsPosition.m, 0.0f)));
            car.measuredGap = fLane::Dot3(previousRearPoint.m - p.m, dir);
        }
        previousMeasured = false;
        if (i != m_last)
        {
            previousRearPoint = pose.TransformPoint(car.rearConnector);
            previousPosition = car.physicsPosition;
            previousMeasured = true;
        }
    }
}

namespace
{
// p in the rotation's frame taken to world axes (rows are the frame's axes).
fVector3 TrainOutOfFrame(const fRotation& frame, const fVector3& p)
{
    // Undoes TrainInFrame. W is 0, so the result can be added to a point without changing that
    // point's W of 1.
    return fVector3(fLane::WithW(frame.R.m * fLane::Splat(p.X()) + frame.U.m * fLane::Splat(p.Y()) + frame.F.m * fLane::Splat(p.Z()), 0.0f));
}

// The car's display pose from the frame at a track point facing target, with the car's own side
// as hint, and the car's offset from that frame.
void TrainAlignTowards(TrainCar& car, const TrackLocation& at, const fVector3& target, const fTransformQ& offset)
{
    const fVector3 origin = TrainRailFrame(at).P;
    // The car's present side axis is the hint that keeps its roll, so displayPose must be filled
    // before aligning.
    const fRotation side = TrainRotationOf(car.displayPose.orientation);
    fRotation facing;
    TrainFromForwardAndSide(facing, fLane::WithW(target.m - origin.m, 0.0f), side.R);
    const fRotation own = TrainRotationOf(offset.orientation);
    // The offset's axes are given in the facing frame; taking each one out to world axes applies
    // the offset first and the facing after it.
    const fRotation world{TrainOutOfFrame(facing, own.R), TrainOutOfFrame(facing, own.U), TrainOutOfFrame(facing, own.F)};
    car.displayPose = {TrainQuaternion(world),
                       fVector3(fLane::WithW(origin.m + TrainOutOfFrame(facing, offset.position).m, 1.0f))};
}

fVector3 TrainDisplayPoint(const TrainCar& car, const fVector3& offset)
{
    fTransform pose;
    fTransform::FromTransformQ(car.displayPose, pose);
    return fVector3(fLane::WithW(pose.TransformPoint(offset).m, 0.0f));
}
} // namespace

// Turns cars that have a gear at one end only towards the neighbour at their open end, and adds
// their indices to changed. It works on display poses alone, so physics is not affected.
void SubTrain::AlignWithNeighbours(std::vector<uint32_t>& changed)
{
    // Runs from back to front because a car with only a front gear faces the car behind it. In a
    // row of such cars, that one has already been settled.
    for (uint32_t i = m_last; i > m_first; --i)
    {
        TrainCar& a = Car(i - 1);
        const TrainCar& b = Car(i);
        if (a.frontGear && !a.rearGear && a.DisplayOnTrack() && b.DisplayOnTrack())
        {
            TrainAlignTowards(a, a.front.display.Location(), TrainDisplayPoint(b, b.frontConnector), a.rearAlignOffset);
            changed.push_back(i - 1);
        }
    }
    // The mirror case runs from front to back, as a car with only a rear gear hangs on the one
    // ahead. Coming second, it also sees the poses the first pass changed.
    for (uint32_t i = m_first + 1; i <= m_last; ++i)
    {
        const TrainCar& a = Car(i - 1);
        TrainCar& b = Car(i);
        if (b.rearGear && !b.frontGear && a.DisplayOnTrack() && b.DisplayOnTrack())
        {
            TrainAlignTowards(b, b.rear.display.Location(), TrainDisplayPoint(a, a.rearConnector), b.frontAlignOffset);
            changed.push_back(i);
        }
    }
}

void SubTrain::ChooseStopLocation(const TrackLocation& lead)
{
    // The rail is present here: CheckStationEntry calls this only after finding the station flag,
    // which a location without a rail does not give.
    RailRecord& rail = *lead.rail;
    const float length = rail.curve ? rail.curve->GetLength() : 0.0f;
    // Remembered for the whole approach, since ApproachStop needs it to choose which way to scan.
    m_approachForwards = m_speed >= 0.0f ? 1 : 0;
    // Facing t = 1, then back from the rail's end.
    Game::TrackLib::PlaceAtRailEnd(rail, m_stop.Location(), 1, true);
    m_stop.Move(-kStopBeforeRailEnd);
    m_halfStationLength = length * 0.5f;
    // A short station brakes over half its length, a longer one over kMaxFinalBraking at most.
    // Final braking therefore starts no earlier than the half-station point that ApproachStop aims
    // for.
    m_finalBrakingDistance = std::min(length * 0.5f, kMaxFinalBraking);
    m_state = TrainState::StoppingAtStation;
}

void SubTrain::CheckStationEntry()
{
    if (m_state == TrainState::OffTrack)
    {
        m_trackFlags = 0;
        return;
    }
    // The leading end meets a station first: the first car's front gear going forwards, the last
    // car's rear gear going backwards.
    const TrackLocation& lead =
        m_speed >= 0.0f ? Car(m_first).front.current.Location() : Car(m_last).rear.current.Location();
    const uint32_t previous = m_trackFlags;
    // Stored before the state is tested, so the flags stay current while the run is stopping or
    // stopped.
    m_trackFlags = RailFlags(lead);
    const uint32_t station = Game::TrackLib::TBF_Station;
    // Only the step from a rail without the flag to one with it counts as an entry. A run still
    // standing on the station rail does not trigger a second stop.
    if (m_state != TrainState::TravellingOnTrack || !(m_trackFlags & station) || (previous & station))
        return;
    if (m_speed >= 0.0f)
    {
        if (m_stationCounter < 0)
            return;
        // The counter says at which entry to stop: 2 becomes 1 and the run passes through, 1
        // becomes 0 and it stops, and 0 stays 0 and stops. A negative counter does not stop
        // forward runs. Backward entries skip the counter and stop.
        m_stationCounter = std::max(m_stationCounter - 1, 0);
        if (m_stationCounter != 0)
            return;
    }
    ChooseStopLocation(lead);
}

// Searches from the first car back and returns the first station found, so a run with its leading
// car past the platform still finds it.
EntityID SubTrain::FindStationEntity() const
{
    TrainStationServices* stations = m_train->Stations();
    if (!stations)
        return kNoEntity;
    for (uint32_t i = m_first; i <= m_last; ++i)
    {
        const TrackLocation& l = Car(i).front.current.Location();
        if (!l.rail)
            continue;
        if (const EntityID station = stations->FindStationEntity(*l.rail); station != kNoEntity)
            return station;
    }
    return kNoEntity;
}

// Makes at most one state change per call, so a phase that ends in this frame hands over to a next
// phase that starts counting in the next one.
void SubTrain::UpdateStationSequence(float frameTime)
{
    TrainStationServices* stations = m_train->Stations();
    const EntityID ride = m_train->Ride();
    switch (m_state)
    {
    case TrainState::StoppedAtStation_Initial:
        if (ride != kNoEntity && stations)
            stations->RunOpenJob(ride, m_train->Entity(), m_train->TestTrain(), FindStationEntity());
        // A loaded train goes on with the phase it was saved in, its timers as the save left them.
        if (m_resumeState == TrainState::StoppedAtStation_OpeningRestraints ||
            m_resumeState == TrainState::StoppedAtStation_WaitingForPassengers)
            m_state = m_resumeState;
        else
        {
            m_state = TrainState::StoppedAtStation_OpeningRestraints;
            m_openingTimer = kOpeningTime;
        }
        // Cleared once used, so the next stop goes through the full sequence with fresh timers.
        m_resumeState = TrainState::StoppedAtStation_Initial;
        break;
    case TrainState::StoppedAtStation_OpeningRestraints:
        m_openingTimer -= frameTime;
        if (m_openingTimer <= 0.0f)
        {
            m_state = TrainState::StoppedAtStation_WaitingForPassengers;
            m_waitTimer = kTestTrainWait;
        }
        break;
    case TrainState::StoppedAtStation_WaitingForPassengers:
        // Only a test train's wait runs down here; another train stays in this phase while its
        // timer is above zero.
        if (m_train->TestTrain())
            m_waitTimer -= frameTime;
        if (m_waitTimer <= 0.0f)
        {
            // The next forward station entry takes this from 1 to 0, which makes the run stop
            // there.
            m_stationCounter = 1;
            if (ride != kNoEntity && stations)
                if (const EntityID station = FindStationEntity(); station != kNoEntity)
                    stations->RunCloseJob(ride, m_train->Entity(), m_train->TestTrain(), station);
            m_state = TrainState::StoppedAtStation_ClosingRestraints;
            m_closingTimer = kClosingTime;
        }
        break;
    case TrainState::StoppedAtStation_ClosingRestraints:
        m_closingTimer -= frameTime;
        if (m_closingTimer <= 0.0f)
            m_state = TrainState::StoppedAtStation_Final;
        break;
    // The speed is still 0, but the station rail's drive in ComputeSpeed pulls the run out. The
    // stored track flags still hold the station bit, so CheckStationEntry does not stop it again
    // on the same rail.
    case TrainState::StoppedAtStation_Final: m_state = TrainState::TravellingOnTrack; break;
    default: break;
    }
}

TrackedRideTrain::TrackedRideTrain(const Setup& setup)
    : m_entity(setup.train), m_ride(setup.ride), m_track(setup.track), m_prefabName(setup.prefabName),
      m_trainType(setup.trainType), m_testTrain(setup.testTrain), m_type(setup.type),
      m_stations(setup.stations), m_carCount(setup.carCount), m_cars(new TrainCar[setup.carCount])
{
    // Without cars, m_carCount - 1 would wrap round to the largest index, so such a train gets no
    // runs.
    if (m_carCount == 0)
        return;
    auto sub = std::make_unique<SubTrain>(*this, 0u, m_carCount - 1);
    sub->SetState(setup.stationary ? TrainState::Stationary : TrainState::StoppedAtStation_Initial);
    m_subTrains.push_back(std::move(sub));
}

void TrackedRideTrain::FixedStep(float dt, float forcedMinSpeed, bool gapCorrection)
{
    TrainStepParams params;
    params.staticFriction = m_type.staticFriction;
    params.rollingFriction = m_type.rollingFriction;
    params.airDrag = m_type.airDrag;
    params.forcedMinSpeed = forcedMinSpeed;
    params.gapCorrection = gapCorrection;
    for (auto& sub : m_subTrains)
        if (sub->State() != TrainState::OffTrack)
            sub->Step(dt, params);
    // Runs after the loop because it replaces m_subTrains, which would break the iteration above.
    RebuildSubTrains();
}

// Splits the runs wherever a car has lost the track and marks the pieces that can no longer be
// driven as OffTrack.
void TrackedRideTrain::RebuildSubTrains()
{
    bool anyOff = false;
    for (const auto& sub : m_subTrains)
        if (sub->State() != TrainState::OffTrack)
            for (uint32_t i = sub->First(); i <= sub->Last() && !anyOff; ++i)
                anyOff = !m_cars[i].CurrentOnTrack();
    // In most steps no car is lost, and this keeps them free of allocations.
    if (!anyOff)
        return;
    std::vector<std::unique_ptr<SubTrain>> rebuilt;
    for (const auto& sub : m_subTrains)
    {
        uint32_t c = sub->First();
        while (c <= sub->Last())
        {
            uint32_t last = c;
            bool offTrack;
            if (!m_cars[c].CurrentOnTrack())
                offTrack = true;
            else
            {
                // With cars 0 to 4 and car 2 off the track, cars 0-1 stop short of the end and go
                // off, car 2 goes off alone, and cars 3-4 reach the end and run on.
                while (last < sub->Last() && m_cars[last + 1].CurrentOnTrack())
                    ++last;
                // Cars ahead of a car that lost the track go off with it.
                offTrack = last < sub->Last();
            }
            // The copy keeps the old state, so pieces of a run that was already off the track stay
            // off.
            auto run = std::make_unique<SubTrain>(*sub, c, last);
            if (offTrack)
                run->SetState(TrainState::OffTrack);
            rebuilt.push_back(std::move(run));
            c = last + 1;
        }
    }
    // The old runs are destroyed here, so a pointer to a SubTrain must not be kept across a
    // FixedStep.
    m_subTrains = std::move(rebuilt);
}

void TrackedRideTrain::UpdateStationSequences(float frameTime)
{
    // Reads and clears the request in one atomic step, so one made at the same moment is either
    // handled now or kept for the next call. It comes before the sequences so that it acts in this
    // frame.
    if (m_leaveAsked.exchange(false, std::memory_order_acq_rel))
        AllowToLeave();
    for (auto& sub : m_subTrains)
        sub->UpdateStationSequence(frameTime);
}

void TrackedRideTrain::InterpolateDisplayLocations(float fraction)
{
    for (uint32_t i = 0; i < m_carCount; ++i)
    {
        m_cars[i].front.InterpolateDisplay(fraction);
        m_cars[i].rear.InterpolateDisplay(fraction);
    }
}

// Adds wheel entries only when the speed differs enough from the last one posted, which keeps
// small changes from sending an update in each call.
void SubTrain::PostWheelAnimationUpdates(WheelAnimationEntries& out)
{
    const float v = m_speed, last = m_lastWheelRate;
    const bool stoppedNow = v == 0.0f && last != 0.0f;
    const bool startedNow = v != 0.0f && last == 0.0f;
    // FLT_MAX stands for nothing posted yet, so the first call posts both rate and direction.
    const bool first = last == FLT_MAX;
    const bool reversed = !first && v * last < 0.0f;
    bool changed = v != last;
    // A change of up to a tenth of the new speed is held back, 20 times at most. From 10 to 10.5
    // is about 0.048 and waits; from 10 to 12 is about 0.17 and is posted. The last posted rate
    // stays as it was meanwhile, so slow drift adds up until it shows.
    if (changed && m_smallWheelChanges < 20 && !(v != 0.0f && std::fabs((v - last) / v) > 0.1f))
    {
        ++m_smallWheelChanges;
        changed = false;
    }
    const bool directionChanged = first || startedNow || reversed;
    if (!directionChanged && !changed && !stoppedNow)
        return;
    m_smallWheelChanges = 0;
    m_lastWheelRate = v;
    for (uint32_t i = m_first; i <= m_last; ++i)
    {
        const TrainCar& car = Car(i);
        for (int k = 0; k < 4; ++k)
        {
            if (car.wheelSpin[k] == 0.0f || car.wheelModels[k] == kNoEntity)
                continue;
            // The rate has no sign; the turning direction is posted apart, and only when it may
            // have changed.
            out.rates.push_back({car.wheelModels[k], std::fabs(v)});
            // Only the sign of wheelSpin matters here: a wheel with spin -1 at speed 5 gives
            // false, and at speed -5 gives true.
            if (directionChanged)
                out.directions.push_back({car.wheelModels[k], car.wheelSpin[k] * v >= 0.0f});
        }
    }
}

void TrackedRideTrain::PostWheelAnimationUpdates(WheelAnimationEntries& out)
{
    for (auto& sub : m_subTrains)
        sub->PostWheelAnimationUpdates(out);
}

void TrackedRideTrain::AllowToLeave()
{
    for (auto& sub : m_subTrains)
        sub->AllowToLeave();
}

// Fills out with the display poses of the on-track cars, relative to the reference pose that is
// returned. The locals are only right together with that pose. InterpolateDisplayLocations has to
// come first for the poses to match the frame.
fTransformQ TrackedRideTrain::UpdateCarTransforms(const fTransformQ& trainPose, std::vector<CarTransform>& out, bool alignNeighbours)
{
    out.clear();
    if (m_carCount == 0)
        return trainPose;
    // The first car carries the train's pose while it is on the track; otherwise the pose passed
    // in stays the reference.
    const fTransformQ reference = m_cars[0].DisplayOnTrack() ? m_cars[0].ComputePose(true) : trainPose;
    m_reference = reference;
    const fRotation frame = TrainRotationOf(reference.orientation);
    const auto toLocal = [&](const fTransformQ& pose) {
        const fRotation world = TrainRotationOf(pose.orientation);
        const fRotation local{TrainInFrame(frame, world.R, 0.0f), TrainInFrame(frame, world.U, 0.0f),
                              TrainInFrame(frame, world.F, 0.0f)};
        const fVector3 offset(fLane::WithW(pose.position.m - reference.position.m, 0.0f));
        return fTransformQ{TrainQuaternion(local), TrainInFrame(frame, offset, 1.0f)};
    };
    // Off-track cars get no entry, so a car's index and its place in out can differ: with car 1 of
    // three off the track, cars 0 and 2 take places 0 and 1.
    std::vector<uint32_t> slot(m_carCount, UINT32_MAX);
    for (uint32_t i = 0; i < m_carCount; ++i)
    {
        TrainCar& car = m_cars[i];
        if (!car.DisplayOnTrack())
            continue;
        car.displayPose = car.ComputePose(true);
        slot[i] = uint32_t(out.size());
        out.push_back({i, toLocal(car.displayPose)});
    }
    if (alignNeighbours)
    {
        std::vector<uint32_t> changed;
        // Comes after the loop above because aligning reads the display poses of both neighbours.
        for (const std::unique_ptr<SubTrain>& sub : m_subTrains)
            sub->AlignWithNeighbours(changed);
        // Only the turned cars are worked out again, against the same reference. If the first car
        // was turned, its local pose is therefore no longer the identity.
        for (uint32_t i : changed)
            if (slot[i] != UINT32_MAX)
                out[slot[i]].local = toLocal(m_cars[i].displayPose);
    }
    return reference;
}
} // namespace TrackedRides
