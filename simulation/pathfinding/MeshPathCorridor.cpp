// Corridor to path: trimming passed edges, snapping off-mesh ends onto the end edges, and the
// funnel that pulls the path tight with one crossing point per corridor edge. Between the funnel
// and the smoothing, point i + 1 lies on corridor edge i (the first and last points aside).
#include "simulation/pathfinding/MeshPathGraph.h"

#include "simulation/pathfinding/MeshPathWork.h"

#include <utility>

#include <emmintrin.h>

namespace
{
// Turns a corridor, the list of mesh edges a route crosses in order, into a finished path.
// BuildPathFromCorridor drives it: it trims and snaps the ends, lets PullString write crossing
// points and funnel triangles, has the points smoothed, and copies the result with lengths and
// debug lines into a ComputedPath. The steps share the arrays of a MeshPathWork; PullString
// appends to points and triangles, so its callers clear both first. Side tests and crossings run
// in the flat x, z plane, while the points keep their height.
constexpr float kFunnelEpsilon = 1e-5f;

// CrossPortal of four (edge, origin, direction) lanes, each lane taking the scalar operations in
// their order (packed products, sums and divisions round as the scalar ones do), so every lane
// is bit for bit CrossPortal's answer.
void CrossPortalFour(const PathVec3 (&A)[4], const PathVec3 (&B)[4], const PathVec3 (&O)[4], const PathVec2 (&d)[4],
                     PathVec3 (&out)[4])
{
    const __m128 ax = _mm_setr_ps(A[0].x, A[1].x, A[2].x, A[3].x), ay = _mm_setr_ps(A[0].y, A[1].y, A[2].y, A[3].y),
                 az = _mm_setr_ps(A[0].z, A[1].z, A[2].z, A[3].z);
    const __m128 bx = _mm_setr_ps(B[0].x, B[1].x, B[2].x, B[3].x), by = _mm_setr_ps(B[0].y, B[1].y, B[2].y, B[3].y),
                 bz = _mm_setr_ps(B[0].z, B[1].z, B[2].z, B[3].z);
    const __m128 ox = _mm_setr_ps(O[0].x, O[1].x, O[2].x, O[3].x), oz = _mm_setr_ps(O[0].z, O[1].z, O[2].z, O[3].z);
    const __m128 dx = _mm_setr_ps(d[0].x, d[1].x, d[2].x, d[3].x), dz = _mm_setr_ps(d[0].z, d[1].z, d[2].z, d[3].z);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    // o = B - A in 2D, m = (d.z, -d.x).
    const __m128 edgeX = _mm_sub_ps(bx, ax), edgeZ = _mm_sub_ps(bz, az);
    const __m128 mx = dz, mz = _mm_xor_ps(dx, _mm_set1_ps(-0.0f));
    const __m128 mo = _mm_add_ps(_mm_mul_ps(mx, edgeX), _mm_mul_ps(mz, edgeZ));
    const __m128 parallel = _mm_cmplt_ps(_mm_andnot_ps(_mm_set1_ps(-0.0f), mo), _mm_set1_ps(0.001f));
    const __m128 towardB =
        _mm_cmpge_ps(_mm_add_ps(_mm_mul_ps(dx, edgeX), _mm_mul_ps(dz, edgeZ)), zero);
    // Parallel lanes divide by a value at or near 0 here; whatever they yield is masked out in
    // pick.
    __m128 t = _mm_div_ps(
        _mm_add_ps(_mm_mul_ps(mx, _mm_sub_ps(ox, ax)), _mm_mul_ps(mz, _mm_sub_ps(oz, az))), mo);
    // The clamp uses masks, not min and max, so that a NaN fails both comparisons and stays, as it
    // does in the scalar code.
    t = _mm_or_ps(_mm_and_ps(_mm_cmplt_ps(t, zero), zero), _mm_andnot_ps(_mm_cmplt_ps(t, zero), t));
    const __m128 above = _mm_cmpgt_ps(t, one);
    t = _mm_or_ps(_mm_and_ps(above, one), _mm_andnot_ps(above, t));
    auto lerp = [&](__m128 a, __m128 b) { return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), t)); };
    auto pick = [&](__m128 a, __m128 b) {
        const __m128 end = _mm_or_ps(_mm_and_ps(towardB, b), _mm_andnot_ps(towardB, a));
        return _mm_or_ps(_mm_and_ps(parallel, end), _mm_andnot_ps(parallel, lerp(a, b)));
    };
    alignas(16) float xs[4], ys[4], zs[4];
    _mm_store_ps(xs, pick(ax, bx));
    _mm_store_ps(ys, pick(ay, by));
    _mm_store_ps(zs, pick(az, bz));
    for (int i = 0; i < 4; ++i)
        out[i] = PathVec3{xs[i], ys[i], zs[i]};
}

// The nearest point to p on the segment a-b, in 3D. For a = (0, 0, 0), b = (4, 0, 0) and p = (1,
// 2, 0), t is 4 / 16 = 0.25 and the answer (1, 0, 0); a zero-length segment answers a.
PathVec3 ProjectOnSegment(const PathVec3& p, const PathVec3& a, const PathVec3& b)
{
    const PathVec3 d = b - a;
    const float len = LengthSq(d);
    float t = len > 0.0f ? Dot(p - a, d) / len : 0.0f;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    return a + d * t;
}
} // namespace

// Drops at most one edge at each end, when the route need not cross it. If start and the second
// edge's middle lie on the same side of the first edge's line, the product is positive: with the
// line at x = 0 and the middle at x = 5, a start at x = 2 drops the edge and one at x = -2 keeps
// it. A start on the line gives 0 and keeps it as well.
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
    // With one edge left there is no previous edge, so the start tells which side the route comes
    // from. Dropping this last edge then empties the corridor, which BuildPathFromCorridor handles
    // as a straight path.
    const PathVec2 reference = n >= 2 ? mid2(corridor[n - 2]) : Flat(start);
    if (sideOf(last, reference) * sideOf(last, Flat(goal)) > 0.0f)
        corridor.Resize(n - 1);
}

// Where the line through origin along d crosses the edge, clamped to the edge's ends and with the
// height taken from the edge. For A = (2, 0, -1), B = (2, 1, 3), origin at 0 and d = (1, 0), mo is
// -4, t is -1 / -4 = 0.25 and the answer is (2, 0.25, 0).
PathVec3 MeshPathGraph::CrossPortal(uint64_t edge, const PathVec3& origin, const PathVec2& d, bool& parallel) const
{
    const PathVec3 A = EdgeA(edge), B = EdgeB(edge);
    const PathVec2 o = Flat(B) - Flat(A);
    const PathVec2 m{d.z, -d.x};
    const float mo = Dot2(m, o);
    // Neither d nor the edge is normalised here, so a very short one counts as parallel too. The
    // end lying further along d is then taken.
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

// Pushes exactly one point per edge, which keeps points in step with the corridor. A parallel edge
// has no crossing of its own and waits: for parallel, parallel, crossing, the second edge's point
// is pushed twice and then the crossing. Edges still waiting at the end repeat the last point, so
// points must not be empty on entry; PullString pushes the apex first.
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
    MeshPathWorkLease work;
    work->points.Clear();
    work->triangles.Clear();
    PullString(edges, count, apex, goal, *work);
    points.Reserve(points.Count() + work->points.Count());
    for (const PathVec3& v : work->points)
        points.PushBack(v);
    triangles.Reserve(triangles.Count() + work->triangles.Count());
    for (const FunnelTriangle& f : work->triangles)
        triangles.PushBack(f);
}

// The funnel: L and R are the flat vectors from the apex to its two sides, narrowed edge by edge
// until one side crosses the other or the goal falls outside. The corner in the way becomes the
// next apex and the scan restarts behind it. Needs a count of at least 1, since edges[0] opens the
// first funnel.
void MeshPathGraph::PullString(const uint64_t* edges, uint64_t count, const PathVec3& startApex, const PathVec3& goal,
                               MeshPathWork& work) const
{
    PathWorkArray<PathVec3>& points = work.points;
    PathWorkArray<FunnelTriangle>& triangles = work.triangles;
    PathWorkArray<FunnelSides>& sides = work.funnelSides;
    sides.Clear();
    const uint64_t firstTriangle = triangles.Count();
    PathVec3 apex = startApex;
    auto orient = [&](uint64_t e, PathVec2& L, PathVec2& R) {
        L = Flat(EdgeA(e)) - Flat(apex);
        R = Flat(EdgeB(e)) - Flat(apex);
        // Whichever way round the edge stores its ends, Cross2(L, R) is not above 0 after the
        // swap, which the side tests below rely on.
        if (Cross2(L, R) > 0.0f)
            std::swap(L, R);
    };
    // A triangle's points are debug output only: they are made after the funnel, four at a time.
    auto recordTriangle = [&](uint64_t e, const PathVec2& L, const PathVec2& R) {
        triangles.PushBack({apex, PathVec3{}, PathVec3{}});
        sides.PushBack({e, L, R});
    };
    points.PushBack(apex);
    PathVec2 L, R;
    orient(edges[0], L, R);
    recordTriangle(edges[0], L, R);
    // p is the first edge without a point yet, next the edge to test, and leftEnd and rightEnd are
    // one past the edge that set each side.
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
                // Goal in sight: the edges not yet served get their crossings with the straight
                // line from apex to goal.
                CrossPortals(edges + p, count - p, apex, v, points);
                points.PushBack(goal);
                FunnelTrianglePoints(triangles.Data() + firstTriangle, sides.Data(), sides.Count());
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
            // L moves only inwards. If the new one still falls short of R it is taken; if it
            // reaches R, the funnel has closed and R's corner is the turning point. An edge that
            // would widen the side leaves it as it was.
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
        // Edges p up to cornerEnd get their crossings on the way to the corner, and the last of
        // those points is the new apex.
        const uint64_t cornerEnd = corner < 0 ? leftEnd : rightEnd;
        const PathVec2 direction = corner < 0 ? L : R;
        apex = CrossPortals(edges + p, cornerEnd - p, apex, direction, points);
        // Edges that touch the new apex are passed; the first one that does not opens the funnel.
        uint64_t k = cornerEnd;
        // If no edge is left, both sides stay zero, so the goal test passes on the next turn and
        // only the goal is pushed.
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

void MeshPathGraph::FunnelTrianglePoints(FunnelTriangle* triangles, const FunnelSides* sides, uint64_t count) const
{
    // Lanes: (triangle i, right), (i, left), (i + 1, right), (i + 1, left); a last odd triangle
    // fills both pairs of lanes.
    for (uint64_t i = 0; i < count; i += 2)
    {
        const uint64_t j = i + 1 < count ? i + 1 : i;
        const FunnelSides& s0 = sides[i];
        const FunnelSides& s1 = sides[j];
        const PathVec3 a0 = EdgeA(s0.edge), b0 = EdgeB(s0.edge), a1 = EdgeA(s1.edge), b1 = EdgeB(s1.edge);
        PathVec3 out[4];
        CrossPortalFour({a0, a0, a1, a1}, {b0, b0, b1, b1},
                        {triangles[i].apex, triangles[i].apex, triangles[j].apex, triangles[j].apex},
                        {s0.right, s0.left, s1.right, s1.left}, out);
        triangles[i].a = out[0];
        triangles[i].b = out[1];
        triangles[j].a = out[2];
        triangles[j].b = out[3];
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
        // The answer counts only for the edge it was made for; trimming may have put another edge
        // at this end.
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
        // The snapped point already lies on this edge, so the funnel starts with the next one.
        begin = 1;
    }
    // The test of begin against end keeps a single edge from being used twice: with both ends off
    // the mesh and one edge, only the start is snapped.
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
    // PullString needs an edge. With two edges and both ends snapped, the points are start,
    // startSnap, goalSnap, goal.
    if (begin == end)
    {
        points.PushBack(startSnap);
        points.PushBack(goalSnap);
    }
    else
        PullString(corridor.Data() + begin, end - begin, startSnap, goalSnap, work);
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
    // Points at 0, 3 and 7 along a line give lengths 0, 3, 7; the last equals totalLength.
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
    // Must match the number of add calls below, which write without a bounds check: 5 edges, 4
    // triangles and 8 curve points give 5 + 12 + 4 = 21.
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
