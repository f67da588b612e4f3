// One cubic Bezier segment: control points P0..P3 as rows (lane 3 = 1), laid out as an fMatrix44 so
// that a whole curve is transformed by one matrix product. The curve runs from P0 (u = 0) to P3 (u = 1).
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/kestromath/fVector.h"

#include <cstdint>

struct fBezierCurve
{
    fVector4 P[4];

    const fMatrix44& AsMatrix44() const { return *reinterpret_cast<const fMatrix44*>(this); }
    fMatrix44& AsMatrix44() { return *reinterpret_cast<fMatrix44*>(this); }

    // Position weights ((1-u)^3, 3u(1-u)^2, 3u^2(1-u), u^3) applied to all four lanes.
    fVector4 Position(float u) const;
    // dP/du, not normalised; lane 3 is 0 up to rounding.
    fVector4 Tangent(float u) const;

    // de Casteljau split at t; every output point gets lane 3 = 1.
    static void Split(const fBezierCurve& curve, const fVector1& t, fBezierCurve& first, fBezierCurve& second);
    // The pieces between 0 <= t0 <= t1 <= 1 in order: three pieces, or two when t0 is 0 or t1 is 1
    // (then the wanted piece is the first, respectively the second).
    static fArray<fBezierCurve> SplitRange(const fBezierCurve& curve, const fVector1& t0, const fVector1& t1);
    // Arc length over 256 even steps of u, and a row of S parameters at which the length reaches
    // k / (S - 1) of the total. Needs S >= 2; a curve of zero length gets evenly spaced parameters.
    // The result (and length) holds the length in lane 0 and 0 elsewhere. No allocation.
    static fVector1 BuildLengthSamples(const fBezierCurve& curve, fVector1& length, float* row, uint32_t samples);
};

static_assert(sizeof(fBezierCurve) == sizeof(fMatrix44), "a curve reads as a 4x4 matrix");
