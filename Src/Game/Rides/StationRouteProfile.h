// The sideways offset profile of a walk along a station route: points given from the route's
// start, from its end and as fractions of its length, resolved into one list of absolute
// distances sorted ascending, with a strong reference to the route (null for a route already gone).
#pragma once

#include "kestro/src/core/refcount/fSharedHandle.h"
#include "simulation/pathfinding/PathGraph.h"

#include <vector>

namespace Game::Rides
{
struct StationRouteProfileDesc
{
    std::vector<OffsetProfilePoint> fromStart;
    std::vector<OffsetProfilePoint> fromEnd;
    std::vector<OffsetProfilePoint> proportional;
};

struct ResolvedRouteProfile
{
    fArray<OffsetProfilePoint> points;
    fSharedHandle<ComputedPath> route;
};

// Takes over the caller's reference to the route.
ResolvedRouteProfile ResolveRouteProfile(const StationRouteProfileDesc& desc, fSharedHandle<ComputedPath>&& route);
} // namespace Game::Rides
