// What a track holder and its sections need of the world beyond the track managers: the prefab
// queue and entity destruction, the holder entity's transform and its track mesh instance, the
// spatial and terrain queries of the commit test, and the rails of built sections. The world's
// adapter answers them in the program; tests give fakes.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fRotation.h"
#include "kestro/src/core/strings/fStringA.h"
#include "scripting/game/JoinPointData.h"

#include <cstdint>
#include <vector>

namespace Game::Rides
{
class RideStationEditToken;
}

namespace Game::TrackLib
{
class TrackSectionComponentManager;

// The property values of a queued "RailSection" entity (its "Rail" component's spec).
struct RailSectionRequest
{
    JoinPointData start;
    JoinPointData end;
    uint32_t flags = 0;
    fStringA meshGroup;
    fStringA elementName;
    float elementScale = 1.0f;
    fTransformQ transform;
};

class TrackHolderWorld
{
public:
    // Queues the prefab's entity under the completion token (~0: none) below parent (0: a root);
    // preassigned 0 allocates a new id. Returns the entity's id.
    virtual EntityID QueueCreateEntity(const char* prefab, uint64_t token, EntityID parent, EntityID preassigned,
                                       const fTransformQ& transform) = 0;
    virtual EntityID QueueRailSection(const RailSectionRequest& request, uint64_t token, EntityID parent) = 0;
    // A "TubeSupport" below the segment: its support part's model and the curve's bend there.
    virtual EntityID QueueTubeSupport(uint64_t token, EntityID segment, const fTransformQ& transform,
                                      const fStringA& supportType, const fVector3& curvature) = 0;
    // A "TrackSegmentPhysics" or "TrackSegmentSpatial" entity below the segment with one hull.
    virtual EntityID QueueHull(const char* prefab, uint64_t token, EntityID segment, const std::vector<fVector4>& vertices) = 0;
    virtual void DestroyEntity(EntityID entity) = 0;
    // The holder entity's local transform and the world matrix (three rotation rows, then the
    // position) of its track mesh's renderer instance.
    virtual void SetTrackTransform(EntityID track, const fTransformQ& transform, const float matrix[12]) = 0;
    virtual void RebuildRail(EntityID rail) = 0;
    // Every entity whose shapes overlap the convex hull of the points.
    virtual void FindOverlapping(const std::vector<fVector4>& hull, std::vector<EntityID>& out) = 0;
    // False when no terrain is set for the track editor.
    virtual bool TerrainSphereHit(const fVector3& centre, float radius) = 0;
    virtual TrackSectionComponentManager* Sections() = 0;
    // The platform prefab of the track's mesh definition.
    virtual fStringA PlatformPrefab(EntityID track) = 0;
    // The ride station manager's gate creation and placement for a station's token.
    virtual void CreateStationGates(Rides::RideStationEditToken& station, uint64_t token) = 0;
    virtual void QueueStationGatePlacements(Rides::RideStationEditToken& station, uint64_t token) = 0;

protected:
    ~TrackHolderWorld() = default;
};
} // namespace Game::TrackLib
