// The node search and end-point choice shared by mesh and point graphs.
#include "simulation/pathfinding/PositionedPathGraph.h"

// Finds the node chain between two sets of placed nodes and picks which of a query's points the
// chain's ends stand for. The graph itself serves as the heuristic of the one-to-one search, which
// is why it is passed along as *this. With more nodes on either side a cost tree is built instead,
// and the path is read from it in start-to-goal order. Both search overloads choose their method
// by the same counts and must stay in step.
fVector4 PositionedPathGraph::NodeDistance(uint64_t a, uint64_t b) const
{
    const float d = Distance(nodePosition[a], nodePosition[b]);
    return fVector4(d, d, d, d);
}

PathNodePath PositionedPathGraph::SearchPlacedNodes(const fArray<uint64_t>& startNodes,
                                                    const fArray<uint64_t>& goalNodes) const
{
    // A cost-tree query needs a target: a query with no start or no goal ends without a search.
    if (startNodes.IsEmpty() || goalNodes.IsEmpty())
        return PathNodePath();
    const PathSearchGraph& graph = *searchGraph;
    if (startNodes.Count() == 1 && goalNodes.Count() == 1)
        return graph.FindPath(startNodes[0], goalNodes[0], 0.0f, *this);
    // One start and three goals build the tree from the three goals; equal counts, or more starts
    // than goals, build it from the starts.
    if (startNodes.Count() < goalNodes.Count())
        return graph.BuildCostTree(goalNodes, 0.0f)->PathToSources(startNodes);
    return graph.BuildCostTree(startNodes, 0.0f)->PathFromSources(goalNodes);
}

bool PositionedPathGraph::SearchPlacedNodes(const PathWorkArray<uint64_t>& startNodes,
                                            const PathWorkArray<uint64_t>& goalNodes, PathWorkArray<uint64_t>& path) const
{
    // Cleared before the early return, so a reused list holds no old path when there is nothing to
    // search.
    path.Clear();
    if (startNodes.IsEmpty() || goalNodes.IsEmpty())
        return false;
    const PathSearchGraph& graph = *searchGraph;
    if (startNodes.Count() == 1 && goalNodes.Count() == 1)
        return graph.FindPath(startNodes[0], goalNodes[0], 0.0f, *this, path);
    // The flag tells which side the tree came from: false for goals, true for starts, the same
    // split as PathToSources and PathFromSources.
    if (startNodes.Count() < goalNodes.Count())
        return graph.BuildCostTree(goalNodes.Data(), goalNodes.Count(), 0.0f)
            ->Path(startNodes.Data(), startNodes.Count(), false, path);
    return graph.BuildCostTree(startNodes.Data(), startNodes.Count(), 0.0f)
        ->Path(goalNodes.Data(), goalNodes.Count(), true, path);
}

PathVec3 ChooseEndPoint(const fArray<PathPoint>& points, const uint64_t* nodes, uint64_t node, const PathVec3& at)
{
    uint64_t pick;
    return ChooseEndPoint(points, nodes, node, at, pick);
}

PathVec3 ChooseEndPoint(const fArray<PathPoint>& points, const uint64_t* nodes, uint64_t node, const PathVec3& at,
                        uint64_t& pick)
{
    // Set up front, so the first point is the answer when no entry matches. With no points at all
    // it stays 0 and is not a usable index.
    pick = 0;
    bool found = false;
    float best = 0.0f;
    for (uint64_t i = 0; i < points.Count(); ++i)
    {
        if (nodes[i] != node)
            continue;
        const float d = LengthSq(points[i].Position() - at);
        if (!found || d < best)
        {
            found = true;
            best = d;
            pick = i;
        }
    }
    return points.IsEmpty() ? PathVec3{} : points[pick].Position();
}
