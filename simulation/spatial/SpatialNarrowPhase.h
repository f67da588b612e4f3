// The exact tests that decide whether a leaf's collision shape touches a query shape: one function
// per query kind, switching on the leaf shape's type. Compounds recurse into their children with
// the query brought into the compound's frame. Every test only reads.
#pragma once

#include "kestro/src/core/kestromath/fShapes.h"

class fCollisionShape;
class fConvexHull;
namespace SpatialGjk
{
class ConvexPointSet;
}

bool ShapeOverlapsAABB(const fCollisionShape& shape, const fVector3& min, const fVector3& max);
bool ShapeOverlapsBox(const fCollisionShape& shape, const fOBB& box);
bool ShapeOverlapsCapsule(const fCollisionShape& shape, const fCapsule& capsule);
// The hull is in world space (the compound recursion takes a copy for its frame).
bool ShapeOverlapsConvexHull(const fCollisionShape& shape, const fConvexHull& hull);
// The same test for the hull of a borrowed point set (w = 0), without building the hull: answers as
// ShapeOverlapsConvexHull of a hull made by SetPoints of the points.
bool ShapeOverlapsConvexPoints(const fCollisionShape& shape, const SpatialGjk::ConvexPointSet& points);
// The same answer given a box that holds the shape (its leaf's box, x, y and z): a hull deep inside
// a prism-shaped set is settled by its centre. (A box clear of such a set, UprightPrism::ClearOfBox,
// settles any shape in it before the shape is read; the queries test that first.)
bool ShapeOverlapsConvexPoints(const fCollisionShape& shape, const SpatialGjk::ConvexPointSet& points, __m128 boundsMin,
                               __m128 boundsMax);
// The same with the set's prism's MarginAgainstBox of that box already taken (UprightPrism::ClearOfBox
// gives it); for a set that is no prism the margin is not read.
bool ShapeOverlapsConvexPoints(const fCollisionShape& shape, const SpatialGjk::ConvexPointSet& points, __m128 boundsMin,
                               __m128 boundsMax, float prismMargin);
// `first` is the leaf's shape, `second` the query entity's.
bool ShapeOverlapsShape(const fCollisionShape& first, const fCollisionShape& second);
bool ShapeContainsPoint(const fCollisionShape& shape, const fVector3& point);
bool ShapeHitByRay(const fCollisionShape& shape, const fVector3& origin, const fVector3& direction);
bool ShapeOverlapsSphere(const fCollisionShape& shape, const fSphere& sphere);
// The segment origin..origin + direction widened by the radius.
bool ShapeNearRay(const fCollisionShape& shape, const fVector3& origin, float radius, const fVector3& direction);
