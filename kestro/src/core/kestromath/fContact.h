// Contact description of the collide tests: normal from the first shape towards the second, depth
// and up to a handful of points, all on the first shape's surface. A clipped polygon repeats its
// first point after its last, so lastPoint then equals the number of distinct points.
#pragma once

#include "kestro/src/core/kestromath/fShapes.h"

struct fContact
{
    fVector3 normal;
    float depth = 0.0f;
    int32_t lastPoint = -1;
    // Caller-owned; null when only normal and depth are wanted. Box-box needs 9 entries,
    // box-triangle 8, the capsule tests 2, sphere-triangle 1.
    fVector3* points = nullptr;
};

// Triangle part touched: kind 0 face, 1 edge (edge0), 2 corner (between edge0 and edge1).
// Edge i runs from corner i to corner (i + 1) mod 3.
struct fTriangleFeature
{
    uint8_t kind;
    uint8_t edge0;
    uint8_t edge1;
};

// Feature count codes: 0 one point, 1 a segment, 3 or 4 a polygon of that many points.
int fContactPoints(const fVector3& normal, float depth, const fVector3* first, int firstCode, const fVector3* second, int secondCode,
                   fVector3* out);
int fClipSegmentToPolygon(const fVector3& normal, float depth, const fVector3& s0, const fVector3& s1, const fVector3* polygon,
                          int count, fVector3* out);
// Clips the convex polygon first by the convex polygon second (both clockwise about normal); out
// holds firstCount + secondCount + 1 points. -1 when nothing is left, or when a polygon is not
// convex and would need more room.
int fClipPolygonToPolygon(const fVector3& normal, const fVector3* first, int firstCount, const fVector3* second, int secondCount,
                          fVector3* out);
