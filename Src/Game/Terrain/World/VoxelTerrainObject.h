// The terrain of one "VoxelTerrain" entity: its grid, level-of-detail tree, mesh manager, decal
// set and physics body record, built, filled and torn down in a fixed order. Invariants: the grid
// never changes after construction and every owned part refers to it; the terrain sits at the
// world origin (queries work in voxel space scaled by the voxel size), only its body is placed at
// the entity's transform. Threading: the manager's frame operations run one task per terrain; the
// changed-region list is guarded by the region-list lock (a fiber mutex).
#pragma once

#include "Src/Game/Terrain/VoxelGrid.h"
#include "Src/Game/Terrain/VoxelLODTree.h"
#include "Src/Game/Terrain/VoxelTerrainShape.h"
#include "Src/Game/Terrain/World/VoxelTerrainBridges.h"
#include "kestro/src/core/containers/fArray.h"
#include "kestro/src/core/entity/EntityID.h"
#include "kestro/src/core/tasks/fTaskMutex.h"

#include <atomic>
#include <cstdint>

namespace Messaging
{
class Manager;
}

namespace Game::Terrain
{
class VoxelTerrainDecalUpdateSink;
class TerrainEditRecord;
class VoxelCellCornerTable;
class VoxelGridBorderStrips;
class VoxelTerrainSkirt;
struct SkirtDesc;
class VoxelLODDistanceTable;
class VoxelTerrainHeightSource;
class VoxelTerrainMeshManager;
class VoxelTerrainRenderCounts;
class VoxelTerrainUpdateSink;
struct VoxelMeshTables;

// The component's specification record (72 bytes).
struct VoxelTerrainSpec
{
    int32_t gridSize;
    int32_t initialFill;
    int32_t heightSource;
    int32_t padding;
    const char* heightMapName;
    const char* skirtResourceName;
    float heightSourceParameterA;
    float heightSourceParameterB;
    const char* const* terrainMaterialNames;
    uint64_t terrainMaterialCount;
    const char* const* skirtMaterialNames;
    uint64_t skirtMaterialCount;
};
static_assert(sizeof(VoxelTerrainSpec) == 72, "the VoxelTerrain specification is 72 bytes");

// Skirt geometry settings: tiles x and z, size in voxels, height range, scale.
struct VoxelTerrainSkirtSettings
{
    int32_t tilesX, tilesZ;
    float size;
    float minHeight, maxHeight;
    float scale;
};

// Set once the edit of a queued batch has been applied (or dropped). Counted; any thread. Queuers
// may derive from it to learn of the last release (the terrain editor ends its undo step there).
class TerrainEditCompletion
{
public:
    virtual ~TerrainEditCompletion() = default;
    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release()
    {
        if (m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    bool Applied() const { return m_applied.load(std::memory_order_acquire); }
    void MarkApplied() { m_applied.store(true, std::memory_order_release); }

private:
    std::atomic<int32_t> m_refCount{1};
    std::atomic<bool> m_applied{false};
};

// What every terrain of a manager shares: the tables, the LOD settings and the world's messaging.
struct VoxelTerrainShared
{
    const VoxelCellCornerTable* cornerTable = nullptr;
    const VoxelMeshTables* meshTables = nullptr;
    Messaging::Manager* messages = nullptr;
    VoxelTerrainUpdateSink* updateSink = nullptr;  // tests and tools; null in worlds
    VoxelTerrainDecalUpdateSink* decalSink = nullptr;  // likewise, for decal meshes
    float firstDistanceMultiplier = 1.0f;
    float intervalMultiplier = 2.0f;
    int32_t lodTransitionRate = 16;
};

// Where a new terrain's skirt comes from: the source and settings chosen by heightSource.
struct VoxelTerrainSkirtPlan
{
    VoxelTerrainHeightSource* source = nullptr;  // owned by the plan's maker until the build ends
    VoxelTerrainSkirtSettings settings{1, 1, 64.0f, -256.0f, 256.0f, 1.0f};
};

class VoxelTerrainObject final : public ParkBoundsTerrain, private VoxelGridListener, private VoxelLODListener
{
public:
    // What the park bounds use: the region-list lock and the decal system behind it.
    fTaskMutex& RegionListLock() override { return m_regionLock; }
    VoxelTerrainDecalSystem& DecalSystem() override { return *m_decals; }
    bool SmoothIsoGradient(const float point[3], float gradient[3]) override;

    struct ChangedRegion
    {
        VoxelBox region;
        uint8_t surface;
        uint8_t transition;
    };
    struct PendingEdit
    {
        TerrainEditRecord* batch;
        int32_t offset[3];
        TerrainEditCompletion* completion;  // may be null
    };

    // Grid desc from gridSize: 0 -> 1 x 1 of 256, 2 -> 4 x 4 of 256, 3 -> 4 x 4 of 512, else 2 x 2 of 256.
    static VoxelGridDesc GridDescOf(int32_t gridSize);
    // Level count max(L, 9), L the bit length of (largest extent + 15) / 16.
    static uint32_t LevelCountOf(const VoxelGrid& grid);
    // The skirt description of the settings: tiles, root edge (size, rounded down; 0 when it is no
    // size at all), the height range in whole voxels and the scale.
    static SkirtDesc SkirtDescOf(const VoxelTerrainSkirtSettings& settings);

    // Builds the terrain: the saved grid (owned from here) or a new one filled by initialFill;
    // the mesh manager, distance table, LOD tree, listeners and the body record. A null grid in
    // `saved` and a grid that cannot be made leave a terrain without voxels.
    VoxelTerrainObject(const VoxelTerrainShared& shared, const VoxelTerrainSpec& spec, VoxelGrid* saved,
                       EntityID entity, int32_t renderHandle, const fTransformQ& bodyTransform,
                       const VoxelTerrainSkirtPlan& skirt);
    ~VoxelTerrainObject() override;
    VoxelTerrainObject(const VoxelTerrainObject&) = delete;
    VoxelTerrainObject& operator=(const VoxelTerrainObject&) = delete;

    // --- frame steps (one task per terrain) ---
    void ApplyPendingEdits();
    void UpdateMeshes(const fVector4* focus, uint32_t focusCount);
    void RunDecals();

    // The list takes over the references of batch and completion.
    void QueueEdit(TerrainEditRecord* batch, const int32_t offset[3], TerrainEditCompletion* completion);
    void RemoveDecal(uint64_t key);

    EntityID Entity() const { return m_entity; }
    int32_t RenderHandle() const { return m_renderHandle; }
    VoxelGrid* Grid() const { return m_grid; }
    VoxelLODTree* LODTree() const { return m_lod; }
    VoxelTerrainMeshManager* MeshManager() const { return m_meshes; }
    // Null when the skirt settings cannot carry the grid (then there are no border strips either).
    VoxelTerrainSkirt* Skirt() const { return m_skirt; }
    VoxelGridBorderStrips* BorderStrips() const { return m_strips; }
    // The terrain's static body (null without a grid).
    VoxelTerrainBody* Body() const { return m_body; }
    VoxelTerrainDecalSink* Decals() const { return m_decals; }
    // Replaces the decal system (owned from here); the old one is destroyed.
    void SetDecals(VoxelTerrainDecalSink* decals);
    uint64_t DefaultAttributes() const { return m_defaultAttributes; }
    const VoxelTerrainSkirtSettings& SkirtSettings() const { return m_skirtSettings; }
    uint64_t PendingEditCount() const { return m_pendingEdits.Count(); }
    uint64_t ChangedRegionCount() const { return m_changedRegions.Count(); }
    // What the terrain holds now, for logs and checks: stored leaf voxels, LOD leaves, whether the
    // refinement has settled, and the meshes the render side keeps for it (surface and transition
    // ids as the LOD leaves hold them) with their vertex and triangle totals. Off the frame steps.
    struct Summary
    {
        uint64_t storedLeaves = 0;
        uint64_t lodLeaves = 0;
        bool settled = false;
        uint64_t meshes[3] = {0, 0, 0};  // surface, transition, skirt (tiles and borders)
        uint64_t vertices[3] = {0, 0, 0};
        uint64_t triangles[3] = {0, 0, 0};
        uint64_t decals = 0;
        uint64_t decalMeshes = 0;  // built by the decal mesh manager so far
    };
    Summary Summarise(const VoxelTerrainRenderCounts& render) const;
    // Spatial-volume messages posted (sample edits), and those that found no message block.
    uint64_t PostedVolumeChanges() const { return m_postedVolumeChanges; }

private:
    void OnRegionChanged(const VoxelBox& box, uint32_t flags) override;
    void OnLODMeshChanged(const VoxelBox& box, bool surface, bool transition) override;
    void Fill(const VoxelTerrainSpec& spec, const VoxelTerrainHeightSource* source);

    const VoxelTerrainShared* m_shared;
    EntityID m_entity;
    int32_t m_renderHandle;
    VoxelGrid* m_grid = nullptr;
    VoxelLODDistanceTable* m_distances = nullptr;
    VoxelLODTree* m_lod = nullptr;
    uint64_t m_defaultAttributes;
    VoxelTerrainDecalSink* m_decals = nullptr;
    fTaskMutex m_regionLock;
    VoxelTerrainSkirtSettings m_skirtSettings;
    VoxelTerrainBody* m_body = nullptr;
    VoxelTerrainMeshManager* m_meshes = nullptr;
    VoxelGridBorderStrips* m_strips = nullptr;
    VoxelTerrainSkirt* m_skirt = nullptr;
    fArray<ChangedRegion> m_changedRegions;
    fArray<PendingEdit> m_pendingEdits;
    uint64_t m_postedVolumeChanges = 0;
};
} // namespace Game::Terrain
