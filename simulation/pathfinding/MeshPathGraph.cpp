// Mesh graph requests: placing points on edges, the node search per request kind, and the
// hand-over of each found corridor to the funnel.
#include "simulation/pathfinding/MeshPathGraph.h"

#include "simulation/pathfinding/PointPathGraph.h"

#include <cmath>

bool PointInTriangle2D(const PathVec3& a, const PathVec3& b, const PathVec3& c, const PathVec3& p)
{
    const PathVec2 A = Flat(a), B = Flat(b), C = Flat(c), P = Flat(p);
    if (LengthSq2(A - B) < 0.001f || LengthSq2(B - C) < 0.001f || LengthSq2(C - A) < 0.001f)
        return false;
    const PathVec2 corners[3] = {A, B, C};
    for (int i = 0; i < 3; ++i)
    {
        const PathVec2& from = corners[i];
        const PathVec2 side = corners[(i + 1) % 3] - from;
        const float toP = Cross2(side, P - from);
        const float toThird = Cross2(side, corners[(i + 2) % 3] - from);
        if (toP * toThird < 0.0f)
            return false;
    }
    return true;
}

float MeshPathGraph::EdgeDistanceSq(const PathVec3& p, uint64_t edge) const
{
    return SegmentDistanceSq(p, EdgeA(edge), EdgeB(edge));
}

uint64_t MeshPathGraph::NearestEdge(const PathVec3& p) const
{
    const uint64_t n = EdgeCount();
    if (n < 2)
        return 0;
    uint64_t best = 0;
    float bestSq = EdgeDistanceSq(p, 0);
    for (uint64_t e = 1; e < n; ++e)
    {
        const float d = EdgeDistanceSq(p, e);
        if (d < bestSq)
        {
            bestSq = d;
            best = e;
        }
    }
    return best;
}

bool MeshPathGraph::IsOnMeshNearEdge(const PathVec3& p, uint64_t e) const
{
    if (e >= EdgeCount())
        return false;
    const PathSearchGraph& g = *searchGraph;
    const PathVec3 A = EdgeA(e), B = EdgeB(e);
    // Edges already tested; an edge has few neighbours, so a short list serves as the set.
    uint64_t seenInline[32];
    fArray<uint64_t> seenMore;
    uint64_t seenCount = 0;
    auto seen = [&](uint64_t edge) {
        for (uint64_t i = 0; i < seenCount && i < 32; ++i)
            if (seenInline[i] == edge)
                return true;
        for (uint64_t x : seenMore)
            if (x == edge)
                return true;
        if (seenCount < 32)
            seenInline[seenCount] = edge;
        else
            seenMore.PushBack(edge);
        ++seenCount;
        return false;
    };
    seen(e);
    for (uint64_t n = edgeFirstNode[e]; n < edgeFirstNode[e + 1]; ++n)
        for (uint64_t l = g.nodeLinkStart[n]; l < g.nodeLinkStart[n + 1]; ++l)
        {
            const uint64_t G = nodeEdge[g.linkTarget[l]];
            if (seen(G))
                continue;
            const PathVec3 C = EdgeA(G), D = EdgeB(G);
            if (PointInTriangle2D(A, B, C, p) || PointInTriangle2D(A, B, D, p) || PointInTriangle2D(A, C, D, p) ||
                PointInTriangle2D(B, C, D, p))
                return true;
        }
    return false;
}

bool MeshPathGraph::PlacePoint(const PathPoint& point, uint64_t& edge) const
{
    if (EdgeCount() == 0)
        return false;
    const PathVec3 p = point.Position();
    edge = NearestEdge(p);
    const float reach = point.radius + snapMargin;
    return reach * reach >= EdgeDistanceSq(p, edge) || IsOnMeshNearEdge(p, edge);
}

uint64_t MeshPathGraph::NearestNodeOnEdge(const PathVec3& p, uint64_t e) const
{
    const uint64_t first = edgeFirstNode[e], end = edgeFirstNode[e + 1];
    if (first == end)
        return 0;
    uint64_t best = first;
    float bestD = Distance(p, nodePosition[first]);
    for (uint64_t n = first + 1; n < end; ++n)
    {
        const float d = Distance(p, nodePosition[n]);
        if (d < bestD)
        {
            bestD = d;
            best = n;
        }
    }
    return best;
}

fArray<uint64_t> MeshPathGraph::NodesToCorridor(const PathNodeList& nodes) const
{
    fArray<uint64_t> corridor;
    for (uint64_t n : nodes)
    {
        const uint64_t e = nodeEdge[n];
        if (corridor.IsEmpty() || corridor.Back() != e)
            corridor.PushBack(e);
    }
    return corridor;
}

bool MeshPathGraph::PlaceAll(const fArray<PathPoint>& points, PlacedSet& placed) const
{
    for (const PathPoint& p : points)
    {
        uint64_t edge = 0;
        if (!PlacePoint(p, edge))
            return false;
        placed.edges.PushBack(edge);
        placed.nodes.PushBack(NearestNodeOnEdge(p.Position(), edge));
    }
    return true;
}

void MeshPathGraph::FinishQuery(const PathNodePath& path, const fArray<PathPoint>& starts, const PlacedSet& startSet,
                                const fArray<PathPoint>& goals, const PlacedSet& goalSet, PathResultList& results) const
{
    if (!path)
    {
        results.AddFailure(PathStatus_NoPath);
        return;
    }
    const PathNodeList& nodes = *path;
    const PathVec3 start = ChooseEndPoint(starts, startSet.nodes, nodes[0], nodePosition[nodes[0]]);
    const PathVec3 goal = ChooseEndPoint(goals, goalSet.nodes, nodes.Back(), nodePosition[nodes.Back()]);
    results.AddPath(BuildPathFromCorridor(NodesToCorridor(nodes), start, goal));
}

fSharedHandle<PathRequestResult> MeshPathGraph::FindPaths(fSharedHandle<PathRequest> request) const
{
    if (!request || request->kind < 0 || request->kind > 2)
    {
        request.Release();
        return fSharedHandle<PathRequestResult>();
    }
    const PathSearchGraph& graph = *searchGraph;
    const fArray<PathQuery>& queries = request->queries;
    PathResultList results;
    const int32_t kind = request->kind;
    if (kind == 0)
    {
        for (const PathQuery& q : queries)
        {
            PlacedSet starts, goals;
            if (!PlaceAll(q.starts, starts))
            {
                results.AddFailure(PathStatus_StartOffGraph);
                continue;
            }
            if (!PlaceAll(q.goals, goals))
            {
                results.AddFailure(PathStatus_GoalOffGraph);
                continue;
            }
            FinishQuery(SearchPlacedNodes(graph, *this, starts.nodes, goals.nodes), q.starts, starts, q.goals, goals,
                        results);
        }
    }
    else if (!queries.IsEmpty())
    {
        // Kind 1 shares query 0's starts, kind 2 query 0's goals, through one cost tree.
        const bool shareStarts = kind == 1;
        const fArray<PathPoint>& shared = shareStarts ? queries[0].starts : queries[0].goals;
        PlacedSet sharedSet;
        if (!PlaceAll(shared, sharedSet))
        {
            for (uint64_t i = 0; i < queries.Count(); ++i)
                results.AddFailure(shareStarts ? PathStatus_StartOffGraph : PathStatus_GoalOffGraph);
        }
        else
        {
            fSharedHandle<PathCostTree> tree = graph.BuildCostTree(sharedSet.nodes, 0.0f);
            for (const PathQuery& q : queries)
            {
                const fArray<PathPoint>& own = shareStarts ? q.goals : q.starts;
                PlacedSet ownSet;
                if (!PlaceAll(own, ownSet))
                {
                    results.AddFailure(shareStarts ? PathStatus_GoalOffGraph : PathStatus_StartOffGraph);
                    continue;
                }
                // A query needs a target to pick from (and the tree a source).
                PathNodePath path;
                if (!ownSet.nodes.IsEmpty() && !sharedSet.nodes.IsEmpty())
                    path = shareStarts ? tree->PathFromSources(ownSet.nodes) : tree->PathToSources(ownSet.nodes);
                if (shareStarts)
                    FinishQuery(path, shared, sharedSet, own, ownSet, results);
                else
                    FinishQuery(path, own, ownSet, shared, sharedSet, results);
            }
        }
    }
    request.Release();
    return PathRequestResult::Make(static_cast<PathResultList&&>(results), PathRequestStatus_Ran);
}

fVector4 MeshPathGraph::OffMeshDistance(const fVector4& p, const fVector4& q) const
{
    float smallest = snapMargin * snapMargin;
    for (const fVector4* v : {&p, &q})
    {
        const PathVec3 point{(*v)[0], (*v)[1], (*v)[2]};
        const uint64_t e = NearestEdge(point);
        const float d = EdgeCount() == 0 || IsOnMeshNearEdge(point, e) ? kPathFloatMax : EdgeDistanceSq(point, e);
        if (d < smallest)
            smallest = d;
    }
    const float r = std::sqrt(smallest);
    return fVector4(r, r, r, r);
}

fVector4 MeshPathGraph::NodeDistance(uint64_t a, uint64_t b) const
{
    const float d = Distance(nodePosition[a], nodePosition[b]);
    return fVector4(d, d, d, d);
}
