// Closed-form collision tests of the physics layer: supports of boxes, half-line ray tests against
// boxes, capsules and spheres, the widened near-ray box test and the corner test of two boxes.
// Every comparison includes equality: touching counts.
#pragma once

#include "kestro/src/core/kestromath/fShapes.h"

fVector3 AABBSupport(const fAABB& box, const fVector3& d);
fVector3 OBBSupport(const fOBB& box, const fVector3& d);
// Bounds of an oriented box: its supports along +-x, +-y, +-z.
fAABB OBBBounds(const fOBB& box);

// Half-line origin + t direction, t >= 0 (the direction's length does not bound it).
bool RayIntersectsAABB(const fVector3& origin, const fVector3& direction, const fVector3& min, const fVector3& max);
bool RayIntersectsOBB(const fVector3& origin, const fVector3& direction, const fOBB& box);
bool RayIntersectsCapsule(const fVector3& origin, const fVector3& direction, const fCapsule& capsule);
bool RayIntersectsSphere(const fVector3& origin, const fVector3& direction, const fVector3& centre, float radius);
// The half-line widened by the radius against the box. Never misses a box within the radius of
// the half-line (the box is widened by the radius on every axis when the line passes outside it).
bool NearRayIntersectsAABB(const fVector3& origin, float radius, const fVector3& direction, const fVector3& min,
                           const fVector3& max);
// True when a corner of either box lies inside the other, bounds included; boxes that cross
// without a corner inside each other are not reported.
bool OverlapsByCorners(const fOBB& a, const fOBB& b);
// Point in the box frame within +- the half extents, bounds included.
bool OBBContainsPoint(const fOBB& box, const fVector3& p);
