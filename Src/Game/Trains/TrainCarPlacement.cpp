// Car locators and the first placement of a train.
#include "Src/Game/Trains/TrainCarPlacement.h"

#include "Src/Game/Track/RailRecord.h"

#include <array>
#include <cmath>
#include <vector>

namespace TrackedRides
{
namespace
{
// Measures the cars' locators, sets the cars on the track one behind another, and later turns
// couplings and bogies to follow it. PlaceCarsOnTrack walks back from the first car's front
// location, which must be set beforehand, and records track points, connectors, gaps and the rest
// poses of joints. UpdateBogies and UpdateConnectors work from those records together with the
// display pose or the tree's transforms, so the cars must be placed and posed before either runs.
// Points and offsets carry w = 0, and rotations are handled as rows of axes.
fVector3 PlacementPoint(const fTransformQ& t)
{
    return fVector3(t.position.X(), t.position.Y(), t.position.Z(), 0.0f);
}

// Takes p through t. The position's w is forced to 1 for the matrix, because local transforms such
// as carLocal are built with 0 there; the result goes back to w = 0 like the other points.
fVector3 PlacementApply(const fTransformQ& t, const fVector3& p)
{
    fTransform m;
    fTransform::FromTransformQ(fTransformQ{t.orientation, fVector3(fLane::WithW(t.position.m, 1.0f))}, m);
    const fVector3 r = m.TransformPoint(p);
    return fVector3(r.X(), r.Y(), r.Z(), 0.0f);
}

// One wheel of a car end. The locator decides whether the wheel exists: a locator without a model
// still counts as a wheel and gives a contact point.
struct PlacementWheel
{
    EntityID locator = kNoEntity;
    EntityID model = kNoEntity;
    fVector3 contact = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
};

// The first of the names found under the parent (kNoEntity for a parent that is none).
EntityID PlacementFirstOf(CarLocatorTree& tree, EntityID parent, const char* const* names, uint32_t count)
{
    if (parent == kNoEntity)
        return kNoEntity;
    for (uint32_t i = 0; i < count; ++i)
        if (const EntityID e = tree.FindChild(parent, names[i]); e != kNoEntity)
            return e;
    return kNoEntity;
}

// A wheel from the first locator found: under its own bogie's model, under the end's single
// bogie's model, then under the car. Its contact point is "Whl_Trk_Attach" of its model, in car
// space (the locator itself without one).
PlacementWheel PlacementFindWheel(CarLocatorTree& tree, EntityID car, EntityID sideBogie, EntityID endBogie, const char* side,
                                  const char* corner)
{
    // "Whl_Attach" names no side, so it is looked for only under a side's own bogie; under a bogie
    // shared by both wheels it could not tell left from right.
    const char* own[3] = {"Whl_Attach", side, corner};
    const char* shared[2] = {side, corner};
    PlacementWheel w;
    w.locator = PlacementFirstOf(tree, sideBogie != kNoEntity ? tree.FirstChild(sideBogie) : kNoEntity, own, 3);
    if (w.locator == kNoEntity)
        w.locator = PlacementFirstOf(tree, endBogie != kNoEntity ? tree.FirstChild(endBogie) : kNoEntity, shared, 2);
    if (w.locator == kNoEntity)
        w.locator = tree.FindChild(car, corner);
    if (w.locator == kNoEntity)
        return w;
    const EntityID model = w.model = tree.FirstChild(w.locator);
    const EntityID contact = model != kNoEntity ? tree.FindChild(model, "Whl_Trk_Attach") : kNoEntity;
    w.contact = PlacementPoint(tree.TransformInAncestor(contact != kNoEntity ? contact : w.locator, car));
    return w;
}

// What was found at one end of a car. Here found means that point holds a measured track point,
// while gear means a bogie or wheel locator exists; either can be true without the other.
struct PlacementEnd
{
    EntityID wheels[2] = {kNoEntity, kNoEntity};
    EntityID locators[2] = {kNoEntity, kNoEntity};
    EntityID bogies[3] = {kNoEntity, kNoEntity, kNoEntity};  // single, left, right
    bool found = false;
    bool steers = false;
    bool gear = false;
    fVector3 point = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    float width = 0.0f;
};

// Gathers one end's bogies and wheels and derives its track point: the middle of the wheel
// contacts, or else the end's track locator. With neither, found stays false and point stays at
// the origin.
PlacementEnd PlacementFindEnd(CarLocatorTree& tree, EntityID car, bool front, uint8_t kind)
{
    const EntityID single = tree.FindChild(car, front ? "BogF_Attach" : "BogR_Attach");
    EntityID left = kNoEntity, right = kNoEntity;
    // Side bogies are looked for only without a single one, so an end never reports both;
    // UpdateBogies can therefore turn side bogies directly against the car.
    if (single == kNoEntity)
    {
        left = tree.FindChild(car, front ? "BogFL_Attach" : "BogRL_Attach");
        right = tree.FindChild(car, front ? "BogFR_Attach" : "BogRR_Attach");
    }
    const PlacementWheel l = PlacementFindWheel(tree, car, left, single, "WhlL_Attach", front ? "WhlFL_Attach" : "WhlRL_Attach");
    const PlacementWheel r = PlacementFindWheel(tree, car, right, single, "WhlR_Attach", front ? "WhlFR_Attach" : "WhlRR_Attach");
    PlacementEnd end;
    end.wheels[0] = l.model;
    end.wheels[1] = r.model;
    end.locators[0] = l.locator;
    end.locators[1] = r.locator;
    end.bogies[0] = single;
    end.bogies[1] = left;
    end.bogies[2] = right;
    end.gear = single != kNoEntity || left != kNoEntity || right != kNoEntity || l.locator != kNoEntity || r.locator != kNoEntity;
    // A main bogie that only rolls (or holds) does not steer its end.
    end.steers = end.gear && !(single != kNoEntity && (kind == 3 || kind == 4));
    // The left wheel decides whether the wheels are used. With no right wheel it is paired with
    // itself, giving its own contact point and a width of 0. Contacts at x = -0.5 and 0.5 give a
    // midpoint at x = 0 and a width of 1.
    if (l.locator != kNoEntity)
    {
        const PlacementWheel& other = r.locator != kNoEntity ? r : l;
        end.found = true;
        end.point = fVector3(fLane::WithW((l.contact.m + other.contact.m) * fLane::Splat(0.5f), 0.0f));
        const fVector3 across(fLane::WithW(other.contact.m - l.contact.m, 0.0f));
        end.width = std::sqrt(fLane::Dot3(across, across));
        return end;
    }
    const EntityID track = tree.FindChild(car, front ? "TrkF_Attach" : "TrkR_Attach");
    if (track != kNoEntity)
    {
        end.found = true;
        end.point = PlacementPoint(tree.LocalTransform(track));
    }
    return end;
}

// The track-attach entity's pose relative to the frame at a track point that faces target (side
// hint x), both in the track-attach entity's space.
fTransformQ PlacementAlignOffset(const fVector3& point, const fVector3& target)
{
    const fVector3 toward(fLane::WithW(target.m - point.m, 0.0f));
    fRotation frame;
    // A target lying on the point gives no direction to build a frame from, so forward falls back
    // to +z.
    fRotation::FromForwardAndSide(frame, fLane::Dot3(toward, toward) > 0.0f ? toward : fVector3(0.0f, 0.0f, 1.0f, 0.0f),
                                  fVector3(1.0f, 0.0f, 0.0f, 0.0f));
    // The frame's rows are its axes: its inverse takes a vector to coordinates along them.
    const auto along = [&](const fVector3& v) {
        return fVector3(fLane::Dot3(v, frame.R), fLane::Dot3(v, frame.U), fLane::Dot3(v, frame.F), 0.0f);
    };
    const fRotation inverse{along(fVector3(1.0f, 0.0f, 0.0f, 0.0f)), along(fVector3(0.0f, 1.0f, 0.0f, 0.0f)),
                            along(fVector3(0.0f, 0.0f, 1.0f, 0.0f))};
    fQuaternion q;
    fQuaternion::FromRotation(q, inverse);
    // The inverse of the frame at the point: the rotation above, and the space's origin as seen
    // from the point. With point (0, 0, -2) and target (0, 0, 3) the frame is unrotated and the
    // offset is (0, 0, 2).
    return {q, along(fVector3(fLane::WithW(fLane::Splat(0.0f) - point.m, 0.0f)))};
}

CarCoupling PlacementCoupling(const CouplingChain& chain)
{
    CarCoupling out;
    out.base = chain.base;
    for (int k = 0; k < 3; ++k)
    {
        out.joints[k] = chain.joints[k];
        out.kinds[k] = chain.kinds[k];
    }
    return out;
}

// v's coordinates along the rotation's axes (its rows).
fVector3 PlacementAlong(const fRotation& r, const fVector3& v)
{
    return fVector3(fLane::Dot3(v, r.R), fLane::Dot3(v, r.U), fLane::Dot3(v, r.F), 0.0f);
}

// Moves the location by distance along the track, rail by rail; false once it left the track.
bool PlacementMove(TrackLocation& location, float distance)
{
    float remaining = distance;
    while (remaining != 0.0f && location.OnTrack())
    {
        // One call may cover only part of the distance, so the signed amount it reports is
        // subtracted and the rest is tried from the updated location. A negative distance moves
        // backwards.
        const float moved = Game::TrackLib::RailRecord::MoveLocation(*location.rail, location, remaining);
        // No progress while still on a rail would repeat for ever. The result then is still true:
        // it tells that the location is on the track, not that the whole distance was covered.
        if (moved == 0.0f && location.OnTrack())
            break;
        remaining -= moved;
    }
    return location.OnTrack();
}
} // namespace

// Measures both ends and lays the results out in the fixed orders TrainCar uses. The points are in
// the car model's own space; PlaceCarsOnTrack shifts them afterwards.
CarAttachPoints FindAttachPoints(CarLocatorTree& tree, EntityID car)
{
    float mass = 0.0f;
    uint8_t frontKind = 0, rearKind = 0;
    tree.FindCarSpec(car, mass, frontKind, rearKind);
    const PlacementEnd front = PlacementFindEnd(tree, car, true, frontKind);
    const PlacementEnd rear = PlacementFindEnd(tree, car, false, rearKind);
    CarAttachPoints out;
    out.front = front.point;
    out.frontSteers = front.steers;
    out.rearSteers = rear.steers;
    out.frontGear = front.gear;
    out.rearGear = rear.gear;
    // The rear axle's width is preferred; the front's is taken when the rear has no wheel pair to
    // measure, as when its point came from the track locator.
    out.wheelTrackWidth = rear.found && rear.width != 0.0f ? rear.width : front.width;
    out.hasRear = rear.found ? 1 : 0;
    // Without a rear point both points coincide, so the walk between them has length 0 and the
    // car's two locations fall on the same place.
    out.rear = rear.found ? rear.point : front.point;
    const EntityID wheels[4] = {front.wheels[0], front.wheels[1], rear.wheels[0], rear.wheels[1]};
    const EntityID locators[4] = {front.locators[0], front.locators[1], rear.locators[0], rear.locators[1]};
    // The single bogies come first, then the side pairs. UpdateBogies relies on this: end e uses
    // bogies e, 2 + 2e and 3 + 2e, so the rear has 1, 4 and 5.
    const EntityID bogies[6] = {front.bogies[0], rear.bogies[0], front.bogies[1], front.bogies[2], rear.bogies[1], rear.bogies[2]};
    for (int k = 0; k < 4; ++k)
    {
        out.wheelModels[k] = wheels[k];
        out.wheelLocators[k] = locators[k];
    }
    for (int k = 0; k < 6; ++k)
        out.bogies[k] = bogies[k];
    // Dropping x puts the track points on the car's centre line, even where only one wheel of an
    // axle was found.
    out.front = fVector3(0.0f, out.front.Y(), out.front.Z(), 0.0f);
    out.rear = fVector3(0.0f, out.rear.Y(), out.rear.Z(), 0.0f);
    return out;
}

// Follows a coupling from its base through at most three joints and measures how far its end
// reaches. Without the base locator the chain comes back as constructed; without joints the end
// point is the base itself.
CouplingChain FindCoupling(CarLocatorTree& tree, EntityID car, const fTransformQ& carLocal, const char* name)
{
    static const char* const kJointNames[4] = {"Cop_P", "Cop_Y", "Cop_R", "Cop_BJ"};
    CouplingChain chain;
    const EntityID base = tree.FindChild(car, name);
    if (base == kNoEntity)
        return chain;
    EntityID under = base;
    uint32_t joints = 0;
    for (; joints < 3; ++joints)
    {
        EntityID joint = kNoEntity;
        // The index of the matching name is the joint's kind, which AimCoupling switches on: 0
        // "Cop_P", 1 "Cop_Y", 2 "Cop_R", 3 "Cop_BJ". The first name found wins.
        for (uint8_t k = 0; k < 4 && joint == kNoEntity; ++k)
            if ((joint = tree.FindChild(under, kJointNames[k])) != kNoEntity)
                chain.kinds[joints] = k;
        if (joint == kNoEntity)
            break;
        chain.joints[joints] = joint;
        // The next joint may hang from a "Cop_Attach" locator or directly from this joint.
        const EntityID next = tree.FindChild(joint, "Cop_Attach");
        under = next != kNoEntity ? next : joint;
    }
    chain.base = base;
    fVector3 d(0.0f, 0.0f, 0.0f, 0.0f);
    // The chain's end is a locator with the base's own name under the last joint, measured from
    // the first joint. Without one, the length stays 0.
    if (joints != 0)
        if (const EntityID end = tree.FindChild(chain.joints[joints - 1], name); end != kNoEntity)
            d = PlacementPoint(tree.TransformInAncestor(end, chain.joints[0]));
    const fTransformQ baseLocal = tree.LocalTransform(base);
    chain.endPoint = PlacementApply(baseLocal, d);
    // Signed along z: a chain reaching forward is positive, one reaching backward negative, which
    // is why the caller negates the rear one.
    chain.chainLength = d.Z();
    chain.attachZ = PlacementApply(carLocal, PlacementPoint(baseLocal)).Z();
    return chain;
}

// Places the cars from front to back with one walking location, then derives the alignment offsets
// once all gaps are known. False for an empty train or when a walk leaves the track; cars handled
// before that keep what they were given.
bool PlaceCarsOnTrack(TrackedRideTrain& train, CarLocatorTree& tree)
{
    if (train.CarCount() == 0)
        return false;
    TrackLocationObject walk;
    // The walk uses its own location object, so moving it does not disturb the first car's front
    // location.
    Game::TrackLib::CopyFrom(walk.Location(), train.Car(0).front.current.Location(), true, false);
    TrackLocation& at = walk.Location();
    float keptRearLength = 0.0f;
    // Each car's front and rear track points in its track-attach entity's space.
    std::vector<std::array<fVector3, 2>> trackPoints(train.CarCount());
    for (uint32_t i = 0; i < train.CarCount(); ++i)
    {
        TrainCar& car = train.Car(i);
        const EntityID model = car.entity;
        const CarAttachPoints points = FindAttachPoints(tree, model);
        float mass = 0.0f;
        uint8_t frontKind = 0, rearKind = 0;
        // The car keeps the mass it had when the tree has no spec for it.
        if (tree.FindCarSpec(model, mass, frontKind, rearKind))
            car.mass = mass;
        car.hasRear = points.hasRear;
        car.frontSteers = points.frontSteers;
        car.rearSteers = points.rearSteers;
        car.frontGear = points.frontGear;
        car.rearGear = points.rearGear;
        // Captures a locator's rest pose. This must happen before UpdateBogies turns the locators,
        // because it composes each new rotation with this one.
        const auto record = [&](EntityID locator, uint8_t kind) {
            CarJointRecord r;
            r.locator = locator;
            r.kind = kind;
            if (locator != kNoEntity)
            {
                const fTransformQ rest = tree.LocalTransform(locator);
                r.restRotation = rest.orientation;
                r.restPosition = rest.position;
            }
            return r;
        };
        // Indices 0, 2 and 3 are the front bogies and take the front kind; 1, 4 and 5 take the
        // rear kind.
        for (int k = 0; k < 6; ++k)
            car.bogies[k] = record(points.bogies[k], k == 0 || k == 2 || k == 3 ? frontKind : rearKind);
        for (int k = 0; k < 4; ++k)
        {
            car.wheelModels[k] = points.wheelModels[k];
            car.wheelSpin[k] = points.wheelModels[k] != kNoEntity ? tree.WheelSpinSign(points.wheelModels[k]) : 0.0f;
            car.wheels[k] = record(points.wheelLocators[k],
                                   points.wheelModels[k] != kNoEntity ? tree.WheelJointKind(points.wheelModels[k]) : uint8_t(0));
        }
        car.wheelTrackWidth = points.wheelTrackWidth;
        // The model is shifted so that the middle of its track points sits at the origin of its
        // parent space. Front z = 3 and rear z = -1 give a middle of 1, so frontZ = 2 and rearZ =
        // -2.
        const fVector3 mid(fLane::WithW((points.front.m + points.rear.m) * fLane::Splat(0.5f), 0.0f));
        const fTransformQ carLocal{fQuaternion::Identity(), fVector3(-mid.X(), -mid.Y(), -mid.Z(), 0.0f)};
        tree.SetLocalTransform(model, carLocal);
        // Track points in the track-attach entity's space, where the coupling bases are measured.
        const float frontZ = points.front.Z() - mid.Z(), rearZ = points.rear.Z() - mid.Z();
        trackPoints[i][0] = fVector3(fLane::WithW(points.front.m - mid.m, 0.0f));
        trackPoints[i][1] = fVector3(fLane::WithW(points.rear.m - mid.m, 0.0f));
        if (i == 0)
        {
            car.restGap = 0.0f;
            car.frontConnector = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
        }
        else
        {
            const CouplingChain front = FindCoupling(tree, model, carLocal, "CarF_Attach");
            car.frontCoupling = PlacementCoupling(front);
            car.frontConnector = PlacementApply(carLocal, front.endPoint);
            // The gap is the reach of both chains between two cars. A front chain of 0.3 here and
            // a rear chain of -0.4 on the car ahead, kept as 0.4, give 0.7.
            car.restGap = front.chainLength + keptRearLength;
            // The walk stands at the previous car's rear coupling base and takes this car's front
            // base to be there too. With that base at z = 3 and frontZ = 2 it moves back by 1;
            // restGap takes no part.
            if (!PlacementMove(at, frontZ - front.attachZ))
                return false;
        }
        car.measuredGap = car.restGap;
        car.front.PlaceAt(at);
        // Back from the front to the rear track point: with frontZ = 2 and rearZ = -2 the distance
        // is -4.
        if (!PlacementMove(at, rearZ - frontZ))
            return false;
        car.rear.PlaceAt(at);
        // ComputePose needs both locations on a rail, so this has to come before the physics pose
        // is set.
        if (!car.CurrentOnTrack())
            return false;
        car.SetPhysicsPose(car.ComputePose(false));
        if (i + 1 < train.CarCount())
        {
            const CouplingChain rear = FindCoupling(tree, model, carLocal, "CarR_Attach");
            car.rearCoupling = PlacementCoupling(rear);
            car.rearConnector = PlacementApply(carLocal, rear.endPoint);
            // Carried into the next pass of the loop, where it becomes part of the following car's
            // rest gap.
            keptRearLength = -rear.chainLength;
            if (!PlacementMove(at, rear.attachZ - rearZ))
                return false;
        }
        else
            car.rearConnector = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    }
    const uint32_t last = train.CarCount() - 1;
    // A second pass, because a car's rear offset needs the rest gap of the car behind it. The aim
    // points lie one gap beyond the connectors: ahead of the front one, behind the rear one. The
    // outer ends of the train keep their identity offsets.
    for (uint32_t i = 0; i <= last; ++i)
    {
        TrainCar& car = train.Car(i);
        const fVector3 ahead(0.0f, 0.0f, 1.0f, 0.0f);
        if (i != 0)
            car.frontAlignOffset =
                PlacementAlignOffset(trackPoints[i][1], fVector3(fLane::WithW(car.frontConnector.m + ahead.m * fLane::Splat(car.restGap), 0.0f)));
        if (i != last)
            car.rearAlignOffset = PlacementAlignOffset(
                trackPoints[i][0], fVector3(fLane::WithW(car.rearConnector.m - ahead.m * fLane::Splat(train.Car(i + 1).restGap), 0.0f)));
    }
    return true;
}
} // namespace TrackedRides

namespace TrackedRides
{
// Turns a coupling's joints, from the base outwards, towards the other coupling's base. The work
// is done in this base's space: m is the rotation reached so far and o the position of the last
// joint handled. With maxAlignments at 0 no joint is turned.
void AimCoupling(CarLocatorTree& tree, EntityID train, const CarCoupling& coupling, EntityID otherBase, int32_t maxAlignments)
{
    if (coupling.base == kNoEntity || coupling.joints[0] == kNoEntity || otherBase == kNoEntity)
        return;
    const fTransformQ own = tree.TransformInAncestor(coupling.base, train);
    const fTransformQ other = tree.TransformInAncestor(otherBase, train);
    const fRotation ownAxes = TrainRotationOf(own.orientation);
    const fRotation otherAxes = TrainRotationOf(other.orientation);
    // The other base's position and up axis in this base's space.
    const fVector3 f = PlacementAlong(ownAxes, fVector3(fLane::WithW(other.position.m - own.position.m, 0.0f)));
    const fVector3 otherUp = PlacementAlong(ownAxes, otherAxes.U);
    fRotation m = fRotation::Identity();
    fVector3 o(0.0f, 0.0f, 0.0f, 0.0f);
    for (int i = 0; i < 3 && maxAlignments != 0 && coupling.joints[i] != kNoEntity; ++i)
    {
        const EntityID joint = coupling.joints[i];
        const fTransformQ local = tree.LocalTransform(joint);
        const fTransform frame{m.R, m.U, m.F, fVector3(0.0f, 0.0f, 0.0f, 1.0f)};
        // The joint's position in base space: its local offset turned by the joints before it,
        // added to the last joint's position. It depends on their new rotations, so the joints
        // must be taken in order.
        const fVector3 v(fLane::WithW(frame.TransformDirection(local.position).m + o.m, 0.0f));
        const fVector3 toward(fLane::WithW(f.m - v.m, 0.0f));
        fRotation k;
        // The squared distance is compared, so a joint within about 0.03 of the target keeps its
        // rotation; so short a direction would make it swing wildly.
        if (fLane::Dot3(toward, toward) > 0.001f)
        {
            // The first axis given is kept from the parent for kinds 0 to 2, so such a joint turns
            // about that axis alone. A roll joint ignores the target's direction and only matches
            // the other base's up axis; a ball joint follows both.
            switch (coupling.kinds[i])
            {
            case 0: fRotation::FromSideAndForward(k, m.R, toward); break;
            case 1: fRotation::FromUpAndForward(k, m.U, toward); break;
            case 2: fRotation::FromForwardAndUp(k, m.F, otherUp); break;
            default: fRotation::FromForwardAndUp(k, toward, otherUp); break;
            }
            // The joint's new local rotation is k seen from its parent's frame m.
            const fRotation inParent{PlacementAlong(m, k.R), PlacementAlong(m, k.U), PlacementAlong(m, k.F)};
            fQuaternion q;
            fQuaternion::FromRotation(q, inParent);
            tree.SetLocalTransform(joint, {q, local.position});
        }
        else
        {
            // The untouched local rotation still has to be carried into base space, since the next
            // joint builds on it.
            const fRotation kept = TrainRotationOf(local.orientation);
            k = fRotation{fVector3(frame.TransformDirection(kept.R)), fVector3(frame.TransformDirection(kept.U)),
                          fVector3(frame.TransformDirection(kept.F))};
        }
        m = k;
        o = v;
    }
}

// Aims the two couplings between neighbouring cars at each other. A train of one car or none has
// no pairs and is left alone.
void UpdateConnectors(TrackedRideTrain& train, CarLocatorTree& tree, int32_t maxAlignments)
{
    for (uint32_t i = 1; i < train.CarCount(); ++i)
    {
        const TrainCar& a = train.Car(i - 1);
        const TrainCar& b = train.Car(i);
        // Only joints below the bases are turned while the aim is taken from the bases, so the
        // second call is not affected by the first.
        AimCoupling(tree, train.Entity(), a.rearCoupling, b.frontCoupling.base, maxAlignments);
        AimCoupling(tree, train.Entity(), b.frontCoupling, a.rearCoupling.base, maxAlignments);
    }
}
} // namespace TrackedRides

namespace TrackedRides
{
namespace
{
// The rotation a joint of that kind takes on the frame under its parent.
fRotation BogieJointRotation(uint8_t kind, const fTransform& frame, const fRotation& parent)
{
    fRotation out;
    switch (kind)
    {
    case 1: return fRotation::FromSideAndForward(out, parent.R, frame.F);
    case 2: return fRotation::FromUpAndForward(out, parent.U, frame.F);
    case 3: return fRotation::FromForwardAndUp(out, parent.F, frame.U);
    default: return parent;
    }
}

// a applied after b: the rows of b taken through a.
fRotation BogieCompose(const fRotation& a, const fRotation& b)
{
    const fTransform t{a.R, a.U, a.F, fVector3(0.0f, 0.0f, 0.0f, 1.0f)};
    return fRotation{fVector3(t.TransformDirection(b.R)), fVector3(t.TransformDirection(b.U)), fVector3(t.TransformDirection(b.F))};
}

// Turns the locator to C x rest in the world, written relative to the car; its world rotation.
fRotation BogieTurn(CarLocatorTree& tree, const CarJointRecord& joint, const fTransform& frame, const fRotation& parent,
                    const fRotation& carRotation)
{
    // Built from the rest rotation rather than the locator's present one, so turns do not add up
    // from frame to frame.
    const fRotation world = BogieCompose(BogieJointRotation(joint.kind, frame, parent), TrainRotationOf(joint.restRotation));
    // The last argument is the rotation of whatever carries the locator: the car for bogies, but
    // the bogie for a wheel mounted on one.
    const fRotation local{PlacementAlong(carRotation, world.R), PlacementAlong(carRotation, world.U), PlacementAlong(carRotation, world.F)};
    fQuaternion q;
    fQuaternion::FromRotation(q, local);
    // The rest position is written back unchanged, so the locator turns about its own origin
    // without shifting.
    tree.SetLocalTransform(joint.locator, {q, joint.restPosition});
    return world;
}

} // namespace

// Turns the running gear at both ends to the rail under the car's display locations. It reads the
// display pose, which must already belong to those locations, and leaves the locators as they are
// when either location is off the track.
void UpdateBogies(TrainCar& car, CarLocatorTree& tree)
{
    if (!car.DisplayOnTrack())
        return;
    const fRotation carRotation = TrainRotationOf(car.displayPose.orientation);
    for (int end = 0; end < 2; ++end)
    {
        const TrackLocation& at = (end == 0 ? car.front.display : car.rear.display).Location();
        const fTransform rail = TrainRailFrame(at);
        const CarJointRecord& main = car.bogies[end];
        fRotation mainWorld = carRotation;
        // The main bogie goes first, because wheels mounted on it are turned relative to its new
        // rotation.
        if (main.locator != kNoEntity)
            mainWorld = BogieTurn(tree, main, rail, carRotation, carRotation);
        CarJointRecord* side[2] = {&car.bogies[2 + 2 * end], &car.bogies[3 + 2 * end]};
        CarJointRecord* wheel[2] = {&car.wheels[2 * end], &car.wheels[2 * end + 1]};
        bool across = false;
        for (int k = 0; k < 2; ++k)
            across = across || (side[k]->locator != kNoEntity && side[k]->kind != 0) ||
                     (wheel[k]->locator != kNoEntity && wheel[k]->kind != 0);
        // The axle frames are needed only by a side bogie or wheel with a kind other than 0.
        // Skipping the others loses nothing: kind 0 takes its parent's rotation, which works out
        // as the rest rotation again.
        if (!across)
            continue;
        fTransform axle[2];
        // Side bogies and wheels follow the frames of their own side of the axle, spaced by the
        // wheel width, where the main bogie follows the single frame at the location.
        Game::TrackLib::RailRecord::GetAxleTransforms(at, car.wheelTrackWidth, axle[0], axle[1]);
        for (int k = 0; k < 2; ++k)
        {
            fRotation parent = main.locator != kNoEntity ? mainWorld : carRotation;
            // A side bogie replaces the parent chosen above, so its wheel is turned relative to
            // the bogie's new rotation.
            if (side[k]->locator != kNoEntity)
                parent = BogieTurn(tree, *side[k], axle[k], carRotation, carRotation);
            if (wheel[k]->locator != kNoEntity && wheel[k]->kind != 0)
                BogieTurn(tree, *wheel[k], axle[k], parent, parent);
        }
    }
}
} // namespace TrackedRides
