// The path network's terrain services answered by the terrain editor's ground queries over one
// world's voxel terrains: ground within a vertical range and the footprint ground test.
#pragma once

#include "Src/Game/Paths/PathPartBuilder.h"

namespace Game::Terrain
{
class VoxelTerrainComponentManager;

class TerrainPathGround final : public PathsLib::PathTerrainServices
{
public:
    explicit TerrainPathGround(const VoxelTerrainComponentManager& terrains) : m_terrains(terrains) {}

    bool FindGroundInVerticalLocality(EntityID terrain, const fVector3& point, const fVector4& extent,
                                      fVector4& outGround) const override;
    int32_t TestFootprint(EntityID terrain, const PathsLib::PathOutline& outline, float maxSlopeAngle) const override;

private:
    const VoxelTerrainComponentManager& m_terrains;
};
} // namespace Game::Terrain
