// Point graph requests: placement on the nearest node, the node search, and the node chain path.
#include "simulation/pathfinding/PointPathGraph.h"

// Answers requests on a point graph by turning each query's points into node indices, searching
// between them and turning the node chain back into positions. Each query adds one path or one
// failure, in query order, so a refused query does not stop the later ones. Starts are placed
// before goals, which decides the status when both are off the graph. Node lists stay parallel to
// their point lists, because the end points are later picked by matching the two.
bool PointPathGraph::PlacePoint(const PathPoint& point, uint64_t& node) const
{
    const uint64_t n = nodePosition.Count();
    if (n == 0)
        return false;
    const PathVec3 p = point.Position();
    uint64_t best = 0;
    float bestSq = LengthSq(nodePosition[0] - p);
    for (uint64_t i = 1; i < n; ++i)
    {
        const float d = LengthSq(nodePosition[i] - p);
        // Strict comparison: of equally near nodes the lowest index wins.
        if (d < bestSq)
        {
            bestSq = d;
            best = i;
        }
    }
    node = best;
    // Both sides are squared, so a radius of 2 accepts a squared distance of up to 4, the limit
    // included.
    return point.radius * point.radius >= bestSq;
}

bool PointPathGraph::PlaceAll(const fArray<PathPoint>& points, fArray<uint64_t>& nodes) const
{
    // An empty list succeeds with no nodes; the search then returns null, and the query ends as
    // NoPath if its other side was placed.
    for (const PathPoint& p : points)
    {
        uint64_t node = 0;
        if (!PlacePoint(p, node))
            return false;
        nodes.PushBack(node);
    }
    return true;
}

fSharedHandle<PathRequestResult> PointPathGraph::FindPaths(fSharedHandle<PathRequest> request) const
{
    PathResultList results;
    if (request)
    {
        for (const PathQuery& q : request->queries)
        {
            fArray<uint64_t> startNodes, goalNodes;
            if (!PlaceAll(q.starts, startNodes))
            {
                results.AddFailure(PathStatus_StartOffGraph);
                continue;
            }
            if (!PlaceAll(q.goals, goalNodes))
            {
                results.AddFailure(PathStatus_GoalOffGraph);
                continue;
            }
            PathNodePath path = SearchPlacedNodes(startNodes, goalNodes);
            if (!path)
            {
                results.AddFailure(PathStatus_NoPath);
                continue;
            }
            const PathNodeList& nodes = *path;
            // Several points may share the chain's first node; the one nearest to it becomes the
            // real start.
            const PathVec3 start = ChooseEndPoint(q.starts, startNodes, nodes[0], nodePosition[nodes[0]]);
            const PathVec3 goal = ChooseEndPoint(q.goals, goalNodes, nodes.Back(), nodePosition[nodes.Back()]);
            results.AddPath(BuildNodePath(nodes, start, goal));
        }
    }
    // The loop reads the queries by reference out of the request, so it may be released only here.
    request.Release();
    return PathRequestResult::Make(static_cast<PathResultList&&>(results), PathRequestStatus_Ran);
}

fSharedHandle<ComputedPath> PointPathGraph::BuildNodePath(const PathNodeList& nodes, const PathVec3& start,
                                                           const PathVec3& goal) const
{
    PathBuildRecord record;
    record.tangentHalfWindow = 0.0625f;
    record.points.PushBack(start);
    // Coinciding neighbours are skipped to avoid zero-length pieces: start (0,0,0), nodes (0,0,0)
    // and (3,0,0), goal (3,0,0) give two points, not four.
    for (uint64_t n : nodes)
        if (Distance(record.points.Back(), nodePosition[n]) != 0.0f)
            record.points.PushBack(nodePosition[n]);
    if (Distance(record.points.Back(), goal) != 0.0f)
        record.points.PushBack(goal);
    return record.MakeComputedPath();
}

fSharedHandle<PathRequestResult> PointPathGraph::OffsetPaths(fSharedHandle<OffsetPathsRequest> request) const
{
    PathResultList results;
    if (request)
    {
        for (const OffsetPathQuery& q : request->queries)
        {
            // An empty profile counts as zero offset. One nonzero offset is enough to refuse the
            // query.
            bool zero = true;
            for (const OffsetProfilePoint& p : q.profile)
                zero = zero && p.offset == 0.0f;
            if (zero && q.path)
                results.AddPath(q.path);
            else
                results.AddFailure(PathStatus_NoPath);
        }
    }
    request.Release();
    return PathRequestResult::Make(static_cast<PathResultList&&>(results), PathRequestStatus_Ran);
}

fVector4 PointPathGraph::OffMeshDistance(const fVector4&, const fVector4&) const
{
    return fVector4(kPathFloatMax, kPathFloatMax, kPathFloatMax, kPathFloatMax);
}
