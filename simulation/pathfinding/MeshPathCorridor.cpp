// Corridor to path: trimming passed edges, snapping off-mesh ends onto the end edges, and the
// funnel that pulls the path tight with one crossing point per corridor edge. Between the funnel
// and the smoothing, point i + 1 lies on corridor edge i (the first and last points aside).
#include "simulation/pathfinding/MeshPathGraph.h"

#include "simulation/pathfinding/MeshPathWork.h"

#include <utility>

namespace
{
constexpr float kFunnelEpsilon = 1e-5f;

PathVec3 ProjectOnSegment(const PathVec3& p, const PathVec3& a, const PathVec3& b)
{
    const PathVec3 d = b - a;
    const float len = LengthSq(d);
    float t = len > 0.0f ? Dot(p - a, d) / len : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return a + d * t;
}
} // namespace

void MeshPathGraph::TrimCorridorEnds(PathWorkArray<uint64_t>& corridor, const PathVec3& start, const PathVec3& goal) const
{
    auto sideOf = [&](uint64_t e, const PathVec2& point) {
        const PathVec2 n = Perp2(Flat(EdgeB(e)) - Flat(EdgeA(e)));
        const float w = Dot2(n, Flat(EdgeMid(e)));
        return Dot2(n, point) - w;
    };
    auto mid2 = [&](uint64_t e) { return Flat(EdgeMid(e)); };
    if (corridor.Count() < 2)
        return;
    if (sideOf(corridor[0], Flat(start)) * sideOf(corridor[0], mid2(corridor[1])) > 0.0f)
    {
        for (uint64_t i = 1; i < corridor.Count(); ++i)
            corridor[i - 1] = corridor[i];
        corridor.Resize(corridor.Count() - 1);
    }
    const uint64_t n = corridor.Count();
    const uint64_t last = corridor[n - 1];
    const PathVec2 reference = n >= 2 ? mid2(corridor[n - 2]) : Flat(start);
    if (sideOf(last, reference) * sideOf(last, Flat(goal)) > 0.0f)
        corridor.Resize(n - 1);
}

PathVec3 MeshPathGraph::CrossPortal(uint64_t edge, const PathVec3& origin, const PathVec2& d, bool& parallel) const
{
    const PathVec3 A = EdgeA(edge), B = EdgeB(edge);
    const PathVec2 o = Flat(B) - Flat(A);
    const PathVec2 m{d.z, -d.x};
    const float mo = Dot2(m, o);
    if (std::fabs(mo) < 0.001f)
    {
        parallel = true;
        return Dot2(d, o) >= 0.0f ? B : A;
    }
    parallel = false;
    float t = Dot2(m, Flat(origin) - Flat(A)) / mo;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return A + (B - A) * t;
}

PathVec3 MeshPathGraph::CrossPortals(const uint64_t* edges, uint64_t count, const PathVec3& origin, const PathVec2& d,
                                     PathWorkArray<PathVec3>& points) const
{
    PathVec3 remembered;
    uint64_t waiting = 0;
    for (uint64_t i = 0; i < count; ++i)
    {
        bool parallel = false;
        const PathVec3 p = CrossPortal(edges[i], origin, d, parallel);
        if (parallel)
        {
            remembered = p;
            ++waiting;
            continue;
        }
        for (; waiting; --waiting)
            points.PushBack(remembered);
        points.PushBack(p);
    }
    for (; waiting; --waiting)
        points.PushBack(points.Back());
    return points.Back();
}

void MeshPathGraph::PullString(const uint64_t* edges, uint64_t count, const PathVec3& apex, const PathVec3& goal,
                               fArray<PathVec3>& points, fArray<FunnelTriangle>& triangles) const
{
    PathWorkArray<PathVec3> p;
    PathWorkArray<FunnelTriangle> t;
    PullString(edges, count, apex, goal, p, t);
    points.Reserve(points.Count() + p.Count());
    for (const PathVec3& v : p)
        points.PushBack(v);
    triangles.Reserve(triangles.Count() + t.Count());
    for (const FunnelTriangle& f : t)
        triangles.PushBack(f);
}

void MeshPathGraph::PullString(const uint64_t* edges, uint64_t count, const PathVec3& startApex, const PathVec3& goal,
                               PathWorkArray<PathVec3>& points, PathWorkArray<FunnelTriangle>& triangles) const
{
    PathVec3 apex = startApex;
    auto orient = [&](uint64_t e, PathVec2& L, PathVec2& R) {
        L = Flat(EdgeA(e)) - Flat(apex);
        R = Flat(EdgeB(e)) - Flat(apex);
        if (Cross2(L, R) > 0.0f)
            std::swap(L, R);
    };
    auto recordTriangle = [&](uint64_t e, const PathVec2& L, const PathVec2& R) {
        bool parallel;
        triangles.PushBack({apex, CrossPortal(e, apex, R, parallel), CrossPortal(e, apex, L, parallel)});
    };
    points.PushBack(apex);
    PathVec2 L, R;
    orient(edges[0], L, R);
    recordTriangle(edges[0], L, R);
    uint64_t p = 0, next = 1, leftEnd = 1, rightEnd = 1;
    for (;;)
    {
        int corner = 0;  // -1: on the L side, +1: on the R side
        if (next == count)
        {
            const PathVec2 v = Flat(goal) - Flat(apex);
            if (Cross2(v, L) < -kFunnelEpsilon)
                corner = -1;
            else if (Cross2(v, R) <= kFunnelEpsilon)
            {
                CrossPortals(edges + p, count - p, apex, v, points);
                points.PushBack(goal);
                return;
            }
            else
                corner = 1;
        }
        else
        {
            const uint64_t F = edges[next];
            PathVec2 L2, R2;
            orient(F, L2, R2);
            if (Cross2(L, L2) < kFunnelEpsilon)
            {
                if (Cross2(L2, R) < -kFunnelEpsilon)
                {
                    L = L2;
                    leftEnd = next + 1;
                }
                else
                    corner = 1;
            }
            if (!corner && Cross2(R, R2) > -kFunnelEpsilon)
            {
                if (Cross2(R2, L) > kFunnelEpsilon)
                {
                    R = R2;
                    rightEnd = next + 1;
                }
                else
                    corner = -1;
            }
            if (!corner)
            {
                recordTriangle(F, L, R);
                ++next;
                continue;
            }
        }
        const uint64_t cornerEnd = corner < 0 ? leftEnd : rightEnd;
        const PathVec2 direction = corner < 0 ? L : R;
        apex = CrossPortals(edges + p, cornerEnd - p, apex, direction, points);
        // Edges that touch the new apex are passed; the first one that does not opens the funnel.
        uint64_t k = cornerEnd;
        L = R = PathVec2{};
        while (k < count)
        {
            orient(edges[k], L, R);
            ++k;
            if (!(LengthSq2(L) < 1e-10f || LengthSq2(R) < 1e-10f))
                break;
        }
        leftEnd = rightEnd = k;
        p = cornerEnd;
        next = k;
    }
}

fSharedHandle<ComputedPath> MeshPathGraph::BuildPathFromCorridor(fArray<uint64_t> corridor, const PathVec3& start,
                                                                 const PathVec3& goal) const
{
    MeshPathWorkLease work;
    work->corridor.Clear();
    work->corridor.Append(corridor.Data(), corridor.Count());
    return BuildPathFromCorridor(*work, start, goal);
}

fSharedHandle<ComputedPath> MeshPathGraph::BuildPathFromCorridor(MeshPathWork& work, const PathVec3& start,
                                                                 const PathVec3& goal, const PathKnownOnMesh& startKnown,
                                                                 const PathKnownOnMesh& goalKnown) const
{
    // IsOnMeshNearEdge is a function of point and edge alone, so placement's answer stands.
    auto onMesh = [this](const PathVec3& p, uint64_t edge, const PathKnownOnMesh& known) {
        if (known.state != PathOnMesh_Unknown && known.edge == edge)
            return known.state == PathOnMesh_Yes;
        return IsOnMeshNearEdge(p, edge);
    };
    PathWorkArray<uint64_t>& corridor = work.corridor;
    if (corridor.Count() >= 2)
        TrimCorridorEnds(corridor, start, goal);
    if (corridor.IsEmpty())
    {
        PathBuildRecord record;
        record.tangentHalfWindow = kTangentHalfWindow;
        record.points.PushBack(start);
        if (Distance(start, goal) != 0.0f)
            record.points.PushBack(goal);
        return record.MakeComputedPath();
    }
    const uint64_t count = corridor.Count();
    PathVec3 startSnap = start, goalSnap = goal;
    uint64_t begin = 0, end = count;
    if (!onMesh(start, corridor[0], startKnown))
    {
        startSnap = ProjectOnSegment(start, EdgeA(corridor[0]), EdgeB(corridor[0]));
        begin = 1;
    }
    if (begin < end && !onMesh(goal, corridor[count - 1], goalKnown))
    {
        goalSnap = ProjectOnSegment(goal, EdgeA(corridor[count - 1]), EdgeB(corridor[count - 1]));
        --end;
    }
    PathWorkArray<PathVec3>& points = work.points;
    points.Clear();
    work.triangles.Clear();
    if (!(start == startSnap))
        points.PushBack(start);
    if (begin == end)
    {
        points.PushBack(startSnap);
        points.PushBack(goalSnap);
    }
    else
        PullString(corridor.Data() + begin, end - begin, startSnap, goalSnap, points, work.triangles);
    if (!(goal == goalSnap))
        points.PushBack(goal);
    SmoothPath(work);

    // Exact repeats go, in place. A distance is 0 exactly when its square is, so no root is taken.
    PathWorkArray<PathVec3>& out = work.smoothed;
    uint64_t kept = 0;
    for (uint64_t i = 0; i < out.Count(); ++i)
        if (kept == 0 || LengthSq(out[i] - out[kept - 1]) != 0.0f)
            out[kept++] = out[i];
    out.Resize(kept);
    if (kept < 2)
        return fSharedHandle<ComputedPath>();

    // The path object's arrays are made once at their final sizes and filled through pointers,
    // the object inside its handle's block.
    fSharedHandle<ComputedPath> handle = fSharedHandle<ComputedPath>::MakeInPlace();
    ComputedPath* path = handle.Get();
    if (!path)
        return handle;
    path->tangentHalfWindow = kTangentHalfWindow;
    path->points.ResizeUninitialised(kept);
    path->cumulativeLength.ResizeUninitialised(kept);
    PathVec3* pathPoints = path->points.Data();
    float* lengths = path->cumulativeLength.Data();
    float total = 0.0f;
    for (uint64_t i = 0; i < kept; ++i)
    {
        if (i > 0)
            total += Distance(out[i - 1], out[i]);
        pathPoints[i] = out[i];
        lengths[i] = total;
    }
    path->totalLength = total;

    // Debug lines: the chain of corridor edge midpoints, the funnel triangles, the curves' handles.
    const PathWorkArray<FunnelTriangle>& triangles = work.triangles;
    const PathWorkArray<PathVec3>& curves = work.curves;
    PathDebugLines& debug = path->debugLines;
    const uint64_t lines = count + 3 * triangles.Count() + 2 * (curves.Count() / 4);
    debug.segments.ResizeUninitialised(lines);
    debug.segmentSource.ResizeUninitialised(lines);
    debug.segmentKind.ResizeUninitialised(lines);
    PathDebugSegment* segment = debug.segments.Data();
    uint64_t* source = debug.segmentSource.Data();
    int32_t* kind = debug.segmentKind.Data();
    uint64_t line = 0;
    auto add = [&](const PathVec3& a, const PathVec3& b, uint64_t from, int32_t k) {
        segment[line] = PathDebugSegment{a, b};
        source[line] = from;
        kind[line] = k;
        ++line;
    };
    PathVec3 from = start;
    for (uint64_t i = 0; i < count; ++i)
    {
        const PathVec3 mid = EdgeMid(corridor[i]);
        add(from, mid, i, PathDebugLine_Corridor);
        from = mid;
    }
    for (uint64_t i = 0; i < triangles.Count(); ++i)
    {
        const FunnelTriangle& t = triangles[i];
        add(t.apex, t.a, i, PathDebugLine_Funnel);
        add(t.apex, t.b, i, PathDebugLine_Funnel);
        add(t.a, t.b, i, PathDebugLine_Funnel);
    }
    for (uint64_t i = 0; i + 3 < curves.Count(); i += 4)
    {
        add(curves[i], curves[i + 1], i / 4, PathDebugLine_Tangent);
        add(curves[i + 2], curves[i + 3], i / 4, PathDebugLine_Tangent);
    }
    return handle;
}
