// Random points and rotations for the shape and contact tests, drawn from the engine's generator
// so that a failing case repeats from the same start value.
#pragma once

#include "kestro/src/core/kestromath/fMathsRandom.h"
#include "kestro/src/core/kestromath/fRotation.h"

namespace RandomShapes
{
inline float Rand(float lo, float hi) { return lo + (hi - lo) * fMathsRandomFloat(); }
inline fVector3 RandPoint(float extent)
{
    return fVector3(Rand(-extent, extent), Rand(-extent, extent), Rand(-extent, extent), 0.0f);
}
inline fRotation RandRotation()
{
    fVector4 a, b;
    fRandomUnitVector(a);
    fRandomUnitVector(b);
    fRotation r;
    fRotation::FromForwardAndUp(r, fVector3(a.X(), a.Y(), a.Z(), 0), fVector3(b.X(), b.Y(), b.Z(), 0));
    return r;
}
}  // namespace RandomShapes
