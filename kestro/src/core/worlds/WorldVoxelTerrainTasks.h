// The voxel terrain managers' per-frame operations as the world's frame graph calls them.
// The game supplies the manager (the engine world takes it from the game's table under the
// engine's name and id); the world only orders the calls against its gates.
#pragma once

class WorldVoxelTerrainTasks
{
public:
    // Applies every terrain's queued edits.
    virtual void RunEditTasks() = 0;
    // Level of detail around the frame's focus points, then mesh extraction and posting.
    virtual void RunUpdateTasks() = 0;
    // Hands the changed regions to each terrain's decal system and rebuilds them.
    virtual void RunDecalTasks() = 0;

protected:
    ~WorldVoxelTerrainTasks() = default;
};

// The occlusion manager's frame step, run after the frame's spatial changes were delivered.
class WorldVoxelTerrainOcclusionTasks
{
public:
    virtual void UpdateAll() = 0;

protected:
    ~WorldVoxelTerrainOcclusionTasks() = default;
};
