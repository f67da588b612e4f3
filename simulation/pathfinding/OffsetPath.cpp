// Offsetting, round joins, and loop removal over the polyline's crossing graph.
#include "simulation/pathfinding/OffsetPath.h"

#include "kestro/src/core/tasks/TaskScheduler.h"
#include "simulation/pathfinding/MeshPathGraph.h"
#include "simulation/pathfinding/PathSearchGraph.h"

#include <cmath>

namespace OffsetPath
{
namespace
{
// Shifts a path sideways by an offset that varies along its length, then cuts out the loops this
// creates. BuildOffsetPath walks the source segments, joins neighbours with arcs and thins the
// points before RemoveLoops sees them. RemoveLoops makes each corner and self-crossing a graph
// node and keeps the shortest route from the first point to the last. Crossings are found in the
// x-z plane, while points keep their heights. The working arrays belong to one call, and the build
// record gathers debug lines and the final points on the way.
PathVec3 Unit(const PathVec3& v)
{
    const float len = Length(v);
    const PathVec3 u = v * (1.0f / len);
    // A zero length has already given infinities or NaN here, and the negated test also catches a
    // NaN length. A length so small that 1 / len overflows is caught by the finite tests. All of
    // these become +z.
    if (!(len > 0.0f) || !std::isfinite(u.x) || !std::isfinite(u.y) || !std::isfinite(u.z))
        return {0.0f, 0.0f, 1.0f};
    return u;
}

// Adds the points strictly between directions u and v; the caller adds the ends. Halving goes on
// while the arc's middle lies 0.01 or more from the chord's middle. With r = 1 and a right angle,
// the errors are 0.29, 0.076 and 0.019, then 0.005 stops it: 1 + 2 + 4 = 7 points.
void AppendArc(const PathVec3& u, const PathVec3& v, const PathVec3& center, float r, fArray<PathVec3>& out, int depth)
{
    const PathVec3 m = Unit(u + v);
    // A radius that is not a number stops at once (the error test is false for it), and the depth
    // bounds the point count of an absurd radius; ordinary arcs stop far sooner on the error.
    if (depth > 20 || !(Length(m * r - (u + v) * (r * 0.5f)) >= 0.01f))
        return;
    // First half, middle, second half: this order keeps the output running from u to v.
    AppendArc(u, m, center, r, out, depth + 1);
    out.PushBack(center + m * r);
    AppendArc(m, v, center, r, out, depth + 1);
}

// One place where a segment meets another segment, stored in the list of the segment it lies on. A
// meeting normally has two entries, one from each side.
struct CrossingEntry
{
    // Position along the owning segment, from 0 at its start to 1 at its end.
    float parameter;
    uint64_t other;
    PathVec3 point;
};

// The 2D distance between two entries' points.
class PolylineHeuristic final : public PathHeuristic
{
public:
    explicit PolylineHeuristic(const fArray<PathVec3>& points) : m_points(points) {}
    // Leaving height out keeps the estimate from exceeding the length of a route, whose links are
    // costed by Distance between the same points.
    fVector4 NodeDistance(uint64_t a, uint64_t b) const override
    {
        const float d = std::sqrt(LengthSq2(Flat(m_points[a]) - Flat(m_points[b])));
        return fVector4(d, d, d, d);
    }

private:
    const fArray<PathVec3>& m_points;
};
} // namespace

float ProfileOffset(const fArray<OffsetProfilePoint>& profile, float s)
{
    if (profile.IsEmpty())
        return 0.0f;
    if (s < 0.0f)
        return profile[0].offset;
    OffsetProfilePoint prev{-1.0f, profile[0].offset};
    for (const OffsetProfilePoint& p : profile)
    {
        if (p.distance >= s)
        {
            const float span = p.distance - prev.distance;
            const float t = span > 0.0f ? (s - prev.distance) / span : 1.0f;
            return prev.offset + (p.offset - prev.offset) * t;
        }
        // prev is the last point before s. Two points at one distance therefore form a step: the
        // first applies at that distance, and the second starts the next stretch.
        prev = p;
    }
    return profile.Back().offset;
}

// Rounds the corner at B between the end of the previous offset segment and the start of the next.
// Neither end is added here, because the caller pushes both.
void AppendRoundJoin(const PathVec3& B, const PathVec3& a, const PathVec3& b, float c, fArray<PathVec3>& out)
{
    const float sigma = std::signbit(c) ? -1.0f : 1.0f;
    // Picks which way round B the arc goes. Turning from +z to +x has a = (1, 0, 0) and b = (0, 0,
    // -1): offset -1 is on the outer side and gets a quarter circle, offset +1 is on the inner
    // side and goes 270 degrees the long way, a loop for RemoveLoops to cut. The small tolerance
    // makes a straight join count as outer.
    const float s = sigma * (a.x * b.z - b.x * a.z) > -0.001f ? 1.0f : -1.0f;
    const float r = std::fabs(c);
    const PathVec3 start = a * sigma, end = b * sigma;
    const PathVec3 middle = Unit((a + b) * sigma) * s;
    AppendArc(start, middle, B, r, out, 0);
    out.PushBack(B + middle * r);
    AppendArc(middle, end, B, r, out, 0);
}

void RemoveNearDuplicatePoints(fArray<PathVec3>& polyline)
{
    if (polyline.IsEmpty())
        return;
    fArray<PathVec3> kept;
    kept.PushBack(polyline[0]);
    // Compares with the last kept point, not the previous input, so a run of tiny steps cannot
    // vanish: at spacing 0.0006 the second point goes and the third stays. The final point can be
    // dropped too.
    for (uint64_t i = 1; i < polyline.Count(); ++i)
        if (LengthSq(polyline[i] - kept.Back()) > 0.001f * 0.001f)
            kept.PushBack(polyline[i]);
    polyline = static_cast<fArray<PathVec3>&&>(kept);
}

// On true, s and u are the meeting place along a and b. They can lie up to eps outside 0..1, and
// they may have been written even when the answer is false.
bool SegmentIntersection2D(const PathVec3& a0, const PathVec3& a1, const PathVec3& b0, const PathVec3& b1, float& s,
                           float& u)
{
    const float eps = 1e-5f;
    const PathVec2 r = Flat(a1) - Flat(a0), q = Flat(b1) - Flat(b0), w = Flat(b0) - Flat(a0);
    const float den = Cross2(r, q);
    if (std::fabs(den) >= eps)
    {
        s = Cross2(w, q) / den;
        u = Cross2(w, r) / den;
        return -eps < s && s < 1.0f + eps && -eps < u && u < 1.0f + eps;
    }
    // Parallel segments meet only if they share a line. The answer is then the middle of the
    // overlap: a from 0 to 10 and b from 4 to 14 give s = 0.7 and u = 0.3, both at 7. Only this
    // branch compares heights, which must differ by less than 0.5.
    if (std::fabs(Cross2(w, q)) < eps && std::fabs(Cross2(w, r)) < eps)
    {
        const float rr = LengthSq2(r), qq = LengthSq2(q);
        if (!(rr > 0.0f) || !(qq > 0.0f))
            return false;
        const float sLow = std::fmax(0.0f, Dot2(Flat(b0) - Flat(a0), r) / rr);
        const float sHigh = std::fmin(1.0f, Dot2(Flat(b1) - Flat(a0), r) / rr);
        const float uLow = std::fmax(0.0f, Dot2(Flat(a0) - Flat(b0), q) / qq);
        const float uHigh = std::fmin(1.0f, Dot2(Flat(a1) - Flat(b0), q) / qq);
        if (sLow < sHigh + eps && uLow < uHigh + eps)
        {
            s = (sLow + sHigh) * 0.5f;
            u = (uLow + uHigh) * 0.5f;
            const float ya = a0.y + (a1.y - a0.y) * s, yb = b0.y + (b1.y - b0.y) * u;
            return std::fabs(ya - yb) < 0.5f;
        }
    }
    return false;
}

void RemoveLoops(fArray<PathVec3>& P, PathBuildRecord& record)
{
    const uint64_t n = P.Count();
    if (n < 2)
        return;
    const uint64_t g = n - 1;
    fArray<CrossingEntry> entries;
    fArray<uint64_t> first;
    TaskFiber* fiber = TaskScheduler::CurrentTaskFiber();
    for (uint64_t i = 0; i < g; ++i)
    {
        // Segment i owns entries first[i] up to first[i + 1]; the extra value pushed after the
        // loop closes the last range.
        first.PushBack(entries.Count());
        for (uint64_t t = 0; t < g; ++t)
        {
            // Neighbouring segments share a corner, so it is entered directly at parameter 0 or 1
            // without an intersection test.
            if (t + 1 == i)
                entries.PushBack({0.0f, t, P[i]});
            else if (t == i + 1)
                entries.PushBack({1.0f, t, P[i + 1]});
            else if (t != i)
            {
                float s, u;
                if (SegmentIntersection2D(P[i], P[i + 1], P[t], P[t + 1], s, u))
                {
                    s = s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s);
                    entries.PushBack({s, t, P[i] + (P[i + 1] - P[i]) * s});
                }
            }
        }
        // Quadratic work: let the other tasks of this worker run between segments.
        if (fiber)
            TaskScheduler::Yield();
    }
    first.PushBack(entries.Count());
    // Sorts each segment's entries by parameter, so that neighbours in the list are successive
    // stops along the segment.
    for (uint64_t j = 0; j < g; ++j)
        for (uint64_t a = first[j]; a < first[j + 1]; ++a)
        {
            uint64_t pick = a;
            for (uint64_t b = a + 1; b < first[j + 1]; ++b)
                if (entries[b].parameter < entries[pick].parameter)
                    pick = b;
            if (pick != a)
            {
                const CrossingEntry t = entries[a];
                entries[a] = entries[pick];
                entries[pick] = t;
            }
        }
    const uint64_t m = entries.Count();
    fArray<uint64_t> node;
    node.Resize(m);
    // Both entries of one meeting take the smaller index as their node, which lets a route change
    // segments there. An entry whose counterpart was not found, as the tolerance can decide
    // differently with the segments swapped, keeps its own index.
    for (uint64_t j = 0; j < g; ++j)
        for (uint64_t k = first[j]; k < first[j + 1]; ++k)
        {
            const uint64_t other = entries[k].other;
            uint64_t partner = k;
            for (uint64_t l = first[other]; l < first[other + 1]; ++l)
                if (entries[l].other == j)
                {
                    partner = l;
                    break;
                }
            node[k] = k < partner ? k : partner;
        }
    fArray<PathVec3> points;
    points.Reserve(m + 2);
    for (const CrossingEntry& e : entries)
        points.PushBack(e.point);
    // Nodes m and m + 1 are the polyline's two ends, which have no entry of their own.
    points.PushBack(P[0]);
    points.PushBack(P[n - 1]);
    PathGraphBuildData data;
    data.nodeValues.Resize(m + 2);
    for (float& v : data.nodeValues)
        v = 1.0f;
    auto link = [&](uint64_t a, uint64_t b, uint64_t source) {
        data.links.PushBack({a, b, Distance(points[a], points[b])});
        record.debugLines.Add(points[a], points[b], source, PathDebugLine_Funnel);
    };
    if (first[0] < first[1])
        link(m, node[first[0]], m);
    if (first[g - 1] < first[g])
        link(node[first[g] - 1], m + 1, node[first[g] - 1]);
    // Example with three segments where 0 and 2 cross: the nodes per segment are 0 1, 1 3 and 3 0.
    // The start links to 0 and 0 links to the end, so the route skips corners 1 and 3, which are
    // the loop.
    for (uint64_t j = 0; j < g; ++j)
        for (uint64_t k = first[j]; k + 1 < first[j + 1]; ++k)
            link(node[k], node[k + 1], node[k]);
    fSharedHandle<PathSearchGraph> graph = PathSearchGraph::Build(data);
    const PolylineHeuristic heuristic(points);
    PathNodePath path = graph->FindPath(m, m + 1, 0.0f, heuristic);
    // A two-segment polyline with no crossing has no entries to route through: keep it.
    if (!path)
        return;
    fArray<PathVec3> out;
    for (uint64_t k : *path)
        out.PushBack(points[k]);
    RemoveNearDuplicatePoints(out);
    P = static_cast<fArray<PathVec3>&&>(out);
}

fSharedHandle<ComputedPath> BuildOffsetPath(const OffsetPathQuery& query)
{
    if (!query.path)
        return fSharedHandle<ComputedPath>();
    const ComputedPath& source = *query.path;
    PathBuildRecord record;
    record.tangentHalfWindow = source.tangentHalfWindow;
    const fArray<PathVec3>& P = source.points;
    fArray<PathVec3> out;
    float w = 0.0f;
    PathVec3 previous{};
    for (uint64_t j = 0; j + 1 < P.Count(); ++j)
    {
        const PathVec3 B = P[j], C = P[j + 1];
        const float e = w + Distance(B, C);
        record.debugLines.Add(B, C, j, PathDebugLine_Corridor);
        // w and e are distances along the source path, not the offset one. The profile is read
        // only at the segment's ends, so the offset changes linearly between them.
        const float c = ProfileOffset(query.profile, w), d = ProfileOffset(query.profile, e);
        const float dx = C.x - B.x, dz = C.z - B.z;
        const float flat = std::sqrt(dx * dx + dz * dz);
        // The sideways unit direction: heading +z, a positive offset moves towards +x. A vertical
        // segment has no heading and uses +z.
        const PathVec3 Y = flat > 0.0f ? PathVec3{dz / flat, 0.0f, -dx / flat} : PathVec3{0.0f, 0.0f, 1.0f};
        const uint64_t L = out.Count();
        if (j > 0)
            AppendRoundJoin(B, previous, Y, c, out);
        out.PushBack(B + Y * c);
        out.PushBack(C + Y * d);
        // Starts one point before this segment's first, so that the line leading into the join is
        // recorded too.
        for (uint64_t i = L > 0 ? L - 1 : 0; i + 1 < out.Count(); ++i)
            record.debugLines.Add(out[i], out[i + 1], j, PathDebugLine_Offset);
        w = e;
        previous = Y;
    }
    // With offset 0 the previous end, the join's middle and the new start all fall on B; they must
    // merge before the segments are tested against each other.
    RemoveNearDuplicatePoints(out);
    if (out.Count() > 2)
        RemoveLoops(out, record);
    for (const PathVec3& p : out)
        if (record.points.IsEmpty() || Distance(record.points.Back(), p) != 0.0f)
            record.points.PushBack(p);
    return record.MakeComputedPath();
}

fSharedHandle<PathRequestResult> OffsetPaths(const OffsetPathsRequest& request)
{
    PathResultList results;
    for (const OffsetPathQuery& q : request.queries)
    {
        fSharedHandle<ComputedPath> path = BuildOffsetPath(q);
        // Each query adds one entry, so results keep the order of the queries.
        if (q.path)
            results.AddPath(static_cast<fSharedHandle<ComputedPath>&&>(path));
        else
            results.AddFailure(PathStatus_NoPath);
    }
    return PathRequestResult::Make(static_cast<PathResultList&&>(results), PathRequestStatus_Ran);
}
} // namespace OffsetPath

fSharedHandle<PathRequestResult> MeshPathGraph::OffsetPaths(fSharedHandle<OffsetPathsRequest> request) const
{
    fSharedHandle<PathRequestResult> result =
        request ? OffsetPath::OffsetPaths(*request) : PathRequestResult::Make(PathResultList(), PathRequestStatus_Ran);
    // Released only after the result is built, since the offsetting reads the request. A null
    // request gives an empty result with status Ran.
    request.Release();
    return result;
}
