// A finished path as callers receive it: points with their cumulative lengths, the window over
// which directions are averaged, and the debug lines of its construction. Immutable once made;
// shared through fSharedHandle between results, offset requests and their holders.
#pragma once

#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/kestromath/fVector.h"
#include "kestro/src/core/refcount/fSharedHandle.h"
#include "simulation/pathfinding/PathVector.h"

#include <cstdint>

enum PathDebugLineKind : int32_t
{
    PathDebugLine_Corridor = 0,  // corridor edge midpoints, or an offset path's source segments
    PathDebugLine_Funnel = 1,    // funnel triangles, or the loop-removal graph's links
    PathDebugLine_Tangent = 2,   // smoothing curves' tangent handles
    PathDebugLine_Offset = 3,    // pieces of an offset polyline
};

struct PathDebugSegment
{
    PathVec3 start;
    PathVec3 end;
};

struct PathDebugLines
{
    fArray<PathDebugSegment> segments;
    fArray<uint64_t> segmentSource;
    fArray<int32_t> segmentKind;

    void Reserve(uint64_t n)
    {
        segments.Reserve(n);
        segmentSource.Reserve(n);
        segmentKind.Reserve(n);
    }
    void Add(const PathVec3& a, const PathVec3& b, uint64_t source, int32_t kind)
    {
        segments.PushBack({a, b});
        segmentSource.PushBack(source);
        segmentKind.PushBack(kind);
    }
};

class ComputedPath
{
public:
    // (x, y, z, 0) at a distance along the path, clamped to its ends.
    fVector4 SamplePosition(float distance) const;
    // The mean of the segment vectors at distance - h and distance + h (not normalised).
    fVector4 SampleSegment(float distance) const;

    fArray<PathVec3> points;
    fArray<float> cumulativeLength;
    float totalLength = 0.0f;
    float tangentHalfWindow = 0.0f;
    PathDebugLines debugLines;

private:
    uint64_t SegmentAt(float distance) const;
};

// Working record from which a path object is made.
struct PathBuildRecord
{
    float tangentHalfWindow = 0.0f;
    fArray<PathVec3> points;
    PathDebugLines debugLines;

    // The null handle for fewer than two points.
    fSharedHandle<ComputedPath> MakeComputedPath() const;
    // The same, moving the record's arrays into the path (the record is left empty).
    fSharedHandle<ComputedPath> TakeComputedPath();
};
