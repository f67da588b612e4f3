// Offset paths: every segment moved sideways by a profile of offsets along the path, joined by
// round arcs, with the loops that offsetting makes on the inner side of turns cut out by a
// shortest-path search over the polyline's self-crossings. Uses only the source path's points.
#pragma once

#include "simulation/pathfinding/PathGraph.h"

namespace OffsetPath
{
// The offset at a distance: the first offset before the profile, the last beyond it. Needs a point.
float ProfileOffset(const fArray<OffsetProfilePoint>& profile, float distance);
// Null for a query without a source path.
fSharedHandle<ComputedPath> BuildOffsetPath(const OffsetPathQuery& query);
fSharedHandle<PathRequestResult> OffsetPaths(const OffsetPathsRequest& request);

void AppendRoundJoin(const PathVec3& center, const PathVec3& previous, const PathVec3& direction, float offset,
                     fArray<PathVec3>& out);
void RemoveNearDuplicatePoints(fArray<PathVec3>& polyline);
void RemoveLoops(fArray<PathVec3>& polyline, PathBuildRecord& record);
bool SegmentIntersection2D(const PathVec3& a0, const PathVec3& a1, const PathVec3& b0, const PathVec3& b1, float& s,
                           float& u);
} // namespace OffsetPath
