// "VoxelTerrainOcclusion": a coarse height map of a terrain for the renderer's occlusion effects.
// The ground plan is 128 x 128 texels in tiles of 8 x 8; a texel holds the mean and the mean square
// of the normalised height of the highest solid voxel over the columns it covers. Changed places
// are queued as tile-aligned regions and at most 8 are recomputed a frame, newest first, each
// update posted as one 'sgou' message. Invariant: every queued region spans whole tiles in x and z
// and the whole grid in y, and no region is queued twice.
#pragma once

#include "Src/Game/Terrain/VoxelBox.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/containers/fHashMap.h"
#include "kestro/src/core/entity/ComponentManagerBase.h"
#include "kestro/src/core/kestromath/fVector.h"
#include "kestro/src/core/tasks/fTaskMutex.h"
#include "kestro/src/core/worlds/WorldVoxelTerrainTasks.h"

#include <atomic>
#include <cstdint>

class OcclusionMessage;
class OcclusionTilePool;
namespace Messaging
{
class Manager;
class MessageReceiver;
}

namespace Game::Terrain
{
class VoxelGrid;
class VoxelTerrainComponentManager;

struct VoxelTerrainOcclusionSettings
{
    uint32_t mapTexels = 128;   // N
    uint32_t tileTexels = 8;    // T
    uint32_t regionsPerFrame = 8;  // R
};

class VoxelTerrainOcclusion
{
public:
    // The grid is read, never owned, and must be at least N voxels wide and deep (Create refuses
    // narrower ones: their texels would be under a voxel wide).
    static VoxelTerrainOcclusion* Create(const VoxelGrid* grid, OcclusionTilePool* pool, const VoxelTerrainOcclusionSettings& settings);
    ~VoxelTerrainOcclusion() = default;

    // Posts the terrain bounds (kind 0) and queues the whole terrain. False when no message could be had.
    bool Start(Messaging::Manager* messages);
    // Queues the tiles the world box touches (the box's maximum is inclusive). Any thread.
    void MarkDirty(const fVector4& worldMin, const fVector4& worldMax);
    // Recomputes up to R queued regions (newest first) into one kind-1 message and posts it; the
    // number of tiles sent. Without a message manager the message goes to `out` when given.
    uint32_t Update(Messaging::Manager* messages, OcclusionMessage* out = nullptr);
    // Fills one tile object (T x T texels) for the tile box; public for the tests' comparisons.
    void ComputeTile(const VoxelBox& tile, uint32_t* texels);
    int32_t TileIndexX(int32_t voxelMinX) const;
    int32_t TileIndexZ(int32_t voxelMinZ) const;

    uint64_t DirtyRegionCount();
    const fVector4& WorldMin() const { return m_worldMin; }
    const fVector4& WorldMax() const { return m_worldMax; }
    int32_t TileWidth() const { return m_tileWidth; }
    int32_t TileDepth() const { return m_tileDepth; }
    uint64_t TilesSent() const { return m_tilesSent.load(std::memory_order_relaxed); }

private:
    VoxelTerrainOcclusion(const VoxelGrid* grid, OcclusionTilePool* pool, const VoxelTerrainOcclusionSettings& settings);

    const VoxelGrid* m_grid;
    OcclusionTilePool* m_pool;
    VoxelTerrainOcclusionSettings m_settings;
    fTaskMutex m_dirtyLock;  // MarkDirty comes from an Any-kind handler that may overlap Update
    fArray<VoxelBox> m_dirtyRegions;
    fArray<float> m_columnHeights;
    fVector4 m_worldMin;
    fVector4 m_worldMax;
    float m_heightOffset;
    float m_heightScale;
    VoxelBox m_gridBox;
    int32_t m_texelWidth;
    int32_t m_texelDepth;
    int32_t m_height;
    int32_t m_tileWidth;
    int32_t m_tileDepth;
    std::atomic<uint64_t> m_tilesSent{0};
};

class VoxelTerrainOcclusionComponentManager final : public ComponentManagerBase, public WorldVoxelTerrainOcclusionTasks
{
public:
    VoxelTerrainOcclusionComponentManager();
    ~VoxelTerrainOcclusionComponentManager() override;

    // Fetches the world's messaging and the "VoxelTerrain" manager, and starts receiving 'svcm'.
    void Init(ComponentManagerSet* set, World* world, ScriptContextProvider* provider) override;
    void Shutdown() override;
    int64_t GetSpecSize() const override { return 0; }
    bool AddComponentsToEntities(const Entity::NativeAddBatch& batch, fStringA* error) override;
    void RemoveComponentFromEntities(const fLiteArray<EntityID>& entities) override;

    // What Init finds, for tests; either may be null.
    void SetServices(Messaging::Manager* messages, VoxelTerrainComponentManager* terrains);
    // Fails with an error text when the entity has one already, has no terrain, or its terrain's
    // grid is narrower than the map.
    bool AddComponent(EntityID entity, fStringA* error);
    // Per frame, after the spatial changes were delivered.
    void UpdateAll() override;
    // Queues the terrain-edit boxes (kind 1) of the messages on every occlusion object.
    void OnSpatialVolumeChanged(const fVector4& worldMin, const fVector4& worldMax, int32_t kind);

    VoxelTerrainOcclusion* Find(EntityID entity) const;
    uint64_t Count() const { return m_objects.Size(); }
    uint64_t TilesSent() const { return m_tilesSent.load(std::memory_order_relaxed); }
    OcclusionTilePool& TilePool() { return *m_pool; }

private:
    void StopReceiving();

    VoxelTerrainOcclusionSettings m_settings;
    OcclusionTilePool* m_pool;
    Messaging::Manager* m_messages = nullptr;
    VoxelTerrainComponentManager* m_terrains = nullptr;
    Messaging::MessageReceiver* m_receiver = nullptr;
    fTaskMutex m_objectsLock;  // the map against the Any-kind handler
    fHashMap<EntityID, VoxelTerrainOcclusion*> m_objects;
    std::atomic<uint64_t> m_tilesSent{0};
};
} // namespace Game::Terrain
