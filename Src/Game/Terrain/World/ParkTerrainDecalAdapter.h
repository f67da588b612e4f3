// The park bounds' view of a terrain's decal set: a decal material becomes a decal type key whose
// two references are the material's parameter binders, and each outline edge an outline entry.
// Called under the terrain's region-list lock, like the set itself.
#pragma once

#include "Src/Game/Park/ParkTerrainDecals.h"

namespace Game::Terrain
{
class VoxelTerrainDecalSet;
}

class ParkTerrainDecalAdapter final : public VoxelTerrainDecalSystem
{
public:
    // The set is not owned and outlives the adapter.
    explicit ParkTerrainDecalAdapter(Game::Terrain::VoxelTerrainDecalSet& set) : m_set(set) {}

    // The set's decal id, or -1 when the set refused the decal.
    int64_t AddDecal(const TerrainDecalEdge* edges, uint32_t edgeCount, const TerrainDecalMaterial& material,
                     float lowest, float highest) override;
    void RemoveDecal(int64_t key) override;

private:
    Game::Terrain::VoxelTerrainDecalSet& m_set;
};
