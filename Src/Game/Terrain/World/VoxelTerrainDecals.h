// A terrain's decal system: the decal set over its grid and LOD tree, the park adapter that turns
// park outlines and materials into the set's decals, and the decal mesh manager the set's update
// talks to, which builds the decal meshes and posts them. Every call is made under the terrain's
// region-list lock.
#pragma once

#include "Src/Game/Terrain/VoxelTerrainDecalSet.h"
#include "Src/Game/Terrain/World/ParkTerrainDecalAdapter.h"
#include "Src/Game/Terrain/World/VoxelTerrainBridges.h"
#include "Src/Game/Terrain/World/VoxelTerrainDecalMeshManager.h"

namespace Game::Terrain
{
class VoxelTerrainDecals final : public VoxelTerrainDecalSink
{
public:
    // Grid, tree and tables are not owned and outlive the decals; messages and sink may be null.
    VoxelTerrainDecals(const VoxelGrid* grid, const VoxelLODTree* tree, int32_t renderHandle, Messaging::Manager* messages,
                       const VoxelMeshTables* tables, VoxelTerrainDecalUpdateSink* sink = nullptr)
        : m_meshes(renderHandle, messages, grid, tables, sink), m_set(grid, tree, &m_meshes), m_adapter(m_set)
    {
    }

    int64_t AddDecal(const TerrainDecalEdge* edges, uint32_t edgeCount, const TerrainDecalMaterial& material,
                     float lowest, float highest) override
    {
        return m_adapter.AddDecal(edges, edgeCount, material, lowest, highest);
    }
    void RemoveDecal(int64_t key) override { m_adapter.RemoveDecal(key); }
    void MarkRegion(const VoxelBox& region, uint8_t surface, uint8_t transition) override
    {
        m_set.MarkRegionChanged(region, surface != 0, transition != 0);
    }
    void Update() override { m_set.Update(); }
    uint64_t DecalCount() const override { return m_set.DecalCount(); }
    uint64_t BuiltMeshes() const override { return m_meshes.BuiltMeshes(); }

    const VoxelTerrainDecalSet& Set() const { return m_set; }
    VoxelTerrainDecalMeshManager& Meshes() { return m_meshes; }

private:
    VoxelTerrainDecalMeshManager m_meshes;
    VoxelTerrainDecalSet m_set;
    ParkTerrainDecalAdapter m_adapter;
};
} // namespace Game::Terrain
