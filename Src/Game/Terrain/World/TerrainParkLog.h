// The terrain's park log line: each voxel terrain's storage, level of detail and meshes, its decals
// and the scenery its skirt made, as the terrain manager and its recorded render side hold them.
#pragma once

#include "Src/Game/World/ParkAreaLog.h"

class TransformManager;

namespace Game::Terrain
{
class VoxelTerrainComponentManager;

class TerrainParkLog final : public ParkAreaLog
{
public:
    // Neither is owned; both outlive the registration.
    TerrainParkLog(const VoxelTerrainComponentManager* terrains, TransformManager* transforms)
        : m_terrains(terrains), m_transforms(transforms)
    {
    }
    // "terrain: entity E, stored leaves ..., decals N; scenery N", terrains joined by " | ".
    void WriteParkLine(const GameWorld& world, fStringA& line) const override;

private:
    const VoxelTerrainComponentManager* m_terrains;
    TransformManager* m_transforms;
};
} // namespace Game::Terrain
