// Where a car rides on the track and where it couples, found from the named locators of its
// model, and the first placement of a train's cars one behind the other from those points. All
// locators are optional: a car without any rides on its model's origin.
#pragma once

#include "Src/Game/Trains/TrackedRideTrain.h"

#include <cstdint>

namespace TrackedRides
{
// The car entities' tree as placement reads it; the world's adapter answers from its transforms.
class CarLocatorTree
{
public:
    // The direct child of that name; kNoEntity when there is none.
    virtual EntityID FindChild(EntityID parent, const char* name) = 0;
    // The first child (the model that hangs at a locator); kNoEntity when none.
    virtual EntityID FirstChild(EntityID parent) = 0;
    // The entity's transform relative to its parent; identity without a transform.
    virtual fTransformQ LocalTransform(EntityID entity) = 0;
    // The entity's transform in an ancestor's space; identity when it is none of its ancestors.
    virtual fTransformQ TransformInAncestor(EntityID entity, EntityID ancestor) = 0;
    virtual void SetLocalTransform(EntityID entity, const fTransformQ& transform) = 0;
    // The car's mass and bogie joint kinds from its "TrackedRideCar" row; false without one.
    virtual bool FindCarSpec(EntityID car, float& mass, uint8_t& frontKind, uint8_t& rearKind) = 0;
    // A wheel model's spin sign: 0 without an animation, else -1 when its "TrackedRideWheel" row
    // marks it reversed, +1 otherwise.
    virtual float WheelSpinSign(EntityID wheelModel) = 0;
    // The joint kind of its "TrackedRideWheel" row; 0 without one.
    virtual uint8_t WheelJointKind(EntityID wheelModel) = 0;

protected:
    ~CarLocatorTree() = default;
};

struct CarAttachPoints
{
    fVector3 front = fVector3(0.0f, 0.0f, 0.0f, 0.0f);  // car space, x always 0
    fVector3 rear = fVector3(0.0f, 0.0f, 0.0f, 0.0f);   // the front point when hasRear is 0
    uint8_t hasRear = 0;
    bool frontSteers = false;  // a bogie or wheel at that end, unless its main bogie only rolls (kind 3 or 4)
    bool rearSteers = false;
    bool frontGear = false;  // a bogie or wheel locator at that end
    bool rearGear = false;
    float wheelTrackWidth = 0.0f;
    // The wheel models found (the first child of each wheel locator): front-left, front-right,
    // rear-left, rear-right.
    EntityID wheelModels[4] = {kNoEntity, kNoEntity, kNoEntity, kNoEntity};
    // The bogie locators BogF, BogR, BogFL, BogFR, BogRL, BogRR and the wheel locators.
    EntityID bogies[6] = {kNoEntity, kNoEntity, kNoEntity, kNoEntity, kNoEntity, kNoEntity};
    EntityID wheelLocators[4] = {kNoEntity, kNoEntity, kNoEntity, kNoEntity};
};
// Front: the middle of the front wheels' track contact points, else "TrkF_Attach"; the rear
// likewise with the rear wheels and "TrkR_Attach" (the car has a rear point only with one).
CarAttachPoints FindAttachPoints(CarLocatorTree& tree, EntityID car);

// A coupling chain from its base locator ("CarF_Attach" or "CarR_Attach") through up to three
// joints; its end is the locator of the base's name under the last joint.
struct CouplingChain
{
    EntityID base = kNoEntity;
    EntityID joints[3] = {kNoEntity, kNoEntity, kNoEntity};
    uint8_t kinds[3] = {0, 0, 0};  // pitch, yaw, roll, ball joint
    fVector3 endPoint = fVector3(0.0f, 0.0f, 0.0f, 0.0f);  // car space
    float chainLength = 0.0f;
    float attachZ = 0.0f;  // the base along the track-attach entity's forward axis
};
CouplingChain FindCoupling(CarLocatorTree& tree, EntityID car, const fTransformQ& carLocal, const char* name);

// Turns the coupling's joints, first to last, so that the chain points at the other base: a pitch
// joint keeps its parent's side axis, a yaw joint its up axis, a roll joint its forward axis
// (taking the other base's up), a ball joint faces the other base (with its up). A joint already
// within 0.03 m of the other base keeps its rotation. Bases are measured relative to the train
// entity. The debug limit maxAlignments at 0 turns nothing.
void AimCoupling(CarLocatorTree& tree, EntityID train, const CarCoupling& coupling, EntityID otherBase, int32_t maxAlignments);
// Turns the car's bogies and wheels with the rail under its display locations: each locator's
// world rotation becomes its joint's constrained rotation times its rest rotation; the left and
// right ones take the frames across the axle at the wheels' track width.
void UpdateBogies(TrainCar& car, CarLocatorTree& tree);
// Aims the couplings of every two neighbouring cars at each other's bases.
void UpdateConnectors(TrackedRideTrain& train, CarLocatorTree& tree, int32_t maxAlignments);

// Lays the cars out from the first car's front location backwards, each front coupling base on
// the previous car's rear coupling base, and sets their rest and measured gaps, connector offsets,
// masses, physics poses and neighbour-alignment offsets; each car's model is shifted so its track points' middle sits on its
// track-attach entity. Stops, answering false, at the first car that would leave the track (later
// cars stay out of sight where they were made).
bool PlaceCarsOnTrack(TrackedRideTrain& train, CarLocatorTree& tree);
} // namespace TrackedRides
