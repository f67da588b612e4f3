// A graph of given points joined by given directed links. Points are placed on their nearest node
// within their radius; the path is the chain of node positions between the start and goal points.
#pragma once

#include "simulation/pathfinding/PositionedPathGraph.h"

class PointPathGraph final : public PositionedPathGraph
{
public:
    fSharedHandle<PathRequestResult> FindPaths(fSharedHandle<PathRequest> request) const override;
    fSharedHandle<PathRequestResult> OffsetPaths(fSharedHandle<OffsetPathsRequest> request) const override;
    fVector4 OffMeshDistance(const fVector4& p, const fVector4& q) const override;

    fSharedHandle<ComputedPath> BuildNodePath(const PathNodeList& nodes, const PathVec3& start, const PathVec3& goal) const;
    // The nearest node within the point's radius; false when refused (always, without nodes).
    bool PlacePoint(const PathPoint& point, uint64_t& node) const;

private:
    bool PlaceAll(const fArray<PathPoint>& points, fArray<uint64_t>& nodes) const;
};
