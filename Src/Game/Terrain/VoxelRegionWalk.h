// The coarse classifiers of the octree's shape: whether a sphere or capsule lies in air, in ground
// or across the surface, from fills and stored leaves alone.
#pragma once

#include "Src/Game/Terrain/VoxelBox.h"
#include "Src/Game/Terrain/VoxelOctree.h"

#include <cstdint>

struct fSphere;
struct fCapsule;

namespace Game::Terrain
{
// shapeClass: -1 outside, 0 intersecting, 1 inside. Returns whether the shape touched the node's
// voxel-centred octant boxes at all.
bool VoxelCoarseSphereDescent(int32_t& shapeClass, const VoxelOctreeNode* node, const VoxelBox& box, const fSphere& sphere);
bool VoxelCoarseCapsuleDescent(int32_t& shapeClass, const VoxelOctreeNode* node, const VoxelBox& box,
                               const fCapsule& capsule);
} // namespace Game::Terrain
