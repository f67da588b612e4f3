// Path objects from build records, and sampling along them.
#include "simulation/pathfinding/ComputedPath.h"

// Builds path objects from a record and samples them by distance. Both builders store a running
// length beside each point, one copying the record's arrays and the other moving them. Sampling
// finds the segment for a distance through those lengths, then interpolates a position or averages
// two segment vectors.
fSharedHandle<ComputedPath> PathBuildRecord::MakeComputedPath() const
{
    if (points.Count() < 2)
        return fSharedHandle<ComputedPath>();
    fSharedHandle<ComputedPath> handle = fSharedHandle<ComputedPath>::MakeInPlace();
    ComputedPath* path = handle.Get();
    if (!path)
        return handle;
    path->tangentHalfWindow = tangentHalfWindow;
    path->points.Reserve(points.Count());
    path->cumulativeLength.Reserve(points.Count());
    path->points.PushBack(points[0]);
    path->cumulativeLength.PushBack(0.0f);
    float total = 0.0f;
    for (uint64_t i = 1; i < points.Count(); ++i)
    {
        total += Distance(points[i - 1], points[i]);
        path->points.PushBack(points[i]);
        path->cumulativeLength.PushBack(total);
    }
    path->totalLength = total;
    path->debugLines = debugLines;
    return handle;
}

fSharedHandle<ComputedPath> PathBuildRecord::TakeComputedPath()
{
    // On this early return the record keeps its contents, because nothing has been moved yet.
    if (points.Count() < 2)
        return fSharedHandle<ComputedPath>();
    fSharedHandle<ComputedPath> handle = fSharedHandle<ComputedPath>::MakeInPlace();
    ComputedPath* path = handle.Get();
    if (!path)
        return handle;
    path->tangentHalfWindow = tangentHalfWindow;
    path->cumulativeLength.Reserve(points.Count());
    path->cumulativeLength.PushBack(0.0f);
    float total = 0.0f;
    for (uint64_t i = 1; i < points.Count(); ++i)
    {
        total += Distance(points[i - 1], points[i]);
        path->cumulativeLength.PushBack(total);
    }
    path->totalLength = total;
    // The points move only after the loop above, which still reads them to measure the lengths.
    path->points = static_cast<fArray<PathVec3>&&>(points);
    path->debugLines.segments = static_cast<fArray<PathDebugSegment>&&>(debugLines.segments);
    path->debugLines.segmentSource = static_cast<fArray<uint64_t>&&>(debugLines.segmentSource);
    path->debugLines.segmentKind = static_cast<fArray<int32_t>&&>(debugLines.segmentKind);
    return handle;
}

uint64_t ComputedPath::SegmentAt(float distance) const
{
    const uint64_t n = points.Count();
    // Picks the first segment whose end reaches the distance. With lengths 0, 3, 7, distance 3
    // gives segment 0 and 5 gives segment 1; negative distances give 0.
    for (uint64_t i = 0; i + 1 < n; ++i)
        if (distance <= cumulativeLength[i + 1])
            return i;
    // Past the end the last segment answers. The count is unsigned, so callers must ensure at
    // least two points or this wraps around.
    return n - 2;
}

fVector4 ComputedPath::SamplePosition(float distance) const
{
    const uint64_t n = points.Count();
    if (n == 0)
        return fVector4(0.0f, 0.0f, 0.0f, 0.0f);
    const PathVec3& first = points[0];
    const PathVec3& last = points[n - 1];
    if (n == 1 || distance < 0.0f)
        return fVector4(first.x, first.y, first.z, 0.0f);
    if (distance >= totalLength)
        return fVector4(last.x, last.y, last.z, 0.0f);
    const uint64_t s = SegmentAt(distance);
    // With lengths 0, 3, 7 and distance 5, the span is 4 and t is (5 - 3) / 4 = 0.5, halfway along
    // segment 1.
    const float span = cumulativeLength[s + 1] - cumulativeLength[s];
    // A zero-length segment answers its first point instead of dividing by zero.
    float t = span > 0.0f ? (distance - cumulativeLength[s]) / span : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const PathVec3 p = points[s] + (points[s + 1] - points[s]) * t;
    return fVector4(p.x, p.y, p.z, 0.0f);
}

fVector4 ComputedPath::SampleSegment(float distance) const
{
    if (points.Count() < 2)
        return fVector4(0.0f, 0.0f, 0.0f, 0.0f);
    // Near either end one probe falls outside the path and SegmentAt holds it to the first or last
    // segment. Away from corners both probes hit the same segment and the mean is that segment's
    // vector. Across a corner the longer segment weighs more, since neither vector is normalised.
    const uint64_t s1 = SegmentAt(distance - tangentHalfWindow);
    const uint64_t s2 = SegmentAt(distance + tangentHalfWindow);
    const PathVec3 v = ((points[s1 + 1] - points[s1]) + (points[s2 + 1] - points[s2])) * 0.5f;
    return fVector4(v.x, v.y, v.z, 0.0f);
}
