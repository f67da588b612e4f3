// Exact queries of one terrain against its interpolated iso-surface: ray casts, sphere sweeps,
// point and sphere tests and smooth gradients. They take metres, work in voxel units through a
// read view and the cell polygoniser, keep everything in their frame and only read the grid, so
// any number may run at once while no edit of the same region runs.
#pragma once

#include "kestro/src/core/kestromath/fVector.h"

#include <cstdint>

namespace Game::Terrain
{
class VoxelGrid;
struct VoxelCellCaseTable;

struct VoxelSphereTestResult
{
    int32_t shapeClass;   // -1 outside (air), 0 touching the surface, 1 inside (ground)
    int32_t centreClass;
    float point[3];       // the nearest surface point when touching, else the centre (metres)
};

class VoxelTerrain
{
public:
    // The first hit of origin + t·direction, t < maxDistance (in units of the direction's length);
    // distance is written only on a hit.
    static bool RayCast(float& distance, const VoxelGrid& grid, const VoxelCellCaseTable& regular, const fVector3& origin,
                        const fVector3& direction, float maxDistance);
    // How far a sphere moves along direction (up to distance) before it touches the surface; 0
    // when it overlaps it at the start.
    static bool SphereSweep(float& distance, const VoxelGrid& grid, const VoxelCellCaseTable& regular,
                            const fVector3& origin, const fVector3& direction, float sweepDistance, float radius);
    // Class -1 outside, 1 inside; false when the point's cell misses the grid.
    static bool PointTest(int32_t& shapeClass, const VoxelGrid& grid, const VoxelCellCaseTable& regular,
                          const fVector3& point);
    static bool SphereTest(VoxelSphereTestResult& result, const VoxelGrid& grid, const VoxelCellCaseTable& regular,
                           const fVector3& centre, float radius);

    // Partial derivatives (per voxel, in sample/127 units) of the trilinear field at cell + f; the
    // zero vector when the cell is not wholly inside the grid. Lane 3 is 0.
    static fVector4 GetSmoothIsoValuePartialDerivatives(const VoxelGrid& grid, const int32_t cell[3], const float f[3]);
    // The same at a world point, its cell clamped into the grid.
    static fVector4 GetSmoothIsoGradientAt(const VoxelGrid& grid, const fVector3& point);
};
} // namespace Game::Terrain
