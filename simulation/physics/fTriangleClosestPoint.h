// The point of a triangle (inside, on an edge or at a corner) nearest to a given point.
#pragma once

#include "kestro/src/core/kestromath/fVector.h"

// Degenerate triangles answer the nearest point of their edges' union.
fVector3 fTriangleClosestPoint(const fVector3& p, const fVector3& c0, const fVector3& c1, const fVector3& c2);
