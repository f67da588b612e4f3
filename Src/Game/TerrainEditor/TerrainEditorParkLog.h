// The terrain editor's park log line: its editors and the previews the render side draws (their
// triangles on the device with the editor's material),
// and the path ends marked on the ground checked against the terrain's own ground search (not the
// path system's services), which puts every one of them on the ground.
#pragma once

#include "Src/Game/World/ParkAreaLog.h"

namespace Game::PathsLib
{
class PathSystemComponentManager;
}

namespace Game::Terrain
{
class TerrainEditorComponentManager;
class VoxelTerrainComponentManager;

class TerrainEditorParkLog final : public ParkAreaLog
{
public:
    // None is owned; each may be null and outlives the registration.
    TerrainEditorParkLog(const TerrainEditorComponentManager* editors, const VoxelTerrainComponentManager* terrains,
                         const PathsLib::PathSystemComponentManager* paths)
        : m_editors(editors), m_terrains(terrains), m_paths(paths)
    {
    }
    // "terrain editor: editors N, previews drawn N, preview triangles N; grounded path ends N, ...".
    void WriteParkLine(const GameWorld& world, fStringA& line) const override;

private:
    const TerrainEditorComponentManager* m_editors;
    const VoxelTerrainComponentManager* m_terrains;
    const PathsLib::PathSystemComponentManager* m_paths;
};
} // namespace Game::Terrain
