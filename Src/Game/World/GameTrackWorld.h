// The track holders' face of a game world: the prefab queue (Track, TrackSection, RailSection,
// segment, support, hull and platform entities under the holder's completion token), entity
// destruction, the Track entity's transform, the spatial database and terrain of the commit test,
// the station gates, and the "TrackedRides" database's ride-type statements for the save client.
#pragma once

#include "Src/Game/Track/RailHeightGrid.h"
#include "Src/Game/Track/TrackHolderWorld.h"
#include "Src/Game/Track/TrackSaveClient.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>

class NamedDatabaseManager;
class SpatialDatabase;
class TransformManager;
class World;

namespace Entity
{
class EntityManagerImpl;
}
namespace Prefabs
{
class PrefabManager;
class PropertyValues;
} // namespace Prefabs
namespace Game::Rides
{
class RideStationComponentManager;
}
namespace Game::Terrain
{
class VoxelTerrainComponentManager;
}
namespace Game::TrackLib
{
class RailComponentManager;
class TrackComponentManager;
} // namespace Game::TrackLib

struct GameTrackWorldLinks
{
    TransformManager* transforms = nullptr;
    NamedDatabaseManager* databases = nullptr;
    SpatialDatabase* spatial = nullptr;
    Game::TrackLib::TrackComponentManager* track = nullptr;
    Game::TrackLib::TrackSectionComponentManager* sections = nullptr;
    Game::TrackLib::RailComponentManager* rails = nullptr;
    Game::Rides::RideStationComponentManager* stations = nullptr;
    Game::Terrain::VoxelTerrainComponentManager* terrains = nullptr;
};

class GameTrackWorld final : public Game::TrackLib::TrackHolderWorld,
                             public Game::TrackLib::TrackRideTypes,
                             public Game::TrackLib::RailGroundProbe
{
public:
    GameTrackWorld(World& world, const GameTrackWorldLinks& links);

    // TrackHolderWorld
    EntityID QueueCreateEntity(const char* prefab, uint64_t token, EntityID parent, EntityID preassigned,
                               const fTransformQ& transform) override;
    EntityID QueueRailSection(const Game::TrackLib::RailSectionRequest& request, uint64_t token, EntityID parent) override;
    EntityID QueueTubeSupport(uint64_t token, EntityID segment, const fTransformQ& transform, const fStringA& supportType,
                              const fVector3& curvature) override;
    EntityID QueueHull(const char* prefab, uint64_t token, EntityID segment, const std::vector<fVector4>& vertices) override;
    void DestroyEntity(EntityID entity) override;
    void SetTrackTransform(EntityID track, const fTransformQ& transform, const float matrix[12]) override;
    void RebuildRail(EntityID rail) override;
    void FindOverlapping(const std::vector<fVector4>& hull, std::vector<EntityID>& out) override;
    bool TerrainSphereHit(const fVector3& centre, float radius) override;
    Game::TrackLib::TrackSectionComponentManager* Sections() override { return m_links.sections; }
    fStringA PlatformPrefab(EntityID track) override;
    void CreateStationGates(Game::Rides::RideStationEditToken& station, uint64_t token) override;
    void QueueStationGatePlacements(Game::Rides::RideStationEditToken& station, uint64_t token) override;

    // TrackRideTypes ("TrackedRides")
    bool KnowsRideType(const fStringA& rideType) override;
    bool GuessRideType(const fStringA& trackPrefab, fStringA& rideType) override;
    bool PrefabExists(const fStringA& prefab) override;
    void ReportRepair(const fStringA& savedType, const fStringA& rideType, const fStringA& savedPrefab,
                      const fStringA& trackPrefab) override;

    // RailGroundProbe: a ray straight down against the park's terrains.
    bool RayDown(const fVector3& from, float maxDistance, float& distance) override;

    // The segments' entities queued so far that still exist: tube supports, physics hulls and
    // spatial database hulls (entities gone with their segment are dropped as they are counted).
    struct SegmentEntityCounts
    {
        uint64_t supports = 0, hulls = 0, spatial = 0;
    };
    SegmentEntityCounts CountSegmentEntities() const;
    // Track mesh instance placements asked so far (the recorded renderer side).
    uint64_t TrackPlacements() const { return m_trackPlacements.load(std::memory_order_relaxed); }

private:
    // The values (may be null) go with the request; the queue owns them once queued.
    EntityID Queue(const char* prefab, uint64_t token, EntityID parent, EntityID preassigned, const fTransformQ& transform,
                   Prefabs::PropertyValues* values);
    bool RunStatement(const char* statement, const fStringA& parameter, fStringA* firstColumn);

    World& m_world;
    GameTrackWorldLinks m_links;
    Prefabs::PrefabManager* m_prefabs;
    Entity::EntityManagerImpl* m_entities;
    // Queued from the entity manager's component tasks, counted on the main thread.
    mutable std::mutex m_segmentLock;
    mutable std::set<EntityID> m_segmentEntities[3];  // supports, physics hulls, spatial hulls
    std::atomic<uint64_t> m_trackPlacements{0};
};
