// What the mesh and point graphs share: node positions, the search graph over them, and the
// straight-distance estimate between nodes that their searches use.
#pragma once

#include "simulation/pathfinding/PathGraph.h"
#include "simulation/pathfinding/PathSearchGraph.h"

class PositionedPathGraph : public PathGraph, public PathHeuristic
{
public:
    uint32_t GetTypeID() const override { return PathGraph::TypeID(); }
    bool IsValid() const override { return true; }
    fVector4 NodeDistance(uint64_t a, uint64_t b) const override;
    const PathVec3* StraightLinePositions() const override { return nodePosition.Data(); }

    fArray<PathVec3> nodePosition;
    fSharedHandle<PathSearchGraph> searchGraph;

protected:
    // The node search for one query's placed nodes: A* for one start and one goal, else a cost
    // tree from the smaller side. The path runs start to goal; null without starts or goals.
    PathNodePath SearchPlacedNodes(const fArray<uint64_t>& startNodes, const fArray<uint64_t>& goalNodes) const;
    // The same search into a caller's list; false when there is no path.
    bool SearchPlacedNodes(const PathWorkArray<uint64_t>& startNodes, const PathWorkArray<uint64_t>& goalNodes,
                           PathWorkArray<uint64_t>& path) const;
};

// Among points placed on `node` (nodes[i] is where points[i] went), the first closest to `at`;
// the first point when none is.
PathVec3 ChooseEndPoint(const fArray<PathPoint>& points, const uint64_t* nodes, uint64_t node, const PathVec3& at);
// The same, also giving the chosen point's index.
PathVec3 ChooseEndPoint(const fArray<PathPoint>& points, const uint64_t* nodes, uint64_t node, const PathVec3& at,
                        uint64_t& pick);
inline PathVec3 ChooseEndPoint(const fArray<PathPoint>& points, const fArray<uint64_t>& nodes, uint64_t node,
                               const PathVec3& at)
{
    return ChooseEndPoint(points, nodes.Data(), node, at);
}
