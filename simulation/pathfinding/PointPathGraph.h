// A graph of given points joined by given directed links. Points are placed on their nearest node
// within their radius; the path is the chain of node positions between the start and goal points.
#pragma once

#include "simulation/pathfinding/PathGraph.h"
#include "simulation/pathfinding/PathSearchGraph.h"

class PointPathGraph final : public PathGraph, public PathHeuristic
{
public:
    uint32_t GetTypeID() const override { return PathGraph::TypeID(); }
    bool IsValid() const override { return true; }
    fSharedHandle<PathRequestResult> FindPaths(fSharedHandle<PathRequest> request) const override;
    fSharedHandle<PathRequestResult> OffsetPaths(fSharedHandle<OffsetPathsRequest> request) const override;
    fVector4 OffMeshDistance(const fVector4& p, const fVector4& q) const override;
    fVector4 NodeDistance(uint64_t a, uint64_t b) const override;
    const PathVec3* StraightLinePositions() const override { return nodePosition.Data(); }

    fSharedHandle<ComputedPath> BuildNodePath(const PathNodeList& nodes, const PathVec3& start, const PathVec3& goal) const;
    // The nearest node within the point's radius; false when refused (always, without nodes).
    bool PlacePoint(const PathPoint& point, uint64_t& node) const;

    fArray<PathVec3> nodePosition;
    fSharedHandle<PathSearchGraph> searchGraph;
};

// Runs the node search shared by both graph kinds for one query's placed nodes: A* for one start
// and one goal, else a cost tree from the smaller side. The path runs start to goal.
PathNodePath SearchPlacedNodes(const PathSearchGraph& graph, const PathHeuristic& heuristic,
                               const fArray<uint64_t>& startNodes, const fArray<uint64_t>& goalNodes);

// Among points placed on `node`, the first closest to `at`; the first point when none is.
PathVec3 ChooseEndPoint(const fArray<PathPoint>& points, const fArray<uint64_t>& nodes, uint64_t node, const PathVec3& at);
