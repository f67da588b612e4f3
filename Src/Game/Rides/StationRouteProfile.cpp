// Resolving a station route's offset profile.
#include "Src/Game/Rides/StationRouteProfile.h"

#include "Src/Game/Rides/RideSharedServices.h"

namespace Game::Rides
{
// Converts every profile point to a distance from the route's start and returns them sorted,
// together with the route.
ResolvedRouteProfile ResolveRouteProfile(const StationRouteProfileDesc& desc, fSharedHandle<ComputedPath>&& route)
{
    ResolvedRouteProfile out;
    // A route whose last strong reference is gone stays gone: only a live count is raised.
    out.route.AssignFromWeak(route.Block(), route.Get());
    // Dropped only now, because the caller's reference may be the last one keeping the route
    // alive.
    route.Release();
    // Without a route the length is 0, so end points resolve to minus their distance.
    const float length = out.route ? out.route->totalLength : 0.0f;

    std::vector<OffsetProfilePoint> points;
    points.reserve(desc.fromStart.size() + desc.fromEnd.size() + desc.proportional.size());
    for (const OffsetProfilePoint& p : desc.fromStart)
        points.push_back(p);
    for (const OffsetProfilePoint& p : desc.fromEnd)
        points.push_back({length - p.distance, p.offset});
    // On a route of length 20, a fraction of 0.25 lands at 5.
    for (const OffsetProfilePoint& p : desc.proportional)
        points.push_back({length * p.distance, p.offset});

    // Only distances and indices are sorted; each index then fetches its point.
    std::vector<WeightedEntry> keys(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        keys[i] = {points[i].distance, uint32_t(i)};
    if (!keys.empty())
        SortByFloatKey(keys.data(), keys.data() + keys.size());
    out.points.Reserve(keys.size());
    for (const WeightedEntry& k : keys)
        out.points.PushBack(points[k.payload]);
    return out;
}
} // namespace Game::Rides
