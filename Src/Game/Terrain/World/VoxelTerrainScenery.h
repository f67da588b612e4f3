// The scenery a "voxelskirt" resource places around (and, for a new terrain, on) its terrain: the
// first kind of list stands each point on the height source's ground turned about the vertical,
// the second places points as stored with a "Radius". Entities are made through a queue so that
// the terrain needs only the prefab names; a name the queue does not know skips its list.
#pragma once

#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/kestromath/fVector.h"

#include <cstdint>

struct VoxelSkirtRecord;
namespace Prefabs
{
class PrefabManager;
}

namespace Game::Terrain
{
class VoxelGrid;
class VoxelTerrainHeightSource;

class VoxelTerrainSceneryQueue
{
public:
    virtual ~VoxelTerrainSceneryQueue() = default;
    virtual bool HasPrefab(const char* name) = 0;
    // A child of the terrain entity at position, turned rotationY radians about y; with a radius,
    // the entity's "Radius" property.
    virtual void QueueScenery(const char* prefab, EntityID parent, const fVector3& position, float rotationY,
                              bool hasRadius, float radius) = 0;
};

// The world's queue: creation requests to the prefab manager, the three request flags set.
class PrefabSceneryQueue final : public VoxelTerrainSceneryQueue
{
public:
    explicit PrefabSceneryQueue(Prefabs::PrefabManager* prefabs) : m_prefabs(prefabs) {}
    bool HasPrefab(const char* name) override;
    void QueueScenery(const char* prefab, EntityID parent, const fVector3& position, float rotationY, bool hasRadius,
                      float radius) override;

private:
    Prefabs::PrefabManager* m_prefabs;
};

// Queues the resource's scenery for the terrain; inside points of the first kind only when the
// terrain is new (a restored terrain keeps the entities its save re-creates). The record must be
// loaded (fixed up).
void PlaceSkirtScenery(const VoxelSkirtRecord& skirt, const VoxelTerrainHeightSource& heights, const VoxelGrid& grid,
                       EntityID terrain, bool newTerrain, VoxelTerrainSceneryQueue& queue);
} // namespace Game::Terrain
