// The signed angle between two directions, measured against a side axis: move objects and path
// editing use it to tell a turn one way from the same turn the other way.
#pragma once

#include "kestro/src/core/kestromath/fVector.h"

// The angle between a and b in [0, pi] from a polynomial arc-cosine, negative when b lies on the
// negative side of `side` (a dot product of -0 counts as negative). Every lane holds the result.
// A zero-length a or b gives NaN.
fVector4 fSignedAngleBetween(const fVector3& a, const fVector3& side, const fVector3& b);
