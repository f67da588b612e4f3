// Convex hull of points in the plane (lanes 0 and 1) by gift wrapping, as indices into the input,
// clockwise from the leftmost (then highest) point. The walk is bounded, so repeated or collinear
// input always ends.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/kestromath/fVector.h"

// Index of the smallest x (greatest y among equal x; the first of identical points). Needs a point.
uint32_t fFindLeftmostPoint(const fArray<fVector4>& points);
void fConvexHull2D(fArray<uint32_t>& hull, const fArray<fVector4>& points);
