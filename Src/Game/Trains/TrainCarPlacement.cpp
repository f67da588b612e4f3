// Car locators and the first placement of a train.
#include "Src/Game/Trains/TrainCarPlacement.h"

#include "Src/Game/Track/RailRecord.h"

#include <cmath>

namespace TrackedRides
{
namespace
{
fVector3 PlacementPoint(const fTransformQ& t)
{
    return fVector3(t.position.X(), t.position.Y(), t.position.Z(), 0.0f);
}

fVector3 PlacementApply(const fTransformQ& t, const fVector3& p)
{
    fTransform m;
    fTransform::FromTransformQ(fTransformQ{t.orientation, fVector3(fLane::WithW(t.position.m, 1.0f))}, m);
    const fVector3 r = m.TransformPoint(p);
    return fVector3(r.X(), r.Y(), r.Z(), 0.0f);
}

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

struct PlacementEnd
{
    EntityID wheels[2] = {kNoEntity, kNoEntity};
    bool found = false;
    bool steers = false;
    fVector3 point = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    float width = 0.0f;
};

PlacementEnd PlacementFindEnd(CarLocatorTree& tree, EntityID car, bool front, uint8_t kind)
{
    const EntityID single = tree.FindChild(car, front ? "BogF_Attach" : "BogR_Attach");
    EntityID left = kNoEntity, right = kNoEntity;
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
    end.steers = kind != 0 && (single != kNoEntity || left != kNoEntity || right != kNoEntity);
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

// Moves the location by distance along the track, rail by rail; false once it left the track.
bool PlacementMove(TrackLocation& location, float distance)
{
    float remaining = distance;
    while (remaining != 0.0f && location.OnTrack())
    {
        const float moved = Game::TrackLib::RailRecord::MoveLocation(*location.rail, location, remaining);
        if (moved == 0.0f && location.OnTrack())
            break;
        remaining -= moved;
    }
    return location.OnTrack();
}
} // namespace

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
    out.wheelTrackWidth = rear.found && rear.width != 0.0f ? rear.width : front.width;
    out.hasRear = rear.found ? 1 : 0;
    out.rear = rear.found ? rear.point : front.point;
    const EntityID wheels[4] = {front.wheels[0], front.wheels[1], rear.wheels[0], rear.wheels[1]};
    for (int k = 0; k < 4; ++k)
        out.wheelModels[k] = wheels[k];
    out.front = fVector3(0.0f, out.front.Y(), out.front.Z(), 0.0f);
    out.rear = fVector3(0.0f, out.rear.Y(), out.rear.Z(), 0.0f);
    return out;
}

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
        for (uint8_t k = 0; k < 4 && joint == kNoEntity; ++k)
            if ((joint = tree.FindChild(under, kJointNames[k])) != kNoEntity)
                chain.kinds[joints] = k;
        if (joint == kNoEntity)
            break;
        chain.joints[joints] = joint;
        const EntityID next = tree.FindChild(joint, "Cop_Attach");
        under = next != kNoEntity ? next : joint;
    }
    fVector3 d(0.0f, 0.0f, 0.0f, 0.0f);
    if (joints != 0)
        if (const EntityID end = tree.FindChild(chain.joints[joints - 1], name); end != kNoEntity)
            d = PlacementPoint(tree.TransformInAncestor(end, chain.joints[0]));
    const fTransformQ baseLocal = tree.LocalTransform(base);
    chain.endPoint = PlacementApply(baseLocal, d);
    chain.chainLength = d.Z();
    chain.attachZ = PlacementApply(carLocal, PlacementPoint(baseLocal)).Z();
    return chain;
}

bool PlaceCarsOnTrack(TrackedRideTrain& train, CarLocatorTree& tree)
{
    if (train.CarCount() == 0)
        return false;
    TrackLocationObject walk;
    Game::TrackLib::CopyFrom(walk.Location(), train.Car(0).front.current.Location(), true, false);
    TrackLocation& at = walk.Location();
    float keptRearLength = 0.0f;
    for (uint32_t i = 0; i < train.CarCount(); ++i)
    {
        TrainCar& car = train.Car(i);
        const EntityID model = car.entity;
        const CarAttachPoints points = FindAttachPoints(tree, model);
        float mass = 0.0f;
        uint8_t frontKind = 0, rearKind = 0;
        if (tree.FindCarSpec(model, mass, frontKind, rearKind))
            car.mass = mass;
        car.hasRear = points.hasRear;
        car.frontSteers = points.frontSteers;
        car.rearSteers = points.rearSteers;
        for (int k = 0; k < 4; ++k)
        {
            car.wheelModels[k] = points.wheelModels[k];
            car.wheelSpin[k] = points.wheelModels[k] != kNoEntity ? tree.WheelSpinSign(points.wheelModels[k]) : 0.0f;
        }
        const fVector3 mid(fLane::WithW((points.front.m + points.rear.m) * fLane::Splat(0.5f), 0.0f));
        const fTransformQ carLocal{fQuaternion::Identity(), fVector3(-mid.X(), -mid.Y(), -mid.Z(), 0.0f)};
        tree.SetLocalTransform(model, carLocal);
        // Track points in the track-attach entity's space, where the coupling bases are measured.
        const float frontZ = points.front.Z() - mid.Z(), rearZ = points.rear.Z() - mid.Z();
        if (i == 0)
        {
            car.restGap = 0.0f;
            car.frontConnector = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
        }
        else
        {
            const CouplingChain front = FindCoupling(tree, model, carLocal, "CarF_Attach");
            car.frontConnector = PlacementApply(carLocal, front.endPoint);
            car.restGap = front.chainLength + keptRearLength;
            if (!PlacementMove(at, frontZ - front.attachZ))
                return false;
        }
        car.measuredGap = car.restGap;
        car.front.PlaceAt(at);
        if (!PlacementMove(at, rearZ - frontZ))
            return false;
        car.rear.PlaceAt(at);
        if (!car.CurrentOnTrack())
            return false;
        car.SetPhysicsPose(car.ComputePose(false));
        if (i + 1 < train.CarCount())
        {
            const CouplingChain rear = FindCoupling(tree, model, carLocal, "CarR_Attach");
            car.rearConnector = PlacementApply(carLocal, rear.endPoint);
            keptRearLength = -rear.chainLength;
            if (!PlacementMove(at, rear.attachZ - rearZ))
                return false;
        }
        else
            car.rearConnector = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    }
    return true;
}
} // namespace TrackedRides
