// The requests the LOD trees send to a terrain's mesh manager: mesh ids, extraction requests and
// releases. The manager implements it; the trees hold it without owning it and call it from the
// terrain's LOD task.
#pragma once

#include "Src/Game/Terrain/VoxelBox.h"

#include <cstdint>

namespace Game::Terrain
{
class VoxelTerrainMeshRequests
{
public:
    virtual ~VoxelTerrainMeshRequests() = default;
    // A new positive id for a surface mesh.
    virtual int64_t NewMeshId() = 0;
    virtual void RequestSurface(int64_t id, const VoxelBox& box, int32_t scale) = 0;
    virtual void ReleaseMesh(int64_t id) = 0;
    // A new positive id for a transition mesh.
    virtual int64_t NewTransitionMeshId() = 0;
    virtual void RequestTransition(int64_t id, const VoxelBox& box, int32_t scale, uint8_t transitionMask) = 0;
    virtual void ReleaseTransitionMesh(int64_t id) = 0;
};
} // namespace Game::Terrain
