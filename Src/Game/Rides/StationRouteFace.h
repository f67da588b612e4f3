// What the guests walking inside a station ask of the station navigation: the station of a place,
// the place's entrance and exit routes, and the station's path-finding graph. Routes are computed
// paths shared through fSharedHandle; a place without a route (or whose station is not ready)
// answers the null handle. Implementations may be called from any fiber of the world frame.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/refcount/fSharedHandle.h"

class ComputedPath;
class PathGraph;

namespace Game::Rides
{
class StationRouteFace
{
public:
    virtual ~StationRouteFace() = default;

    // kNoEntity when the place belongs to no station.
    virtual EntityID GetStationOfPlace(EntityID place) = 0;
    // A new reference to the route from the entrance gate to the place; null when there is none
    // or the place's station is not ready.
    virtual fSharedHandle<ComputedPath> GetEntranceRoute(EntityID place) = 0;
    // The same for the route from the place to the exit gate.
    virtual fSharedHandle<ComputedPath> GetExitRoute(EntityID place) = 0;
    // The graph of the station entity's path finder (its OffMeshDistance bounds the sideways
    // spread of walkers); null when the station has none.
    virtual fSharedHandle<PathGraph> GetStationPathGraph(EntityID station) = 0;
};
} // namespace Game::Rides
