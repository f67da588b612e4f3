// The data of a spline resource as stored: a 16-byte record pointing at N float or packed nodes.
// Segment i joins node i to node i + 1: P0 = pos(i), P1 = pos(i) + out(i), P2 = pos(i+1) + in(i+1), P3 = pos(i+1).
#pragma once

#include "kestro/src/core/kestromath/fBezierCurve.h"
#include "kestro/src/core/strings/fStringA.h"

#include <cstddef>
#include <cstdint>

struct SplineNode
{
    float position[3];
    float inHandle[3];  // offset of the handle before the node from its position
    float outHandle[3]; // offset of the handle after the node
};

// Packed form: one header, then node k at 16 * (k + 1) bytes from the array's start.
struct SplinePackedHeader
{
    float positionOffset[3];
    float positionScale;
};

struct SplinePackedNode
{
    int16_t position[3]; // * header scale + header offset
    int8_t inHandle[3];  // * handleScale
    int8_t outHandle[3]; // * handleScale
    float handleScale;
};

struct SplineRes
{
    enum : uint8_t
    {
        kFlagPacked = 1
    };

    const void* nodes;
    uint16_t nodeCount; // the spline has nodeCount - 1 segments
    uint8_t unused;
    uint8_t flags;
    float length;

    uint32_t SegmentCount() const { return nodeCount > 1 ? nodeCount - 1u : 0u; }
    // Control points of segment i, each with lane 3 = 1; false (out untouched) for a segment
    // the resource does not hold.
    static bool GetSegment(const SplineRes& res, uint32_t i, fBezierCurve& out);
    // "<name>:spl", the key the resource is looked up under.
    static fStringA MakeSymbolKey(const fStringA& name);
};

static_assert(sizeof(SplineNode) == 36 && sizeof(SplinePackedHeader) == 16 && sizeof(SplinePackedNode) == 16,
              "stored node layouts");
static_assert(sizeof(SplineRes) == 16 && offsetof(SplineRes, nodeCount) == 8 && offsetof(SplineRes, flags) == 11
                  && offsetof(SplineRes, length) == 12,
              "stored resource layout");
