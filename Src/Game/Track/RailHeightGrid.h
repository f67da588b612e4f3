// A rail's height grid while its section is edited: points along the rail (placed by the track's
// shown transform) with the ground height under each, either along its own curve or from its far
// end back along the track and on over the rails before it, fading out over the reach.
#pragma once

#include "kestro/src/core/kestromath/fRotation.h"

#include <cstdint>
#include <vector>

namespace Game::TrackLib
{
class RailCurve;
struct TrackLocation;

// A ray straight down against the track editor's terrain: the distance to the hit.
class RailGroundProbe
{
public:
    virtual bool RayDown(const fVector3& from, float maxDistance, float& distance) = 0;

protected:
    ~RailGroundProbe() = default;
};

struct RailHeightGrid
{
    static constexpr float kSpacing = 4.0f;
    std::vector<fVector4> points;  // (x, y, z, 1)
    std::vector<fVector4> spans;   // (ground height, weight, rail height, 1)

    void Clear()
    {
        points.clear();
        spans.clear();
    }
    // Places the point by the shown transform and probes the ground under it.
    void AddInstance(const fTransform& shown, const fVector3& position, float weight, RailGroundProbe* ground);
    void BuildAlongCurve(const fTransform& shown, const RailCurve& curve, RailGroundProbe* ground);
    // From a location at the rail's far end facing back along it; the location is copied.
    void BuildAlongTrack(const fTransform& shown, const TrackLocation& location, float length, float reach,
                         RailGroundProbe* ground);
};
} // namespace Game::TrackLib
