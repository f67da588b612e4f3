// Car locators and the first placement of a train: track points from wheels or track locators,
// couplings from their chains, cars laid base to base behind the first, and the walk stopping at
// the first car that would leave the track.
#include "Src/Game/Trains/TrainCarPlacement.h"

#include "TrainTestTrack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>

using namespace TrainTest;

namespace
{
// Entities as a tree of named children with local offsets (no rotations).
class FakeLocators final : public CarLocatorTree
{
public:
    struct Node
    {
        EntityID parent = kNoEntity;
        std::string name;
        fVector3 offset = fVector3(0.0f, 0.0f, 0.0f, 0.0f);
    };
    EntityID Add(EntityID parent, const char* name, float x, float y, float z)
    {
        const EntityID e = m_next++;
        m_nodes[e] = {parent, name, fVector3(x, y, z, 0.0f)};
        return e;
    }
    EntityID FindChild(EntityID parent, const char* name) override
    {
        for (const auto& [e, n] : m_nodes)
            if (n.parent == parent && n.name == name)
                return e;
        return kNoEntity;
    }
    EntityID FirstChild(EntityID parent) override
    {
        for (const auto& [e, n] : m_nodes)
            if (n.parent == parent)
                return e;
        return kNoEntity;
    }
    fTransformQ LocalTransform(EntityID entity) override
    {
        auto it = m_nodes.find(entity);
        auto t = turned.find(entity);
        return {t != turned.end() ? t->second : fQuaternion::Identity(),
                it != m_nodes.end() ? it->second.offset : fVector3(0.0f, 0.0f, 0.0f, 0.0f)};
    }
    fTransformQ TransformInAncestor(EntityID entity, EntityID ancestor) override
    {
        fVector3 sum(0.0f, 0.0f, 0.0f, 0.0f);
        for (EntityID e = entity; e != ancestor && m_nodes.count(e); e = m_nodes[e].parent)
            sum = fVector3(fLane::WithW(sum.m + m_nodes[e].offset.m, 0.0f));
        return {fQuaternion::Identity(), sum};
    }
    void SetLocalTransform(EntityID entity, const fTransformQ& transform) override
    {
        set[entity] = transform.position;
        turned[entity] = transform.orientation;
    }
    bool FindCarSpec(EntityID car, float& mass, uint8_t& frontKind, uint8_t& rearKind) override
    {
        mass = 700.0f;
        frontKind = bogieFrontKind;
        rearKind = 1;
        return true;
    }

    float WheelSpinSign(EntityID wheelModel) override { return wheelModel % 2 == 0 ? 1.0f : -1.0f; }
    uint8_t WheelJointKind(EntityID) override { return wheelKind; }
    uint8_t wheelKind = 1;
    uint8_t bogieFrontKind = 1;

    std::map<EntityID, fVector3> set;
    std::map<EntityID, fQuaternion> turned;

private:
    EntityID m_next = 1000;
    std::map<EntityID, Node> m_nodes;
};

// A car with track locators 1.8 m apart about z = zMid and coupling bases 1.5 m from the middle,
// each at the end of a pitch joint whose end locator lies chain metres further out.
EntityID AddCar(FakeLocators& tree, float zMid, float chain)
{
    const EntityID car = tree.Add(kNoEntity, "Car", 0.0f, 0.0f, 0.0f);
    tree.Add(car, "TrkF_Attach", 0.3f, 0.0f, zMid + 0.9f);
    tree.Add(car, "TrkR_Attach", 0.3f, 0.0f, zMid - 0.9f);
    const EntityID front = tree.Add(car, "CarF_Attach", 0.0f, 0.5f, zMid + 1.5f);
    const EntityID rear = tree.Add(car, "CarR_Attach", 0.0f, 0.5f, zMid - 1.5f);
    if (chain != 0.0f)
    {
        tree.Add(tree.Add(front, "Cop_P", 0.0f, 0.0f, 0.0f), "CarF_Attach", 0.0f, 0.0f, chain);
        tree.Add(tree.Add(rear, "Cop_Y", 0.0f, 0.0f, 0.0f), "CarR_Attach", 0.0f, 0.0f, -chain);
    }
    return car;
}

// A train of such cars, its first car's front point start metres along the line.
std::unique_ptr<TrackedRideTrain> CarsAt(Line& line, FakeLocators& tree, uint32_t cars, float start, float zMid, float chain)
{
    TrackedRideTrain::Setup setup;
    setup.carCount = cars;
    auto train = std::make_unique<TrackedRideTrain>(setup);
    for (uint32_t i = 0; i < cars; ++i)
        train->Car(i).entity = AddCar(tree, zMid, chain);
    TrackLocationObject at;
    line.Locate(at, start);
    train->Car(0).front.PlaceAt(at.Location());
    return train;
}
} // namespace

// The track points: the middle of the wheels' contact points where the car has wheels (under a
// bogie's model, the bogie found before its left and right ones), else the track locators; x is 0.
TEST(TrainCarPlacement, AttachPointsComeFromWheelsElseTrackLocators)
{
    FakeLocators tree;
    const EntityID plain = AddCar(tree, 0.0f, 0.0f);
    const CarAttachPoints p = FindAttachPoints(tree, plain);
    EXPECT_FLOAT_EQ(p.front.X(), 0.0f);
    EXPECT_FLOAT_EQ(p.front.Z(), 0.9f);
    EXPECT_FLOAT_EQ(p.rear.Z(), -0.9f);
    EXPECT_EQ(p.hasRear, 1);
    EXPECT_FALSE(p.frontSteers);

    // Front wheels under the single front bogie's model; "BogFL_Attach" is never looked at when
    // "BogF_Attach" is there. No rear locator at all: the car rides on its front point.
    const EntityID wheeled = tree.Add(kNoEntity, "Car", 0.0f, 0.0f, 0.0f);
    const EntityID bogie = tree.Add(tree.Add(wheeled, "BogF_Attach", 0.0f, -0.2f, 1.0f), "Bogie", 0.0f, 0.0f, 0.0f);
    tree.Add(tree.Add(tree.Add(bogie, "WhlL_Attach", -0.6f, 0.0f, 0.0f), "Wheel", 0.0f, 0.0f, 0.0f), "Whl_Trk_Attach",
             0.0f, -0.1f, 0.0f);
    tree.Add(tree.Add(tree.Add(bogie, "WhlR_Attach", 0.6f, 0.0f, 0.0f), "Wheel", 0.0f, 0.0f, 0.0f), "Whl_Trk_Attach",
             0.0f, -0.1f, 0.0f);
    tree.Add(tree.Add(tree.Add(wheeled, "BogFL_Attach", 0.0f, 0.0f, 5.0f), "Bogie", 0.0f, 0.0f, 0.0f), "Whl_Attach", 0, 0, 0);
    const CarAttachPoints w = FindAttachPoints(tree, wheeled);
    EXPECT_FLOAT_EQ(w.front.Y(), -0.3f);
    EXPECT_FLOAT_EQ(w.front.Z(), 1.0f);
    EXPECT_FLOAT_EQ(w.wheelTrackWidth, 1.2f);
    EXPECT_EQ(w.hasRear, 0);
    EXPECT_FLOAT_EQ(w.rear.Z(), w.front.Z());
    EXPECT_TRUE(w.frontSteers);
    EXPECT_FALSE(w.rearSteers);
    // A main bogie that only rolls does not steer its end; wheels straight under the car do.
    tree.bogieFrontKind = 3;
    EXPECT_FALSE(FindAttachPoints(tree, wheeled).frontSteers);
    const EntityID bare = tree.Add(kNoEntity, "Car", 0.0f, 0.0f, 0.0f);
    tree.Add(tree.Add(bare, "WhlFL_Attach", -0.6f, 0.0f, 1.0f), "Wheel", 0.0f, 0.0f, 0.0f);
    EXPECT_TRUE(FindAttachPoints(tree, bare).frontSteers);
}

// A coupling chain's length is its end locator's distance along the car beyond its first joint; a
// base without joints has none.
TEST(TrainCarPlacement, CouplingChainsMeasureFromTheirFirstJoint)
{
    FakeLocators tree;
    const EntityID car = AddCar(tree, 0.0f, 0.4f);
    const fTransformQ local{fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f, 0.0f)};
    const CouplingChain front = FindCoupling(tree, car, local, "CarF_Attach");
    EXPECT_NE(front.joints[0], kNoEntity);
    EXPECT_EQ(front.kinds[0], 0);
    EXPECT_FLOAT_EQ(front.chainLength, 0.4f);
    EXPECT_FLOAT_EQ(front.endPoint.Z(), 1.9f);
    EXPECT_FLOAT_EQ(front.attachZ, 1.5f);
    const CouplingChain rear = FindCoupling(tree, car, local, "CarR_Attach");
    EXPECT_EQ(rear.kinds[0], 1);
    EXPECT_FLOAT_EQ(rear.chainLength, -0.4f);

    const EntityID bare = AddCar(tree, 0.0f, 0.0f);
    const CouplingChain none = FindCoupling(tree, bare, local, "CarF_Attach");
    EXPECT_EQ(none.joints[0], kNoEntity);
    EXPECT_FLOAT_EQ(none.chainLength, 0.0f);
}

// Identical cars lie base to base: each car's front coupling base sits where the previous car's
// rear one does, every measured gap equals its rest gap (the two chain lengths), the model is
// shifted so its track points' middle is its track-attach origin, and each car takes its mass.
TEST(TrainCarPlacement, IdenticalCarsLieBaseToBase)
{
    for (const float chain : {0.0f, 0.4f})
    {
        SCOPED_TRACE(chain);
        Line line(std::vector<RailSpec>{{60.0f}});
        FakeLocators tree;
        const auto placed = CarsAt(line, tree, 3, 50.0f, 0.25f, chain);
        TrackedRideTrain& train = *placed;
        ASSERT_TRUE(PlaceCarsOnTrack(train, tree));
        for (uint32_t i = 0; i < 3; ++i)
        {
            const TrainCar& car = train.Car(i);
            EXPECT_NEAR(line.S(car.front.current.Location()), 50.0 - 3.0 * i, 1e-4);
            EXPECT_NEAR(line.S(car.rear.current.Location()), 48.2 - 3.0 * i, 1e-4);
            EXPECT_FLOAT_EQ(car.restGap, i == 0 ? 0.0f : 2.0f * chain);
            EXPECT_FLOAT_EQ(car.measuredGap, car.restGap);
            EXPECT_FLOAT_EQ(car.mass, 700.0f);
            EXPECT_FLOAT_EQ(tree.set[car.entity].Z(), -0.25f);
        }
        EXPECT_FLOAT_EQ(train.Car(0).frontConnector.Z(), 0.0f);
        EXPECT_FLOAT_EQ(train.Car(2).rearConnector.Z(), 0.0f);
        EXPECT_FLOAT_EQ(train.Car(1).frontConnector.Z(), 1.5f + chain);
    }
}

// A start too close to the open end of the track: the walk stops at the first car that leaves it;
// the cars before it are placed, the rest keep no track point.
TEST(TrainCarPlacement, TheWalkStopsAtTheFirstCarOffTheTrack)
{
    Line line(std::vector<RailSpec>{{10.0f}});
    FakeLocators tree;
    const auto placed = CarsAt(line, tree, 4, 5.0f, 0.0f, 0.0f);
    TrackedRideTrain& train = *placed;
    EXPECT_FALSE(PlaceCarsOnTrack(train, tree));
    EXPECT_TRUE(train.Car(0).CurrentOnTrack());
    EXPECT_FALSE(train.Car(2).CurrentOnTrack());
    EXPECT_FALSE(train.Car(3).front.current.Location().OnTrack());
}

// Wheel animation from rest: the first update sends rates and directions; starting sends the
// directions again; small speed changes go unsent until twenty were ignored, a change of more than
// a tenth goes at once, and turning round sends the directions (by each wheel's spin sign). Wheels
// without an animation get nothing. Changes are measured from the last sent rate.
TEST(TrainCarPlacement, WheelAnimationEntriesFollowTheTrackSpeed)
{
    Line line(std::vector<RailSpec>{{60.0f}});
    FakeLocators tree;
    const auto placed = CarsAt(line, tree, 1, 30.0f, 0.0f, 0.0f);
    TrackedRideTrain& train = *placed;
    TrainCar& car = train.Car(0);
    car.wheelModels[0] = 501;
    car.wheelSpin[0] = 1.0f;
    car.wheelModels[1] = 502;
    car.wheelSpin[1] = -1.0f;
    car.wheelModels[2] = 503;  // no animation: spin 0
    SubTrain& sub = train.Sub(0);
    auto post = [&](float speed) {
        sub.SetSpeed(speed);
        WheelAnimationEntries out;
        train.PostWheelAnimationUpdates(out);
        return out;
    };
    WheelAnimationEntries e = post(0.0f);
    ASSERT_EQ(e.rates.size(), 2u);
    ASSERT_EQ(e.directions.size(), 2u);
    e = post(1.0f);
    ASSERT_EQ(e.directions.size(), 2u);
    EXPECT_TRUE(e.directions[0].second);
    EXPECT_FALSE(e.directions[1].second);
    EXPECT_FLOAT_EQ(e.rates[0].second, 1.0f);
    float v = 1.0f;
    for (int i = 0; i < 20; ++i)
    {
        v *= 1.002f;
        EXPECT_TRUE(post(v).Empty()) << i;
    }
    v *= 1.002f;
    e = post(v);
    EXPECT_EQ(e.rates.size(), 2u);
    EXPECT_TRUE(e.directions.empty());
    e = post(v * 1.2f);
    EXPECT_EQ(e.rates.size(), 2u);
    e = post(-v);
    ASSERT_EQ(e.directions.size(), 2u);
    EXPECT_FALSE(e.directions[0].second);
    EXPECT_TRUE(e.directions[1].second);
    EXPECT_FLOAT_EQ(e.rates[1].second, v);
    EXPECT_TRUE(post(-v).Empty());
}

// A car with running gear at its front only turns about its front track point to face the next
// car: its own point facing that car (its rear connector, the next rest gap short) lies on the line
// from its front track point to the next car's front connector, its front track point stays on the
// track, and on a straight track nothing moves. A car geared at its rear only does the same about
// its rear point towards the previous car. Cars geared at both ends keep their track pose.
TEST(TrainCarPlacement, CarsGearedAtOneEndFaceTheirNeighbour)
{
    const struct
    {
        const char* track;
        std::vector<RailSpec> rails;
        float start;
    } cases[] = {
        {"straight", {{40.0f}}, 30.0f},
        {"into a climb", {{20.0f}, {20.0f, 0.35f}}, 22.0f},
        {"over a crest", {{20.0f, 0.35f}, {20.0f}}, 21.5f},
    };
    for (const auto& c : cases)
    {
        Line line(c.rails);
        FakeLocators tree;
        const auto placed = CarsAt(line, tree, 3, c.start, 0.0f, 0.0f);
        TrackedRideTrain& train = *placed;
        tree.Add(train.Car(0).entity, "BogF_Attach", 0.0f, 0.0f, 0.9f);
        tree.Add(train.Car(1).entity, "BogF_Attach", 0.0f, 0.0f, 0.9f);
        tree.Add(train.Car(1).entity, "BogR_Attach", 0.0f, 0.0f, -0.9f);
        tree.Add(train.Car(2).entity, "BogR_Attach", 0.0f, 0.0f, -0.9f);
        ASSERT_TRUE(PlaceCarsOnTrack(train, tree)) << c.track;
        ASSERT_TRUE(train.Car(0).frontGear && !train.Car(0).rearGear) << c.track;
        std::vector<TrackedRideTrain::CarTransform> plain, aligned;
        train.UpdateCarTransforms({fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f, 1.0f)}, plain, false);
        const fTransformQ trackPose = train.Car(0).displayPose;
        const fTransformQ middlePose = train.Car(1).displayPose;
        train.UpdateCarTransforms({fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f, 1.0f)}, aligned, true);
        ASSERT_EQ(aligned.size(), plain.size()) << c.track;

        // Each turned car: its pivot track point (car-space z), the pivot's track location, its own
        // point that faces the neighbour and the neighbour's connector point.
        const auto expectFacing = [&](const TrainCar& turned, const TrainCar& other, float pivotZ, const TrackLocation& at,
                                      const fVector3& own, const fVector3& otherConnector, const char* which) {
            fTransform pt, po;
            fTransform::FromTransformQ(turned.displayPose, pt);
            fTransform::FromTransformQ(other.displayPose, po);
            const fVector3 pivot = at.rail->curve->GetTransform(at.t).P;
            const fVector3 pivotPoint = pt.TransformPoint(fVector3(0.0f, 0.0f, pivotZ, 1.0f));
            const fVector3 facing = pt.TransformPoint(fVector3(fLane::WithW(own.m, 1.0f)));
            const fVector3 target = po.TransformPoint(fVector3(fLane::WithW(otherConnector.m, 1.0f)));
            const fVector3 u(fLane::WithW(facing.m - pivot.m, 0.0f)), v(fLane::WithW(target.m - pivot.m, 0.0f));
            const fVector3 across(fLane::Cross3(u, v));
            EXPECT_LT(std::sqrt(fLane::Dot3(across, across)) / std::sqrt(fLane::Dot3(v, v)), 1e-4f) << c.track << which;
            EXPECT_GT(fLane::Dot3(u, v), 0.0f) << c.track << which;
            const fVector3 drift(fLane::WithW(pivotPoint.m - pivot.m, 0.0f));
            EXPECT_LT(std::sqrt(fLane::Dot3(drift, drift)), 1e-4f) << c.track << which;
        };
        const TrainCar& a = train.Car(0);
        const TrainCar& b = train.Car(1);
        const TrainCar& last = train.Car(2);
        const fVector3 ahead(0.0f, 0.0f, 1.0f, 0.0f);
        expectFacing(a, b, 0.9f, a.front.display.Location(),
                     fVector3(fLane::WithW(a.rearConnector.m - ahead.m * fLane::Splat(b.restGap), 0.0f)), b.frontConnector, ": front");
        expectFacing(last, b, -0.9f, last.rear.display.Location(),
                     fVector3(fLane::WithW(last.frontConnector.m + ahead.m * fLane::Splat(last.restGap), 0.0f)), b.rearConnector,
                     ": rear");
        EXPECT_LT(std::fabs(std::fabs(fLane::Dot4(b.displayPose.orientation, middlePose.orientation)) - 1.0f), 1e-6f) << c.track;
        const float turned = std::fabs(fLane::Dot4(a.displayPose.orientation, trackPose.orientation));
        if (c.rails.size() == 1)
            EXPECT_NEAR(turned, 1.0f, 1e-6f) << c.track;
        else
            EXPECT_LT(turned, 0.99999f) << c.track;
    }
}

namespace
{
// A train entity with a rear coupling base at its origin and one joint of that kind below it.
CarCoupling OneJointCoupling(FakeLocators& tree, EntityID& train, uint8_t kind)
{
    train = tree.Add(kNoEntity, "Train", 0.0f, 0.0f, 0.0f);
    CarCoupling coupling;
    coupling.base = tree.Add(train, "CarR_Attach", 0.0f, 0.0f, 0.0f);
    static const char* const kJointNames[4] = {"Cop_P", "Cop_Y", "Cop_R", "Cop_BJ"};
    coupling.joints[0] = tree.Add(coupling.base, kJointNames[kind & 3], 0.0f, 0.0f, 0.0f);
    coupling.kinds[0] = kind;
    return coupling;
}
} // namespace

// Coupling joints aim at the neighbour's base by their kinds: a yaw joint turns about its parent's
// up axis, a pitch joint about its side axis, a ball joint faces the base; a joint within reach of
// the base keeps its rotation; a second joint turns from where the first one leaves it.
TEST(TrainCarPlacement, CouplingJointsAimAtTheNeighboursBase)
{
    const auto axes = [](const fQuaternion& q) {
        fTransform t;
        fTransform::FromTransformQ(fTransformQ{q, fVector3(0.0f, 0.0f, 0.0f, 1.0f)}, t);
        return t;
    };
    const auto unit = [](float x, float y, float z) {
        const float n = std::sqrt(x * x + y * y + z * z);
        return fVector3(x / n, y / n, z / n, 0.0f);
    };
    const struct
    {
        uint8_t kind;
        fVector3 target;
        fVector3 forward;  // the joint's forward axis afterwards, in its base's space
    } cases[] = {
        {1, fVector3(1.0f, 0.5f, -2.0f, 0.0f), unit(1.0f, 0.0f, -2.0f)},
        {0, fVector3(1.0f, 0.5f, -2.0f, 0.0f), unit(0.0f, 0.5f, -2.0f)},
        {3, fVector3(1.0f, 0.5f, -2.0f, 0.0f), unit(1.0f, 0.5f, -2.0f)},
        {3, fVector3(0.01f, 0.0f, 0.01f, 0.0f), fVector3(0.0f, 0.0f, 1.0f, 0.0f)},  // within reach: kept
    };
    for (const auto& c : cases)
    {
        FakeLocators tree;
        EntityID train = kNoEntity;
        const CarCoupling coupling = OneJointCoupling(tree, train, c.kind);
        const EntityID other = tree.Add(train, "CarF_Attach", c.target.X(), c.target.Y(), c.target.Z());
        AimCoupling(tree, train, coupling, other, 10);
        const fTransform joint = axes(tree.LocalTransform(coupling.joints[0]).orientation);
        EXPECT_NEAR(fLane::Dot3(joint.F, c.forward), 1.0f, 1e-5f) << int(c.kind);
        EXPECT_NEAR(fLane::Dot3(fLane::Cross3(joint.R, joint.U), joint.F), 1.0f, 1e-5f) << int(c.kind);
    }

    FakeLocators tree;
    EntityID train = kNoEntity;
    CarCoupling coupling = OneJointCoupling(tree, train, 1);
    coupling.joints[1] = tree.Add(tree.Add(coupling.joints[0], "Cop_Attach", 0.0f, 0.0f, 0.0f), "Cop_P", 0.0f, 0.0f, 1.0f);
    coupling.kinds[1] = 0;
    const EntityID other = tree.Add(train, "CarF_Attach", 2.0f, 1.0f, 2.0f);
    AimCoupling(tree, train, coupling, other, 10);
    const fTransform first = axes(tree.LocalTransform(coupling.joints[0]).orientation);
    const fTransform second = axes(tree.LocalTransform(coupling.joints[1]).orientation);
    EXPECT_NEAR(fLane::Dot3(first.F, unit(1.0f, 0.0f, 1.0f)), 1.0f, 1e-5f);
    // The second joint sits one metre along the first's forward axis and faces the base from there.
    const float h = 2.0f - std::sqrt(0.5f);
    EXPECT_NEAR(fLane::Dot3(fVector3(first.TransformDirection(second.F)), unit(h, 1.0f, h)), 1.0f, 1e-5f);

    // With no joint to turn allowed, nothing is turned.
    FakeLocators still;
    EntityID stillTrain = kNoEntity;
    const CarCoupling held = OneJointCoupling(still, stillTrain, 3);
    AimCoupling(still, stillTrain, held, still.Add(stillTrain, "CarF_Attach", 1.0f, 0.0f, 0.0f), 0);
    EXPECT_TRUE(still.turned.empty());
}

// Bogies and wheels follow the rail under the car over a crest: a pitching bogie and the pitching
// wheels on left and right bogies face along the rail at their end of the car, while the car's
// own forward axis runs between its ends; wheels of joint kind 0 are left as they are.
TEST(TrainCarPlacement, BogiesAndWheelsFollowTheRailUnderTheirEnd)
{
    for (const uint8_t wheelKind : {uint8_t(1), uint8_t(0)})
    {
        Line line(std::vector<RailSpec>{{20.0f, 0.3f}, {20.0f}});
        FakeLocators tree;
        tree.wheelKind = wheelKind;
        const auto placed = CarsAt(line, tree, 1, 21.0f, 0.0f, 0.0f);
        TrackedRideTrain& train = *placed;
        const EntityID car = train.Car(0).entity;
        const EntityID front = tree.Add(car, "BogF_Attach", 0.0f, 0.0f, 0.9f);
        EntityID wheels[2];
        for (int k = 0; k < 2; ++k)
        {
            const EntityID bogie = tree.Add(car, k == 0 ? "BogRL_Attach" : "BogRR_Attach", k == 0 ? -0.6f : 0.6f, 0.0f, -0.9f);
            const EntityID model = tree.Add(bogie, "Model", 0.0f, 0.0f, 0.0f);
            wheels[k] = tree.Add(model, "Whl_Attach", 0.0f, 0.0f, 0.0f);
            tree.Add(tree.Add(wheels[k], "Wheel", 0.0f, 0.0f, 0.0f), "Whl_Trk_Attach", 0.0f, -0.3f, 0.0f);
        }
        ASSERT_TRUE(PlaceCarsOnTrack(train, tree));
        std::vector<TrackedRideTrain::CarTransform> out;
        train.UpdateCarTransforms({fQuaternion::Identity(), fVector3(0.0f, 0.0f, 0.0f, 1.0f)}, out);
        TrainCar& c = train.Car(0);
        EXPECT_NEAR(c.wheelTrackWidth, 1.2f, 1e-5f);
        UpdateBogies(c, tree);

        fTransform carAxes;
        fTransform::FromTransformQ(c.displayPose, carAxes);
        const auto worldForward = [&](EntityID e, const fTransform& parent) {
            fTransform local;
            fTransform::FromTransformQ(tree.LocalTransform(e), local);
            return fVector3(parent.TransformDirection(local.F));
        };
        const TrackLocation& f = c.front.display.Location();
        const TrackLocation& r = c.rear.display.Location();
        const fVector3 frontRail = f.rail->curve->GetTransform(f.t).F;
        const fVector3 rearRail = r.rail->curve->GetTransform(r.t).F;
        ASSERT_LT(fLane::Dot3(frontRail, rearRail), 0.999f);  // the ends sit on different slopes
        EXPECT_NEAR(fLane::Dot3(worldForward(front, carAxes), frontRail), 1.0f, 1e-5f);
        for (int k = 0; k < 2; ++k)
        {
            fTransform bogie;
            fTransform::FromTransformQ(tree.LocalTransform(tree.FindChild(car, k == 0 ? "BogRL_Attach" : "BogRR_Attach")), bogie);
            const fTransform bogieWorld{fVector3(carAxes.TransformDirection(bogie.R)), fVector3(carAxes.TransformDirection(bogie.U)),
                                        fVector3(carAxes.TransformDirection(bogie.F)), fVector3(0.0f, 0.0f, 0.0f, 1.0f)};
            EXPECT_NEAR(fLane::Dot3(bogieWorld.F, rearRail), 1.0f, 1e-5f) << k;
            if (wheelKind != 0)
                EXPECT_NEAR(fLane::Dot3(worldForward(wheels[k], bogieWorld), rearRail), 1.0f, 1e-5f) << k;
            else
                EXPECT_EQ(tree.turned.count(wheels[k]), 0u) << k;
        }
    }
}
